#include "config/default_config.h"

#include <string>

#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "failure/failure.h"
#include "platform/shown_path.h"
#include "text/text_file.h"

namespace arkivate {
namespace {

constexpr int kExampleColumn = 5;       // example lines are indented to column 5
constexpr int kExplanationColumn = 28;  // where the day examples are explained

// "#" and the indent that a user removes to make an example line active.
void WriteExample(TextFileWriter& file, std::string_view example) {
  file.Write("#");
  file.TabTo(kExampleColumn);
  file.Write(example);
}

void WriteLine(TextFileWriter& file, std::string_view text) {
  file.Write(text);
  file.EndLine();
}

std::string LeftoverPath(const Settings& settings) {
  return settings.currentDir + std::string(kTemporaryFileName);
}

}  // namespace

void WriteDefaultConfig(Platform& platform, Console& console, const Settings& settings,
                        const IdentityTexts& ids) {
  const std::string path = ids.programName + ".CFG";
  // Written like an archive, complete or not at all: a file cut short by a
  // full disk would be read by the next run as its configuration.
  TextFileWriter file(platform.CreateArchive(path), path);

  WriteLine(file, "# " + ids.programName + ids.nameSeparator + ids.versionText);
  WriteLine(file, "#");
  WriteLine(file, "# " + ids.programName + ".CFG - Lines with # in column 1 are ignored");
  WriteLine(file, "#");
  WriteLine(file, "# Start Column, Length in Chars from the Input File");
  // The column lines, each as built in, in the file's order of keys (column
  // 4's key before column 3's): made from the table, so they cannot drift.
  WriteExample(file, "DEFAULTS:");
  file.EndLine();
  for (std::size_t k : {0, 1, 3, 2, 4}) {
    WriteExample(file, std::string(kColumnKeys[k]) + ColumnLineValue(kBuiltInColumns[k]));
    file.EndLine();
  }
  const std::string logName(kBuiltInLogName);
  const std::string kill = std::string("KILL=") + (kBuiltInDeleteSource ? "YES" : "NO");
  WriteLine(file, "#");
  WriteLine(file, "# Main Logbook Filename (Default = " + logName + ")");
  WriteLine(file, "LOG=" + settings.logName);
  WriteLine(file, "#");
  WriteLine(file, "# Delete " + logName + " When Converted (Default " + kill + ")");
  WriteLine(file, kill);
  WriteLine(file, "# Path to Save Converted Log to: Default = " + settings.currentDir +
                      std::string(kBuiltInSaveDirectory));
  WriteLine(file, "PATH=" + settings.savePath);
  WriteLine(file, "#");
  WriteExample(file, "ALL");
  file.TabTo(kExplanationColumn);
  WriteLine(file, "- Every Day ");
  WriteExample(file, "DAYS=01,09,17,25");
  file.TabTo(kExplanationColumn);
  WriteLine(file, "- List of Days in the Month");
  WriteExample(file, "EVERY n (n=1 to 7 or 10) - Will Save LOG Every n Days");
  file.EndLine();
  const std::string every = "EVERY " + std::to_string(kBuiltInEvery);
  WriteLine(file, "# Default = " + every);
  WriteLine(file, every);
  WriteLine(file, "#");
  WriteLine(file,
            "# Upto " + std::to_string(kMaxDeleteStrings) + " Deletable Strings may be defined");
  WriteLine(file, "# Remove lines Containing  0  in any field");
  WriteLine(file, "# DEL=??:??");
  WriteLine(file, "# If Using BPQ - remove internal connects to switch.");
  WriteLine(file, "# DEL=SWITCH");
  WriteLine(file, "#");
  WriteLine(file, "# " + ids.titleLine);
  WriteLine(file, "# " + ids.bannerLine2);
  WriteLine(file, "# " + ids.webAddress);
  WriteLine(file, "# " + ids.bannerLine1);
  WriteLine(file, "#");
  WriteLine(file, "# END of " + ids.programName + ".CFG");

  // Written out in full, and never over a file of that name (one that could
  // not be read is still the operator's), before the console says so.
  if (file.Close() == FinishResult::kNameTaken) {
    Fail(kAccessDenied, Place::kDefaultConfigExists,
         "cannot create " + ShownPath(platform, path) + ": a file of that name exists and is kept");
  }
  console.Write("Config File Saved");
  console.EndLine();
}

bool HasLeftoverDefaultConfig(Platform& platform, const Settings& settings) {
  const std::string path = LeftoverPath(settings);
  // A link is not this program's file, whatever it leads to; nor is a FIFO
  // or a directory.
  return platform.LookAtName(path).file.has_value();
}

void RemoveLeftoverDefaultConfig(Platform& platform, const Settings& settings) {
  // Another user's file of that name (a shared directory) is left: the
  // configuration exists, so nothing is ever written under it again.
  if (HasLeftoverDefaultConfig(platform, settings)) platform.RemoveName(LeftoverPath(settings));
}

}  // namespace arkivate
