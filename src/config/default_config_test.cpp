/*
 * Runs the default configuration writer and the leftover check against a TestHost, whose directory
 * and captured console output the tests then inspect. Expected spells the file out as literal
 * lines, so its text is compared byte for byte and not through the table the writer uses. Two
 * further tests feed the written file back through the reader, first whole and then line by line,
 * which holds writer and reader to one format. The last two start with names already present: a
 * configuration that must be kept, and the temporary name that may be removed.
 */
#include "config/default_config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "failure/failure.h"
#include "support/test_platform.h"
#include "text/text_parts.h"

#include <algorithm>
#include <tuple>

namespace arkivate {
namespace {

// The file as an operator sees it, for the current directory text `dir`.
std::string Expected(const std::string& dir) {
  const IdentityTexts ids = PrepareIdentityTexts();
  // A root directory already ends in a backslash, so "C:\" becomes "C:\\" here and the expected
  // paths read C:\\LOGS\.
  const std::string currentDir = dir + "\\";
  const std::string lines[] = {
      "# " + ids.programName + ids.nameSeparator + ids.versionText,
      "#",
      "# ARKIVATE.CFG - Lines with # in column 1 are ignored",
      "#",
      "# Start Column, Length in Chars from the Input File",
      "#   DEFAULTS:",
      "#   XCALLS=01 11 CALLSIGN",
      "#   XSTART=23 11 DATE",
      "#   XDATES=56 06 END",
      "#   XCLEAR=34 06 START",
      "#   XOTHER=00 00",
      "#",
      "# Main Logbook Filename (Default = TSTHOST.LOG)",
      "LOG=TSTHOST.LOG",
      "#",
      "# Delete TSTHOST.LOG When Converted (Default KILL=NO)",
      "KILL=NO",
      "# Path to Save Converted Log to: Default = " + currentDir + "LOGS",
      "PATH=" + currentDir + "LOGS\\",
      "#",
      "#   ALL                    - Every Day ",
      "#   DAYS=01,09,17,25       - List of Days in the Month",
      "#   EVERY n (n=1 to 7 or 10) - Will Save LOG Every n Days",
      "# Default = EVERY 7",
      "EVERY 7",
      "#",
      "# Upto 10 Deletable Strings may be defined",
      "# Remove lines Containing  0  in any field",
      "# DEL=??:??",
      "# If Using BPQ - remove internal connects to switch.",
      "# DEL=SWITCH",
      "#",
      "# " + ids.titleLine,
      "# " + ids.bannerLine2,
      "# " + ids.webAddress,
      "# " + ids.bannerLine1,
      "#",
      "# END of ARKIVATE.CFG",
  };
  // A line added to or dropped from the list stops the build. The size comes from the array's
  // type, so strings made at run time do not matter.
  static_assert(std::size(lines) == 38);
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST(WriteDefaultConfig, TheThirtyEightLinesExactly) {
  for (const std::string dir : {"C:\\PACKET", "C:\\"}) {
    testing::TestHost host;
    Console console(*host.platform);
    const Settings settings = BuiltInSettings(dir);
    WriteDefaultConfig(*host.platform, console, settings, PrepareIdentityTexts());
    const std::string bytes = host.dir.ReadFile("ARKIVATE.CFG");
    EXPECT_EQ(bytes, Expected(dir)) << dir;
    EXPECT_EQ(host.out, "Config File Saved\n");
    // Lines 21 and 22 put their dash in column 28.
    EXPECT_NE(bytes.find("\r\n#   ALL" + std::string(20, ' ') + "- Every Day \r\n"),
              std::string::npos);
  }
  // Looks at the expected text itself: the comparison above would still pass if Expected and the
  // writer both lost the doubled backslash.
  EXPECT_NE(Expected("C:\\").find("Default = C:\\\\LOGS\r\nPATH=C:\\\\LOGS\\\r\n"),
            std::string::npos);
}

TEST(WriteDefaultConfig, ReadBackGivesTheBuiltInSettings) {
  testing::TestHost host;
  Console console(*host.platform);
  const Settings builtIn = BuiltInSettings(host.dir.Dos());
  WriteDefaultConfig(*host.platform, console, builtIn, PrepareIdentityTexts());

  Settings read = BuiltInSettings(host.dir.Dos());
  // Spoiled first, so the checks below pass only if the LOG= and EVERY lines were really read.
  read.saveDays = "changed";
  read.logName = "changed";
  ASSERT_EQ(ReadConfiguration(*host.platform, ConfigPath(read), read), ConfigOutcome::kRead);
  EXPECT_EQ(read.logName, "TSTHOST.LOG");
  EXPECT_FALSE(read.deleteSource);
  // EVERY 7 becomes a list of days: 01 and each seventh day after it up to 29, since 36 is beyond
  // any month.
  EXPECT_EQ(read.saveDays, "01,08,15,22,29");
  EXPECT_TRUE(read.deleteStrings.empty());
  // The column lines in the file stand behind a "#", so the reader must leave the columns as they
  // were.
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    EXPECT_EQ(read.columns[k].start, builtIn.columns[k].start);
    EXPECT_EQ(read.columns[k].length, builtIn.columns[k].length);
    EXPECT_EQ(read.columns[k].label, builtIn.columns[k].label);
  }
  // PATH= takes one closing backslash off, and upper-cases.
  EXPECT_EQ(read.savePath, UpperCase(builtIn.savePath.substr(0, builtIn.savePath.size() - 1)));
}

// The DEFAULTS block, made active as its comment says (the "#" and the
// indent removed) and read through the reader over columns that are all
// elsewhere, gives the built-in columns: copied, its lines make the archives
// the built-in settings make. A label too short to be taken (END) must still
// be the column's own, so the text says what the column holds.
TEST(WriteDefaultConfig, TheDefaultsBlockReadsBackAsTheBuiltInColumns) {
  testing::TestHost host;
  Console console(*host.platform);
  const Settings builtIn = BuiltInSettings(host.dir.Dos());
  WriteDefaultConfig(*host.platform, console, builtIn, PrepareIdentityTexts());
  const std::string bytes = host.dir.ReadFile("ARKIVATE.CFG");
  const std::string start = "#   DEFAULTS:\r\n";
  std::size_t at = bytes.find(start);
  ASSERT_NE(at, std::string::npos);
  at += start.size();

  Settings read = builtIn;
  // No built-in column has these values, so a column that its line fails to set shows up below.
  for (auto& column : read.columns) column = {99.0f, 99.0f, "ELSEWHERE"};
  std::size_t lines = 0;
  // Goes from line start to line start, with end + 2 stepping over CR LF. The bare "#" after the
  // XOTHER line lacks the three spaces and ends the loop. The body sets end before the step reads
  // it.
  for (std::size_t end; bytes.compare(at, 4, "#   ") == 0; at = end + 2, ++lines) {
    end = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at + 4, end - at - 4);
    SCOPED_TRACE(line);
    const KeyMatch match = MatchKey(line);
    ASSERT_EQ(match.key, ConfigKey::kColumn);
    ApplyConfigLine(read, line);
    // The label begins at offset 13: "XCALLS=" takes 7 characters and "01 11 " another 6.
    // "XOTHER=00 00" has only 12, so the offset is held to the line's size; substr throws beyond
    // it.
    EXPECT_EQ(line.substr(std::min<std::size_t>(13, line.size())),
              kBuiltInColumns[match.column].label);
  }
  // Catches a loop that ended early or never ran, in which case the checks inside it prove
  // nothing.
  EXPECT_EQ(lines, kColumnCount);
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    SCOPED_TRACE("column " + std::to_string(k + 1));
    EXPECT_EQ(read.columns[k].start, builtIn.columns[k].start);
    EXPECT_EQ(read.columns[k].length, builtIn.columns[k].length);
    // DATE, with 4 characters, is just long enough. END has 3, so its column keeps ELSEWHERE
    // although start and length are set. The empty fifth label does replace it.
    const bool taken = builtIn.columns[k].label.empty() || builtIn.columns[k].label.size() >= 4;
    EXPECT_EQ(read.columns[k].label, taken ? builtIn.columns[k].label : "ELSEWHERE");
  }
}

