// The settings of a run: built-in values, then the configuration file, then
// the command line (quiet only); read-only from the day test on.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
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
  std::array<ColumnSpec, kColumnCount> columns;
  std::array<std::string, kColumnCount> defaultColumnLabels;
  std::string logName;
  bool deleteSource = false;
  std::string currentDir;  // the current directory text with a closing "\"
  std::string savePath;
  std::string saveDays;  // a DayList
  std::vector<std::string> deleteStrings;
  bool quiet = false;
};

// The built-in settings for the current directory text ("C:\TERM", "C:\").
Settings BuiltInSettings(std::string_view currentDirectoryText);

// Where the configuration is read from: currentDir followed by ARKIVATE.CFG.
std::string ConfigPath(const Settings& settings);

}  // namespace arkivate
