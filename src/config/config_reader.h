// Reading ARKIVATE.CFG into the Settings. One setting per line, its key in
// column 1 in any letter case, its value right after the key as written;
// "#" lines, and lines that start with no key, are skipped. A line that
// looks like a mistake is read all the same, with a warning on stderr
// (config_warnings.h).
#pragma once

#include <string>
#include <string_view>

#include "core/settings.h"
#include "platform/platform.h"

namespace arkivate {

enum class ConfigOutcome { kRead, kCannotOpen };

// Where the configuration is read from: currentDir followed by ARKIVATE.CFG.
std::string ConfigPath(const Settings& settings);

// The column keys, in the order of the columns they set. The keys do not
// follow the built-in columns' meaning: "XSTART=" sets column 2 (DATE).
inline constexpr std::string_view kColumnKeys[kColumnCount] = {
    "XCALLS=", "XSTART=", "XCLEAR=", "XDATES=", "XOTHER="};

// Applies every line of the file at `configPath` in file order. kCannotOpen,
// with nothing applied, when the file cannot be opened for whatever reason.
// A failure while reading an opened file (a read error, a line longer than
// the longest text) passes on as a Failure. A "DEL=" line beyond the tenth
// is ignored, with one warning on the diagnostics stream for all of them;
// any other line that ConfigLineWarning or LineFeedWarning finds wrong gets
// one warning of its own: "arkivate: <configPath> line <n>: <what>".
ConfigOutcome ReadConfiguration(Platform& platform, const std::string& configPath,
                                Settings& settings);

// The key a line begins with. Keys are compared with the line's upper-case
// copy over their own length, at column 1; no key begins another, so a line
// has at most one. "#" lines have none. The reader and the warnings both
// take a line's key from here, so they never disagree about it.
enum class ConfigKey {
  kNone,
  kColumn,  // "XCALLS=" to "XOTHER="; `column` says which
  kLog,
  kPath,
  kDays,
  kAll,
  kStar,
  kEvery,
  kKillYes,  // "KILL=T", "KILL=Y"
  kKillNo,   // "KILL=F", "KILL=N"
  kDelete,
};

struct KeyMatch {
  ConfigKey key = ConfigKey::kNone;
  std::size_t column = 0;     // for kColumn: 0 for column 1 ... 4 for column 5
  std::size_t keyLength = 0;  // the value begins after this many characters
};

// Takes the line as written.
KeyMatch MatchKey(std::string_view line);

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
