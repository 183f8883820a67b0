/*
 * Tests of the archive's naming: the stamp for the day before a run date, the paths joined from
 * that stamp, and the search for an archive already there. The stamp and path tests are pure
 * string comparisons over tables of rows. The search tests build real directories and files
 * through a test host, form their paths with MakeArchivePaths, and pass them to
 * IsAlreadyConverted. There a missing save directory must end in a Failure, not in false.
 */
#include "convert/archive_naming.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

TEST(MakeArchiveStamp, TheDayBeforeAcrossMonthsYearsAndLeapYears) {
  struct Row {
    const char* runDate;
    const char* stamp;
  };
  // Day 1 is what makes PreviousDay borrow: "03-01-2000" counts the day down to 0, the month to 2,
  // and takes 29 from the lengths for 2000. "01-01-1998" borrows twice, giving month 12 of 1997
  // and day 31. "12-08-2026" borrows nothing but needs the day padded to "07".
  const Row rows[] = {
      {"03-15-1997", "19970314"},
      {"03-01-2000", "20000229"},
      {"03-01-1997", "19970228"},
      {"03-01-1996", "19960229"},
      {"03-01-2040", "20400229"},
      {"01-01-1998", "19971231"},
      {"05-01-2026", "20260430"},
      {"08-01-2026", "20260731"},
      {"12-08-2026", "20261207"},
      // Every Gregorian leap year, also beyond 2040.
      {"03-01-2044", "20440229"},
      {"03-01-2100", "21000228"},
      {"03-01-2400", "24000229"},
      {"03-01-1900", "19000228"},
      {"01-01-2000", "19991231"},
  };
  for (const auto& row : rows) EXPECT_EQ(MakeArchiveStamp(row.runDate), row.stamp) << row.runDate;
}

TEST(MakeArchivePaths, PathsAreFormedExactly) {
  struct Row {
    const char* currentDir;
    const char* savePath;
    const char* source;
    const char* archive;
  };
  // A separator is added whatever savePath ends in, so "LOGS\" yields two in a row, "D:" yields
  // the drive's root, and an empty path yields a name that starts with the separator.
  const Row rows[] = {
      {"C:\\PACKET\\", "C:\\PACKET\\LOGS\\", "C:\\PACKET\\TSTHOST.LOG",
       "C:\\PACKET\\LOGS\\\\19970314.LOG"},
      {"C:\\\\", "C:\\\\LOGS\\", "C:\\\\TSTHOST.LOG", "C:\\\\LOGS\\\\19970314.LOG"},
      {"C:\\PACKET\\", "LOGS", "C:\\PACKET\\TSTHOST.LOG", "LOGS\\19970314.LOG"},
      {"C:\\PACKET\\", "D:", "C:\\PACKET\\TSTHOST.LOG", "D:\\19970314.LOG"},
      {"C:\\PACKET\\", "", "C:\\PACKET\\TSTHOST.LOG", "\\19970314.LOG"},
  };
  for (const auto& row : rows) {
    const ArchivePaths paths =
        MakeArchivePaths("19970314", row.currentDir, "TSTHOST.LOG", row.savePath);
    EXPECT_EQ(paths.fileName, "19970314.LOG");
    EXPECT_EQ(paths.sourcePath, row.source) << row.currentDir;
    EXPECT_EQ(paths.archivePath, row.archive) << row.savePath;
  }
}

// The host is given the save path in the letter case it was written in;
// the report shows it as formed from savePath.
TEST(MakeArchivePaths, TheHostGetsTheSavePathAsWritten) {
  const ArchivePaths paths = MakeArchivePaths("19970314", "C:\\PACKET\\", "TSTHOST.LOG",
                                              "C:\\PACKET\\LOGS", "C:\\Packet\\logs");
  EXPECT_EQ(paths.archivePath, "C:\\Packet\\logs\\19970314.LOG");
  EXPECT_EQ(paths.shownArchivePath, "C:\\PACKET\\LOGS\\19970314.LOG");
  // With the fifth argument left out, savePathAsWritten is empty and both archive paths come from
  // savePath.
  const ArchivePaths same =
      MakeArchivePaths("19970314", "C:\\PACKET\\", "TSTHOST.LOG", "C:\\PACKET\\LOGS");
  EXPECT_EQ(same.archivePath, same.shownArchivePath);
}

TEST(IsAlreadyConverted, AnyRegularFileOfTheNameCounts) {
  testing::TestHost host;
  host.dir.MakeDirectory("logs");
  const std::string save = host.dir.Dos() + "\\LOGS\\";
  const ArchivePaths paths =
      MakeArchivePaths("19970314", host.dir.Dos() + "\\", "TSTHOST.LOG", save);
  // An existing directory without the archive gives false; only a missing directory throws.
  EXPECT_FALSE(IsAlreadyConverted(*host.platform, paths));
  host.dir.MakeDirectory("logs/19970314.LOG");  // a directory is not an archive
  EXPECT_FALSE(IsAlreadyConverted(*host.platform, paths));
  host.dir.WriteFile("logs/19970314.log", "");  // even an empty one, in any case
  EXPECT_TRUE(IsAlreadyConverted(*host.platform, paths));

  const ArchivePaths missing = MakeArchivePaths("19970314", host.dir.Dos() + "\\", "TSTHOST.LOG",
                                                host.dir.Dos() + "\\NONE\\");
  try {
    IsAlreadyConverted(*host.platform, missing);
    // Without this, a call that returns normally would let the test pass.
    ADD_FAILURE() << "a missing save directory was not noticed";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kPathNotFound);
  }
}

// A missing save directory is named as such, with the host path beside it;
// a file in its place keeps the host's own reason.
TEST(IsAlreadyConverted, AMissingSaveDirectoryIsNamed) {
  testing::TestHost host;
  host.dir.WriteFile("AFILE", "");
  const std::string here = host.dir.Dos() + "\\";
  const std::string dir = host.dir.path();
  struct Row {
    std::string savePath;
    std::string diagnostic;  // the start of it
  };
  // Trailing separators are trimmed before the directory is named, so "LOGS\", "LOGS" and "LOGS/"
  // all read as LOGS. AFILE exists, so the first failure is thrown again with its "cannot search"
  // text.
  const Row rows[] = {
      {here + "LOGS\\", "the save directory " + here + "LOGS (" + dir +
                            "/LOGS) does not exist; make it, or name another in PATH="},
      {here + "LOGS", "the save directory " + here + "LOGS (" + dir + "/LOGS) does not exist"},
      {"NONE\\DEEPER", "the save directory NONE\\DEEPER (" + dir + "/NONE/DEEPER) does not exist"},
      {"LOGS/", "the save directory LOGS (" + dir + "/LOGS) does not exist"},
      {here + "AFILE", "cannot search " + here + "AFILE\\19970314.LOG"},
      // No such directory, though a file stands where its parent should.
      {here + "AFILE\\LOGS",
       "the save directory " + here + "AFILE\\LOGS (" + dir + "/AFILE/LOGS) does not exist"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.savePath);
    const ArchivePaths paths = MakeArchivePaths("19970314", here, "TSTHOST.LOG", row.savePath);
    try {
      IsAlreadyConverted(*host.platform, paths);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      // Both kinds of failure carry this code, so only the text below tells them apart.
      EXPECT_EQ(failure.code(), kPathNotFound);
      // Only the opening is compared; a message shorter than expected compares unequal, since
      // substr stops at its end.
      EXPECT_EQ(std::string(failure.what()).substr(0, row.diagnostic.size()), row.diagnostic)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace arkivate
