/*
 * Writes the program's console reports as sequences of Console calls, taking the words from the
 * identity texts, the settings and the archive paths. The order of the calls is the layout: tabs
 * and zones depend on what the line already holds, so moving one call shifts what follows. Nothing
 * is kept here between calls. The message block and the usage report both finish through
 * ShowBanner, which opens with its own line end.
 */
#include "app/console_reports.h"

#include <string>

#include "version.h"

namespace arkivate {
namespace {

constexpr char kHalfBlock = '\xdd';  // code page 437 byte 221
// The heading stands over the first number: tab 10 plus the 11 characters of "COLUMN 1 : " is 21.
constexpr int kColumnHeadingColumn = 21;
constexpr int kColumnLineColumn = 10;
constexpr int kDeleteStringColumn = 10;

// The switch has no default, so a compiler can warn when a new kind lacks its text. Just the
// missing configuration needs the identity texts, for the name of the file.
std::string MessageLine(MessageKind kind, const IdentityTexts& ids) {
  switch (kind) {
    case MessageKind::kPreviouslyConverted:
      return " ** Process Cancelled - File Previously Converted **";
    case MessageKind::kNotSelected:
      return " ** Process Aborted - Today Not in Selection List **";
    case MessageKind::kConfigurationMissing:
      return " ** " + ids.programName + ".CFG - Using Defaults Settings **";
    case MessageKind::kSourceNotFound:
      return " ** Error - Source LOG File Not Found! **";
  }
  // Reached with a value outside the enumerators; the caller then writes an empty line.
  return {};
}

void WriteLine(Console& console, std::string_view text) {
  console.Write(text);
  console.EndLine();
}

// One COLUMN line; the separators differ from column to column.
void ShowColumn(Console& console, std::string_view heading, const ColumnSpec& column,
                std::string_view afterStart) {
  console.TabTo(kColumnLineColumn);
  console.Write(heading);
  console.WriteNumber(column.start);
  // The separator comes from the caller, with or without a blank after the comma, so the lines
  // keep their individual spacing.
  console.Write(afterStart);
  console.WriteNumber(column.length);
  console.Write(",");
  WriteLine(console, column.label);
}

}  // namespace

void ShowBanner(Console& console, const IdentityTexts& ids) {
  console.EndLine();
  console.NextZone();
  WriteLine(console, ids.bannerLine1);
  // WriteLine has ended the line before, so the zone must be sought again for the second banner
  // line.
  console.NextZone();
  WriteLine(console, ids.bannerLine2);
  console.Write("Visit ");
  console.Write(ids.webAddress);
  WriteLine(console, "  - For the Latest updates");
  console.EndLine();
}

void ShowMessageBlock(Console& console, MessageKind kind, const IdentityTexts& ids) {
  console.EndLine();
  console.NextZone();
  WriteLine(console, ids.titleLine);
  console.EndLine();
  WriteLine(console, MessageLine(kind, ids));
  if (kind == MessageKind::kSourceNotFound) console.EndLine();
  ShowBanner(console, ids);
}

void ShowSuccessReport(Console& console, const IdentityTexts& ids, const ArchivePaths& paths) {
  console.EndLine();
  // These three writes and the next WriteLine make one line, since nothing ends it earlier.
  console.Write(ids.programName);
  console.Write(ids.nameSeparator);
  console.Write(ids.versionText);
  WriteLine(console, " has converted");
  console.EndLine();
  console.Write("Source File  : ");
  WriteLine(console, paths.sourcePath);
  console.Write("To Dest File : ");
  WriteLine(console, paths.shownArchivePath);
}

void ShowUsageReport(Console& console, const Settings& settings, const IdentityTexts& ids) {
  const auto& c = settings.columns;
  console.EndLine();
  console.Write(" USAGE: ");
  console.Write(ids.programName);
  console.Write(" <[/]Q>");
  console.Write(std::string(1, kHalfBlock));
  WriteLine(console, "<[/]H> or <[/]?> Q=QUIET H or ?=HELP");
  WriteLine(console, " the / is optional with all commands");
  console.EndLine();
  console.Write(" Current Settings are :");
  console.Write("Save Days = ");
  // The comparison is exact: "all" in small letters would be shown as it stands, not as Everyday.
  const bool everyDay = settings.saveDays == "*" || settings.saveDays == "ALL";
  WriteLine(console, everyDay ? std::string("Everyday") : settings.saveDays);
  console.EndLine();
  console.TabTo(kColumnHeadingColumn);
  WriteLine(console, "COL,LEN, LABEL");
  ShowColumn(console, "COLUMN 1 : ", c[0], ",");
  ShowColumn(console, "COLUMN 2 :", c[1], ",");
  ShowColumn(console, "COLUMN 3 :", c[2], ", ");
  ShowColumn(console, "COLUMN 4 :", c[3], ", ");
  console.EndLine();
  // The fifth column is optional and needs both numbers positive: a length of 5 with a start of 0
  // leaves the line out.
  if (c[4].length > 0 && c[4].start > 0) ShowColumn(console, "COLUMN 5 :", c[4], ",");
  console.Write("Logfile  : ");
  console.Write(settings.logName);
  console.NextZone();
  console.Write("DELETE Log: ");
  WriteLine(console, settings.deleteSource ? "YES" : "NO");
  console.Write("Src Path : ");
  console.Write(settings.currentDir);
  console.NextZone();
  console.Write("Save Path : ");
  WriteLine(console, settings.savePath);
  if (!settings.deleteStrings.empty()) {
    console.Write("Delete : ");
    for (const auto& text : settings.deleteStrings) {
      // Empty and one-character strings are not listed.
      if (text.size() < 2) continue;
      // The first string shown goes beside the "Delete : " label; each later one starts a line of
      // its own and needs the tab to stand under it.
      console.TabTo(kDeleteStringColumn);
      WriteLine(console, text);
    }
  }
  console.EndLine();
  console.NextZone();
  WriteLine(console, ids.titleLine);
  console.EndLine();
  ShowBanner(console, ids);
}

void ShowLongOptions(Console& console) {
  WriteLine(console, " Long options, each on its own:");
  WriteLine(console, "   --help     this report; nothing else is done");
  WriteLine(console, "   --version  the version and the licence");
  WriteLine(console, "   --dry-run  what a run would do now, changing nothing");
  WriteLine(console, "   --verify   every listed archive checked against LOGS\\.arkivate.sha256;");
  WriteLine(console, "              exit 1 when one is changed or missing (/Q: problems only)");
  console.EndLine();
}

void ShowVersion(Console& console) {
  // The number comes from the build's kVersion, not from the version text in the banner's identity
  // texts.
  WriteLine(console, "arkivate " + std::string(kVersion));
  WriteLine(console, "Free software under the MIT licence; there is no warranty.");
}

}  // namespace arkivate
