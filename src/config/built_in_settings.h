// The built-in value of every setting, each in one place. The settings a
// run starts from and the default configuration file are both made from
// this table, and a test holds the README and the manual page to it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace arkivate {

// Column k is set by the key kColumnKeys[k] (config_reader.h).
struct BuiltInColumn {
  int start;
  int length;
  std::string_view label;  // also the label a column line falls back to
};

inline constexpr std::array<BuiltInColumn, kColumnCount> kBuiltInColumns = {{
    {1, 11, "CALLSIGN"},
    {23, 11, "DATE"},
    {34, 6, "START"},
    {56, 6, "END"},
    {0, 0, ""},  // column 5 is cut only when its length is above 0
}};
inline constexpr std::string_view kBuiltInLogName = "TSTHOST.LOG";
inline constexpr bool kBuiltInDeleteSource = false;
// The save directory is this subdirectory of the current directory.
inline constexpr std::string_view kBuiltInSaveDirectory = "LOGS";
// The day list is the preset of "EVERY" this number.
inline constexpr int kBuiltInEvery = 7;

// The built-in settings for the current directory text ("C:\TERM", "C:\").
Settings BuiltInSettings(std::string_view currentDirectoryText);

// A column as a column line writes it after its key: "01 11 CALLSIGN".
std::string ColumnLineValue(const BuiltInColumn& column);

}  // namespace arkivate
