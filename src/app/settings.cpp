/*
 * Fills a Settings with the values a run starts from, and places the configuration file in the
 * current directory those settings carry.
 */
#include "app/settings.h"

#include "schedule/day_selection.h"

namespace arkivate {

Settings BuiltInSettings(std::string_view currentDirectoryText) {
  Settings settings;
  settings.defaultColumnLabels = {"CALLSIGN", "DATE", "START", "END", ""};
  settings.columns = {{
      {1, 11, "CALLSIGN"},
      {23, 11, "DATE"},
      {34, 6, "START"},
      {56, 6, "END"},
      {0, 0, ""},
  }};
  settings.logName = "TSTHOST.LOG";
  settings.deleteSource = false;
  // A root directory text already ends in "\", so its currentDir ends in two.
  settings.currentDir = std::string(currentDirectoryText) + "\\";
  // Built from currentDir, so that has to be set first: "C:\TERM" gives "C:\TERM\LOGS\".
  settings.savePath = settings.currentDir + "LOGS\\";
  settings.saveDays = *EveryPreset(7);
  settings.quiet = false;
  return settings;
}

std::string ConfigPath(const Settings& settings) { return settings.currentDir + "ARKIVATE.CFG"; }

}  // namespace arkivate
