/*
 * Checks the reader at three levels: single lines through ApplyConfigLine, the fixed positions and
 * label rule of column lines, and whole files through ReadConfiguration on a test host. The tests
 * start from BuiltInSettings, so an expected value equal to the built-in one can mean that the
 * line was skipped. Most cases are rows of a table, each run on fresh settings so that no row
 * depends on another; tests of order or of limits put several lines through one Settings.
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/built_in_settings.h"
#include "failure/failure.h"
#include "support/test_platform.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

// Drops the LineEffect of each line, so the test of the full delete list calls ApplyConfigLine
// itself.
Settings Apply(std::initializer_list<std::string_view> lines) {
  Settings settings = BuiltInSettings("C:\\PACKET");
  for (auto line : lines) ApplyConfigLine(settings, line);
  return settings;
}

// Puts a column into one string, so that a failed row shows all three fields. std::to_string
// writes floats with six decimals; expected and actual values both pass through here, so 5 is
// "5.000000" on both sides.
std::string Describe(const ColumnSpec& c) {
  return std::to_string(c.start) + "," + std::to_string(c.length) + "," + c.label;
}

TEST(ApplyConfigLine, SettingLines) {
  struct Row {
    const char* line;
    std::function<std::string(const Settings&)> field;
    std::string value;
  };
  // Each of these picks the one field a row looks at, as text, so that one table can cover
  // settings of different types.
  auto log = [](const Settings& s) { return s.logName; };
  auto path = [](const Settings& s) { return s.savePath; };
  auto written = [](const Settings& s) { return s.savePathAsWritten; };
  auto days = [](const Settings& s) { return s.saveDays; };
  auto kill = [](const Settings& s) { return std::string(s.deleteSource ? "yes" : "no"); };
  // "EVERY", "EVERYx" and "EVERY 8" expect the built-in day list, which is also what "every 07"
  // gives, so these rows alone can't tell a skipped line from one read as 7; the "EVERY 9" case in
  // LaterLinesDecide can. "EVERY 1" gives "*", the same as ALL.
  const Row rows[] = {
      {"LOG=tsthost.old", log, "TSTHOST.OLD"},
      {"log= x.log", log, " X.LOG"},
      {"LOG=", log, ""},
      {" LOG=X.LOG", log, "TSTHOST.LOG"},  // a blank in front matches no key
      {"#LOG=X.LOG", log, "TSTHOST.LOG"},
      {"LOGFILE=X", log, "TSTHOST.LOG"},  // a misspelt key is skipped
      {"PATH=D:\\ARCHIVE\\", path, "D:\\ARCHIVE"},
      {"path=logs", path, "LOGS"},
      {"PATH=\\", path, ""},
      {"PATH=C:\\A\\\\", path, "C:\\A\\"},
      {"path=C:\\Term\\logs\\", written, "C:\\Term\\logs"},
      {"PATH=\\", written, ""},
      {"DAYS=all", days, "all"},
      {"DAYS=ALL", days, "ALL"},
      {"days=01 15;20", days, "01 15;20"},
      {"DAYS=", days, ""},
      {"ALL", days, "*"},
      {"all days", days, "*"},
      {"*", days, "*"},
      {"EVERY 3", days, "01,04,07,10,13,16,19,22,25,28"},
      {"EVERY 8", days, "01,08,15,22,29"},
      {"EVERY  10", days, "*"},  // blank, blank, 1
      {"EVERY10", days, "01,10,20,30"},
      {"EVERY 10", days, "01,10,20,30"},
      {"every 07", days, "01,08,15,22,29"},
      {"EVERY 1", days, "*"},
      {"EVERY", days, "01,08,15,22,29"},
      {"EVERYx", days, "01,08,15,22,29"},
      {"KILL=YES", kill, "yes"},
      {"kill=y", kill, "yes"},
      {"KILL=TRUE", kill, "yes"},
      {"KILL= YES", kill, "no"},
      {"KILLER", kill, "no"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.field(Apply({row.line})), row.value) << row.line;
}

// Only the character after KILL= counts: T and Y set yes, F and N set no,
// anything else leaves the setting as it was. Each line is applied after a
// yes and after a no, so that a line read the wrong way shows.
TEST(ApplyConfigLine, KillReadsOneCharacter) {
  struct Row {
    const char* line;
    const char* afterYes;
    const char* afterNo;
  };
  // A line that sets something shows the same answer twice, as "KILL=NEVER" does with no and no. A
  // line that sets nothing shows the value set before it: "KILL=1" gives yes after yes and no
  // after no.
  const Row rows[] = {
      {"KILL=YES", "yes", "yes"},      {"kill=y", "yes", "yes"},   {"KILL=TRUE", "yes", "yes"},
      {"KILL=Tomorrow", "yes", "yes"}, {"KILL=NO", "no", "no"},    {"kill=n", "no", "no"},
      {"KILL=FALSE", "no", "no"},      {"KILL=F", "no", "no"},     {"Kill=fast", "no", "no"},
      {"KILL=NEVER", "no", "no"},      {"KILL=1", "yes", "no"},    {"KILL=0", "yes", "no"},
      {"KILL=JA", "yes", "no"},        {"KILL=ON", "yes", "no"},   {"KILL=", "yes", "no"},
      {"KILL= NO", "yes", "no"},       {"KILL= YES", "yes", "no"}, {"KILLNO", "yes", "no"},
      {"#KILL=NO", "yes", "no"},       {" KILL=YES", "yes", "no"},
  };
  const auto shown = [](const Settings& s) { return s.deleteSource ? "yes" : "no"; };
  for (const auto& row : rows) {
    EXPECT_STREQ(shown(Apply({"KILL=YES", row.line})), row.afterYes) << row.line << " after YES";
    EXPECT_STREQ(shown(Apply({"KILL=NO", row.line})), row.afterNo) << row.line << " after NO";
  }
}

TEST(ApplyConfigLine, LaterLinesDecide) {
  EXPECT_FALSE(Apply({"KILL=YES", "KILL=NO"}).deleteSource);
  EXPECT_TRUE(Apply({"KILL=FALSE", "KILL=T"}).deleteSource);
  // 9 has no preset, so this later line changes nothing and the days set before it stay; EVERY 2
  // below has one and replaces the "*".
  EXPECT_EQ(Apply({"DAYS=15", "EVERY 9"}).saveDays, "15");
  EXPECT_EQ(Apply({"ALL", "EVERY 2"}).saveDays, "02,04,06,08,10,12,14,16,18,20,22,24,26,28,30");
  EXPECT_EQ(Apply({"EVERY 2", "DAYS=03"}).saveDays, "03");
}

TEST(ReadColumnSpec, FixedColumnsAndTheLabelRule) {
  struct Row {
    std::vector<std::string_view> lines;
    int column;  // 1..5
    std::string described;
  };
  // "END" has three characters, so column 3 keeps its built-in START, while "WHO!" has just the
  // four needed. In "XCALLS=1" the length's positions lie past the end of the line and read as 0.
  // In "XCALLS=04 05 " the last blank is column 13, one before the label begins, so the label
  // still counts as empty.
  const Row rows[] = {
      {{"XCALLS=01 11 CALLSIGN"}, 1, Describe({1, 11, "CALLSIGN"})},
      {{"XOTHER=40 05 MODE"}, 5, Describe({40, 5, "MODE"})},
      {{"XCLEAR=56 06 END"}, 3, Describe({56, 6, "START"})},
      {{"XCLEAR=56 06"}, 3, Describe({56, 6, "START"})},
      {{"XOTHER=00 00"}, 5, Describe({0, 0, ""})},
      {{"XDATES=5 3 MODE"}, 4, Describe({5, 0, "END"})},
      {{"xstart=23 11 Date of QSO "}, 2, Describe({23, 11, "Date of QSO "})},
      {{"XSTART=-1 -1 ABCD"}, 2, Describe({-1, -1, "ABCD"})},
      {{"XSTART=.5 1  ABCD"}, 2, Describe({0.5f, 1, "ABCD"})},
      {{"XCALLS="}, 1, Describe({0, 0, "CALLSIGN"})},
      {{"XCALLS=1"}, 1, Describe({1, 0, "CALLSIGN"})},
      {{"XCALLS=02 03 WHO!"}, 1, Describe({2, 3, "WHO!"})},
      // A short label keeps what an earlier line set; an empty one restores the built-in label.
      {{"XCALLS=02 03 WHO!", "XCALLS=04 05 AB"}, 1, Describe({4, 5, "WHO!"})},
      {{"XCALLS=02 03 WHO!", "XCALLS=04 05"}, 1, Describe({4, 5, "CALLSIGN"})},
      {{"XCALLS=02 03 WHO!", "XCALLS=04 05 "}, 1, Describe({4, 5, "CALLSIGN"})},
  };
  for (const auto& row : rows) {
    Settings settings = BuiltInSettings("C:\\PACKET");
    // The lines of a row share one Settings, which is what lets a short label meet the label an
    // earlier line set.
    for (auto line : row.lines) ApplyConfigLine(settings, line);
    // Rows number the columns from 1, the array from 0.
    EXPECT_EQ(Describe(settings.columns[static_cast<std::size_t>(row.column - 1)]), row.described)
        << row.lines.back();
  }
}

TEST(ApplyConfigLine, DeleteStringsInFileOrderUpToTen) {
  Settings settings = BuiltInSettings("C:\\PACKET");
  EXPECT_EQ(ApplyConfigLine(settings, "del=Switch"), LineEffect::kApplied);
  EXPECT_EQ(ApplyConfigLine(settings, "DEL=??:??"), LineEffect::kApplied);
  // An empty string is stored like any other and takes one of the ten places.
  EXPECT_EQ(ApplyConfigLine(settings, "DEL="), LineEffect::kApplied);
  EXPECT_EQ(settings.deleteStrings, (std::vector<std::string>{"Switch", "??:??", ""}));
  // Three strings are in the list already; X3 to X9 are seven more and fill it to ten.
  for (int i = 3; i < 10; ++i) ApplyConfigLine(settings, "DEL=X" + std::to_string(i));
  EXPECT_EQ(ApplyConfigLine(settings, "DEL=ELEVEN"), LineEffect::kDeleteListFull);
  EXPECT_EQ(settings.deleteStrings.size(), 10u);
  // The refused string neither replaced the last one nor pushed out another.
  EXPECT_EQ(settings.deleteStrings.back(), "X9");
}

TEST(ReadConfiguration, ReadsAFileLineByLine) {
  struct Row {
    const char* what;
    std::string bytes;
    std::string logName;
  };
  // In the LF-only row the value of LOG= runs on through the line feeds, so KILL=YES ends up
  // inside the log name and is never applied as a setting. The row with NULs gives its length,
  // since a std::string made from a plain literal would end at the first NUL and be empty.
  const Row rows[] = {
      {"an empty file keeps the built-in values", "", "TSTHOST.LOG"},
      {"Ctrl-Z at the start", "\x1aLOG=X", "TSTHOST.LOG"},
      {"comments only", "# LOG=X\r\n#\r\n", "TSTHOST.LOG"},
      {"the last line needs no line end", "#\r\nLOG=x.log", "X.LOG"},
      {"LF-only lines are one line", "LOG=a\nKILL=YES\n", "A\nKILL=YES\n"},
      {"LF-only file starting with #", "#x\nLOG=a\n", "TSTHOST.LOG"},
      {"binary bytes and NULs are just unknown lines", std::string("\x00\xff\r\nLOG=b\r\n", 10),
       "B"},
  };
  for (const auto& row : rows) {
    testing::TestHost host;
    // Written in lower case while ConfigPath asks for ARKIVATE.CFG, so the rows also depend on the
    // platform finding a name in another letter case.
    host.dir.WriteFile("arkivate.cfg", row.bytes);
    Settings settings = BuiltInSettings(host.dir.Dos());
    EXPECT_EQ(ReadConfiguration(*host.platform, ConfigPath(settings), settings),
              ConfigOutcome::kRead)
        << row.what;
    EXPECT_EQ(settings.logName, row.logName) << row.what;
  }
}

// Not opening is an outcome the caller gets back, but failing after the open is thrown; both sides
// of that line are checked here.
TEST(ReadConfiguration, CannotOpenAndReadFailures) {
  testing::TestHost host;
  Settings settings = BuiltInSettings(host.dir.Dos());
  EXPECT_EQ(ReadConfiguration(*host.platform, ConfigPath(settings), settings),
            ConfigOutcome::kCannotOpen);
  // Now the name exists but is a directory, which must give the same outcome as no file at all.
  host.dir.MakeDirectory("ARKIVATE.CFG");
  EXPECT_EQ(ReadConfiguration(*host.platform, ConfigPath(settings), settings),
            ConfigOutcome::kCannotOpen);

  testing::TestHost longLine;
  // One character over the limit. The line starts with "#" and would be skipped as a comment, yet
  // it still fails, because the reader has to deliver a line before its key is looked at.
  longLine.dir.WriteFile("ARKIVATE.CFG", "LOG=A\r\n" + std::string(kMaxTextLength + 1, '#'));
  Settings s = BuiltInSettings(longLine.dir.Dos());
  try {
    ReadConfiguration(*longLine.platform, ConfigPath(s), s);
    // Without this the test would pass when nothing is thrown.
    ADD_FAILURE() << "a line too long was read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kTextTooLong);
  }
}

TEST(ReadConfiguration, WarnsOnceAboutDeleteStringsBeyondTen) {
  testing::TestHost host;
  std::string bytes;
  for (int i = 1; i <= 13; ++i) bytes += "DEL=S" + std::to_string(i) + "\r\n";
  host.dir.WriteFile("ARKIVATE.CFG", "#\r\n" + bytes);
  Settings settings = BuiltInSettings(host.dir.Dos());
  ReadConfiguration(*host.platform, ConfigPath(settings), settings);
  EXPECT_EQ(settings.deleteStrings.size(), 10u);
  // Comparing the whole of stderr shows that S12 and S13 add no warning of their own. The path
  // appears twice, first as the DOS path and then in parentheses as the host's.
  EXPECT_EQ(host.err, "arkivate: " + host.dir.Dos() + "\\ARKIVATE.CFG (" + host.dir.path() +
                          "/ARKIVATE.CFG) line 12: more than 10 DEL= lines; this one and any later "
                          "ones are ignored\n");
}

}  // namespace
}  // namespace arkivate
