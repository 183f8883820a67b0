// The settings of a run: one record that every stage reads.
//
// Who fills it, and when: RunProgram starts from BuiltInSettings
// (config/built_in_settings.h) for the current directory; ReadConfiguration
// applies ARKIVATE.CFG over it, line by line; ReadCommandLine's answer may
// set `quiet`. From the day test on it is read-only: the schedule, the
// naming, the conversion and the reports only read it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace arkivate {

// One cut column. Start and length are kept as read (they may be fractional
// or negative) and turned into whole numbers where they are used.
struct ColumnSpec {
  float start = 0;
  float length = 0;
  std::string label;
};

inline constexpr std::size_t kColumnCount = 5;
inline constexpr std::size_t kMaxDeleteStrings = 10;

struct Settings {
  std::array<ColumnSpec, kColumnCount> columns;               // the column lines
  std::array<std::string, kColumnCount> defaultColumnLabels;  // fixed at start
  std::string logName;                                        // LOG=
  bool deleteSource = false;                                  // KILL=
  std::string currentDir;  // fixed at start: the current directory text with a closing "\"
  std::string savePath;    // PATH=
  std::string saveDays;    // a DayList: DAYS=, ALL, *, EVERY
  // The schedule in the configuration's own words, for the dry run's report:
  // "DAYS=01,15", "ALL", "*", or "EVERY 7: 01,08,15,22,29" (the days it means).
  std::string saveDaysAsWritten;
  std::vector<std::string> deleteStrings;  // DEL=, at most kMaxDeleteStrings
  bool quiet = false;                      // the command line only
  // PATH= in the letter case it was written in (savePath above is in
  // capitals): on a host that tells names in other letter case apart, the
  // directory meant is the one so written.
  std::string savePathAsWritten;
};

}  // namespace arkivate
