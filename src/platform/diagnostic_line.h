// What makes a diagnostic exactly one line on every host: cron mail and log
// readers take one line for one diagnostic, and a name or value may hold a
// line feed.
#pragma once

#include <string>
#include <string_view>

namespace arkivate {

// `t` with every control byte (below 32, and 127) written as an escape:
// \n, \r and \t by name, the others as \xHH (Ctrl-Z is \x1a). Backslashes
// stay as they are: DOS paths are full of them.
std::string EscapeControlBytes(std::string_view t);

}  // namespace arkivate