TEST(WriteDefaultConfig, NeverWritesOverAnExistingFile) {
  testing::TestHost host;
  // The writer asks for ARKIVATE.CFG, so a name that differs only in case must count as taken too.
  host.dir.WriteFile("arkivate.cfg", "mine");
  Console console(*host.platform);
  try {
    WriteDefaultConfig(*host.platform, console, BuiltInSettings(host.dir.Dos()),
                       PrepareIdentityTexts());
    ADD_FAILURE() << "written over an existing file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kAccessDenied);
  }
  EXPECT_EQ(host.dir.ReadFile("arkivate.cfg"), "mine");
  // The message is printed only after Close has succeeded, so a refused name must leave the
  // console empty.
  EXPECT_EQ(host.out, "");
}

// A first run stopped between naming the default file and removing its
// temporary name leaves that name behind: a later run removes it, but only
// a regular file, never a link (nor what it leads to), a FIFO or a directory.
TEST(RemoveLeftoverDefaultConfig, RemovesOnlyARegularFileOfThisProgram) {
  struct Row {
    const char* what;
    // The lambdas below convert to this plain pointer because they capture nothing. They return
    // void, which ASSERT_EQ needs; a failed one leaves only the lambda, not the test.
    void (*make)(const testing::TempDir& dir);
    bool leftover;
  };
  const Row rows[] = {
      {"nothing", [](const testing::TempDir&) {}, false},
      {"a half-written file",
       [](const testing::TempDir& dir) { dir.WriteFile(".arkivate.tmp", "# ARKIVATE"); }, true},
      {"a second name of the configuration",
       [](const testing::TempDir& dir) {
         // A hard link is itself a regular file, so it counts as a leftover. Removing this name
         // must leave the configuration's other name and its content alone.
         ASSERT_EQ(::link(dir.Host("ARKIVATE.CFG").c_str(), dir.Host(".arkivate.tmp").c_str()), 0);
       },
       true},
      {"a link to a file",
       [](const testing::TempDir& dir) {
         dir.WriteFile("other", "not ours");
         ASSERT_EQ(::symlink("other", dir.Host(".arkivate.tmp").c_str()), 0);
       },
       false},
      {"a link to nothing",
       [](const testing::TempDir& dir) {
         ASSERT_EQ(::symlink("gone", dir.Host(".arkivate.tmp").c_str()), 0);
       },
       false},
      {"a FIFO",
       [](const testing::TempDir& dir) {
         ASSERT_EQ(::mkfifo(dir.Host(".arkivate.tmp").c_str(), 0600), 0);
       },
       false},
      {"a directory", [](const testing::TempDir& dir) { dir.MakeDirectory(".arkivate.tmp"); },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::TestHost host;
    host.dir.WriteFile("ARKIVATE.CFG", "LOG=TSTHOST.LOG\r\n");
    row.make(host.dir);
    // Listed after make, so it includes what the row created; where nothing counts as a leftover,
    // the removal must not change it.
    const std::string before = host.dir.List();
    const Settings settings = BuiltInSettings(host.dir.Dos());
    EXPECT_EQ(HasLeftoverDefaultConfig(*host.platform, settings), row.leftover);
    RemoveLeftoverDefaultConfig(*host.platform, settings);
    if (row.leftover) {
      EXPECT_EQ(host.dir.List(), "ARKIVATE.CFG");
    } else {
      EXPECT_EQ(host.dir.List(), before);
    }
    EXPECT_EQ(host.dir.ReadFile("ARKIVATE.CFG"), "LOG=TSTHOST.LOG\r\n");
    // Only the row with a link to a file creates this one; its content shows that the link was not
    // followed.
    if (host.dir.Exists("other")) {
      EXPECT_EQ(host.dir.ReadFile("other"), "not ours");
    }
  }
}

}  // namespace
}  // namespace arkivate
