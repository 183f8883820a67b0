// Reading ARKIVATE.CFG into the Settings. One setting per line, its key in
// column 1 in any letter case, its value right after the key as written;
// "#" lines, and lines that start with no key, are skipped without a word.
#pragma once

#include <string>
#include <string_view>

#include "app/settings.h"
#include "text/platform.h"

namespace arkivate {

enum class ConfigOutcome { kRead, kCannotOpen };

// Applies every line of the file at `configPath` in file order. kCannotOpen,
// with nothing applied, when the file cannot be opened for whatever reason.
// A failure while reading an opened file (a read error, a line longer than
// the longest text) passes on as a Failure. A "DEL=" line beyond the tenth
// is ignored, with one warning on the diagnostics stream.
ConfigOutcome ReadConfiguration(Platform& platform, const std::string& configPath,
                                Settings& settings);

enum class LineEffect { kApplied, kDeleteListFull };

// Applies one line (without its line end) to the settings, or nothing.
// kDeleteListFull when a "DEL=" line found the delete list already full.
LineEffect ApplyConfigLine(Settings& settings, std::string_view line);

// Reads a column line: start from columns 8-9, length from columns 11-12,
// and the label from column 14 on. A label part of four or more characters
// becomes the label as written, an empty one restores `defaultLabel`, one of
// one to three characters leaves the label as it was.
void ReadColumnSpec(std::string_view line, ColumnSpec& column, const std::string& defaultLabel);

}  // namespace arkivate
