/*
 * Makes the settings a run starts from out of the constants in the header, and turns a column of
 * that table back into the text form that ReadColumnSpec takes apart.
 */
#include "config/built_in_settings.h"

#include "schedule/day_selection.h"

namespace arkivate {
namespace {

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

Settings BuiltInSettings(std::string_view currentDirectoryText) {
  Settings settings;
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    const BuiltInColumn& column = kBuiltInColumns[k];
    settings.defaultColumnLabels[k] = std::string(column.label);
    settings.columns[k] = {static_cast<float>(column.start), static_cast<float>(column.length),
                           std::string(column.label)};
  }
  settings.logName = std::string(kBuiltInLogName);
  settings.deleteSource = kBuiltInDeleteSource;
  // A root directory text already ends in "\", so its currentDir ends in two.
  settings.currentDir = std::string(currentDirectoryText) + "\\";
  settings.savePath = settings.currentDir + std::string(kBuiltInSaveDirectory) + "\\";
  settings.savePathAsWritten = settings.savePath;
  // The result is dereferenced unchecked, so kBuiltInEvery must be a number that has a preset; 7
  // gives "01,08,15,22,29".
  settings.saveDays = *EveryPreset(kBuiltInEvery);
  settings.saveDaysAsWritten = EveryAsWritten("EVERY", kBuiltInEvery, settings.saveDays);
  settings.quiet = false;
  return settings;
}

// Two-digit numbers hold the fixed positions: after a seven-character key, "01 11 CALLSIGN" puts
// the start in columns 8-9, the length in 11-12 and the label from 14 on.
std::string ColumnLineValue(const BuiltInColumn& column) {
  std::string value = TwoDigits(column.start) + " " + TwoDigits(column.length);
  if (!column.label.empty()) value += " " + std::string(column.label);
  return value;
}

}  // namespace arkivate
