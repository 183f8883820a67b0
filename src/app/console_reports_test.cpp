/*
 * Compares the console text of the message block, the success report and the usage report with
 * expected strings. Shown runs a report on a fresh test host and returns what came out, while
 * Banner and Title build the shared parts from PrepareIdentityTexts, so for these the tests check
 * the placement and not the wording. The usage report is compared whole for the built-in settings,
 * then by fragments for settings that move its lines.
 */
#include "app/console_reports.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

// What a report shows, with the identity texts as the program holds them.
template <typename Show>
std::string Shown(Show show) {
  // A new host and console for each call, so no output or cursor position carries over from
  // another report.
  testing::TestHost host;
  Console console(*host.platform);
  show(console, PrepareIdentityTexts());
  return host.out;
}

std::string Banner() {
  const IdentityTexts ids = PrepareIdentityTexts();
  // The second zone starts at column 15, hence the 14 blanks before both lines.
  return "\n" + std::string(14, ' ') + ids.bannerLine1 + "\n" + std::string(14, ' ') +
         ids.bannerLine2 + "\nVisit " + ids.webAddress + "  - For the Latest updates\n\n";
}

std::string Title() { return std::string(14, ' ') + PrepareIdentityTexts().titleLine + "\n"; }

TEST(ShowMessageBlock, TheFourKinds) {
  struct Row {
    MessageKind kind;
    std::string lines;
  };
  const Row rows[] = {
      {MessageKind::kPreviouslyConverted, " ** Process Cancelled - File Previously Converted **\n"},
      {MessageKind::kNotSelected, " ** Process Aborted - Today Not in Selection List **\n"},
      {MessageKind::kConfigurationMissing, " ** ARKIVATE.CFG - Using Defaults Settings **\n"},
      {MessageKind::kSourceNotFound, " ** Error - Source LOG File Not Found! **\n\n"},
  };
  // The row for the missing source carries its extra empty line in its own text, so one expression
  // fits every kind.
  for (const auto& row : rows) {
    EXPECT_EQ(
        Shown([&](Console& c, const IdentityTexts& ids) { ShowMessageBlock(c, row.kind, ids); }),
        "\n" + Title() + "\n" + row.lines + Banner())
        << row.lines;
  }
}

TEST(ShowSuccessReport, NameVersionAndThePaths) {
  // The save path as formed, not in the letter case the host is given it.
  ArchivePaths paths{"19970314.LOG", "C:\\TERM\\TSTHOST.LOG", "C:\\TERM\\logs\\\\19970314.LOG",
                     "C:\\TERM\\LOGS\\\\19970314.LOG"};
  const IdentityTexts ids = PrepareIdentityTexts();
  // The two archive paths differ in LOGS against logs, so printing the host's spelling instead of
  // the shown one fails here.
  EXPECT_EQ(Shown([&](Console& c, const IdentityTexts& i) { ShowSuccessReport(c, i, paths); }),
            "\n" + ids.programName + ids.nameSeparator + ids.versionText +
                " has converted\n\nSource File  : C:\\TERM\\TSTHOST.LOG\n"
                "To Dest File : C:\\TERM\\LOGS\\\\19970314.LOG\n");
}

std::string Usage(const Settings& settings) {
  return Shown([&](Console& c, const IdentityTexts& ids) { ShowUsageReport(c, settings, ids); });
}

TEST(ShowUsageReport, TheBuiltInSettingsForCTerm) {
  const std::string expected =
      "\n"
      " USAGE: ARKIVATE <[/]Q>\u258c<[/]H> or <[/]?> Q=QUIET H or ?=HELP\n"
      " the / is optional with all commands\n"
      "\n"
      " Current Settings are :Save Days = 01,08,15,22,29\n"
      "\n" +
      std::string(20, ' ') + "COL,LEN, LABEL\n" + std::string(9, ' ') +
      "COLUMN 1 :  1 , 11 ,CALLSIGN\n" + std::string(9, ' ') + "COLUMN 2 : 23 , 11 ,DATE\n" +
      std::string(9, ' ') + "COLUMN 3 : 34 ,  6 ,START\n" + std::string(9, ' ') +
      "COLUMN 4 : 56 ,  6 ,END\n"
      "\n"
      "Logfile  : TSTHOST.LOG      DELETE Log: NO\n"
      "Src Path : C:\\TERM\\         Save Path : C:\\TERM\\LOGS\\\n"
      "\n" +
      Title() + "\n" + Banner();
  // The directory goes in without a closing backslash and is expected back with one, as is the
  // save path built from it.
  EXPECT_EQ(Usage(BuiltInSettings("C:\\TERM")), expected);
}

