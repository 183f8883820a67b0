// The command line: at most one option, told by the last character of the
// upper-cased command tail. Nothing on it is an error.
#pragma once

#include <string_view>

namespace arkivate {

enum class CommandRequest { kNormal, kQuiet, kHelp };

// "Q" at the end asks for a quiet run, "H" or "?" for help; anything else,
// or nothing, is an ordinary run. "/" and any other prefix are ignored.
CommandRequest ReadCommandLine(std::string_view commandTail);

}  // namespace arkivate
