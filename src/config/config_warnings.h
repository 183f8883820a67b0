// What looks wrong in a configuration line, told without changing how the
// line is read. ApplyConfigLine takes or skips every line exactly as the
// format says; these functions only say why a line probably does not do
// what its writer meant: a misspelt or misplaced key, or a value the
// setting cannot use. They look only at lines that look like a setting;
// comments, empty lines and free text give no warning, and neither does
// any line of the default configuration file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arkivate {

// The warning for one line (without its line end), or none. At most one
// per line, the most telling; the text quotes the line where that helps
// and says what is wrong, and the caller puts the file name and the line
// number in front. A line that holds a line feed gets LineFeedWarning's
// text instead, as for a line that is not the whole file.
std::optional<std::string> ConfigLineWarning(std::string_view line);

// The warning for a line that holds a line feed, or none. The configuration
// is a DOS file, whose lines end at a carriage return only, so a file saved
// with line feeds alone is read as one line. `wholeFile` when that line is
// all the file holds.
std::optional<std::string> LineFeedWarning(std::string_view line, bool wholeFile);

// True when `a` becomes `b` by one insertion, deletion, substitution or
// swap of neighbours; false when they are equal.
bool OneEditApart(std::string_view a, std::string_view b);

}  // namespace arkivate