TEST(ShowUsageReport, SettingsThatChangeTheLayout) {
  struct Row {
    const char* what;
    std::function<void(Settings&)> change;
    std::string contains;
  };
  const std::string title = Title();
  const Row rows[] = {
      {"ALL is Everyday", [](Settings& s) { s.saveDays = "ALL"; }, ":Save Days = Everyday\n"},
      {"* is Everyday", [](Settings& s) { s.saveDays = "*"; }, ":Save Days = Everyday\n"},
      {"all is shown as it is", [](Settings& s) { s.saveDays = "all"; }, ":Save Days = all\n"},
      {"column 5 stands after the empty line",
       [](Settings& s) {
         // Start and length are both above 0, so the line appears, below the empty line and not in
         // the table.
         s.columns[4] = {40, 5, "MODE"};
       },
       "END\n\n" + std::string(9, ' ') + "COLUMN 5 : 40 , 5 ,MODE\nLogfile  :"},
      {"column 5 with start 0 is not listed",
       [](Settings& s) {
         // The length of 5 is not enough by itself: the start must be above 0 too.
         s.columns[4] = {0, 5, "MODE"};
       },
       "END\n\nLogfile  :"},
      {"fractions and negatives in print form",
       [](Settings& s) {
         // A fraction loses its leading zero, and a minus sign takes the place of the leading
         // blank.
         s.columns[1] = {0.5f, -1, "DATE"};
       },
       "COLUMN 2 : .5 ,-1 ,DATE\n"},
      {"delete strings of two or more characters",
       [](Settings& s) {
         s.deleteStrings = {"SWITCH", "#", "??:??"};
       },
       "Save Path : C:\\TERM\\LOGS\\\nDelete : SWITCH\n" + std::string(9, ' ') + "??:??\n\n" +
           title},
      {"only short delete strings",
       [](Settings& s) {
         // Nothing is listed, so the line end before the title only closes the heading and no
         // empty line appears.
         s.deleteStrings = {"#", ""};
       },
       "Save Path : C:\\TERM\\LOGS\\\nDelete : \n" + title},
      {"KILL=YES", [](Settings& s) { s.deleteSource = true; }, "DELETE Log: YES\n"},
      {"a long current directory pushes Save Path onto its own line",
       [](Settings& s) {
         // The line is 11 + 46 = 57 characters long, inside the zone of columns 57 to 70; the next
         // zone would begin at column 71, and the console starts a new line instead.
         s.currentDir = "C:\\" + std::string(42, 'D') + "\\";
         s.savePath = "X:\\";
       },
       "Src Path : C:\\" + std::string(42, 'D') + "\\\nSave Path : X:\\\n"},
      {"a path too long for the rest of the line starts a new one",
       [](Settings& s) { s.savePath = std::string(60, 'P'); },
       "Save Path : \n" + std::string(60, 'P') + "\n"},
  };
  for (const auto& row : rows) {
    // Built anew for each row, so that one row's change cannot reach the next.
    Settings settings = BuiltInSettings("C:\\TERM");
    row.change(settings);
    const std::string shown = Usage(settings);
    // Only a fragment is looked for, so the whole report is printed on a mismatch to show what
    // stood there.
    EXPECT_NE(shown.find(row.contains), std::string::npos) << row.what << "\n" << shown;
  }
}

}  // namespace
}  // namespace arkivate
