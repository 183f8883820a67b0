/*
 * Drives whole `--verify` runs inside the test process and checks what they print and return. A
 * test lays out a temporary directory, RunIn calls RunProgram there under a date and command tail
 * of its choosing, and Says searches the captured stdout. Steps within a test build on one
 * another: later checks rely on the archives, checksum list and damage that earlier lines left in
 * the same directory.
 */
#include "verify/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/program_flow.h"
#include "checksums/checksum_list.h"
#include "digest/sha256.h"
#include "hosts/posix_platform.h"
#include "support/temp_dir.h"

namespace arkivate {
namespace {

using namespace testing;

// The status starts at -1, which no test here expects, so a run that set nothing could not pass
// for a success.
struct Outcome {
  std::string out, err;
  int status = -1;
};

// `today` is MM-DD-YYYY, not the year-first form the built binary's tests use. The options are
// moved into the platform, so they must be complete before it is built. Stdout is appended as it
// comes; stderr arrives a line at a time and gets its newline here.
Outcome RunIn(const TempDir& dir, const std::string& today, const std::string& tail = "") {
  Outcome run;
  HostOptions options;
  options.today = today;
  options.workingDirectory = dir.path();
  options.commandTail = tail;
  options.writeOut = [&run](std::string_view bytes) { run.out.append(bytes); };
  options.writeErr = [&run](std::string_view line) { run.err += std::string(line) + "\n"; };
  PosixPlatform platform(std::move(options));
  run.status = RunProgram(platform);
  return run;
}

// A plain substring search: "5 intact" would also be found in "15 intact", so a count at the start
// of `text` is not anchored.
bool Says(const Outcome& run, const std::string& text) {
  return run.out.find(text) != std::string::npos;
}

// A week of daily archives, then one byte flipped in one, another deleted,
// and one made by hand: the three named, and the exit status 1.
TEST(Verify, FindsAChangedByteAMissingArchiveAndAnUnlistedOne) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\n");
  dir.MakeDirectory("LOGS");
  // A run archives under the date of the day before, so the runs of the 2nd to the 8th make
  // 19970301.LOG to 19970307.LOG, seven in number. KILL=YES removes the log after each, so it is
  // written anew every time round.
  for (int day = 2; day <= 8; ++day) {
    dir.WriteFile("TSTHOST.LOG", "record of day " + std::to_string(day) + "\r\n");
    const Outcome run = RunIn(dir, "03-0" + std::to_string(day) + "-1997", "/Q");
    ASSERT_EQ(run.status, 0) << run.err;
  }
  Outcome verify = RunIn(dir, "03-09-1997", "--verify");
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_TRUE(Says(verify, "7 intact, 0 changed, 0 missing, 0 not listed")) << verify.out;
  EXPECT_TRUE(Says(verify, "Newest archive: 19970307.LOG, the log of 03-07-1997")) << verify.out;
  EXPECT_TRUE(Says(verify, "Next archiving day: 03-09-1997 (today)")) << verify.out;

  std::string archive = dir.ReadFile("LOGS/19970303.LOG");
  // Flipping one bit keeps the archive's length, so only hashing the contents can tell it from the
  // intact one.
  archive[archive.size() - 3] ^= 1;
  dir.WriteFile("LOGS/19970303.LOG", archive);
  std::remove(dir.Host("LOGS/19970305.LOG").c_str());
  // The name has an archive's form, but no run made it, so the checksum list has no line for it.
  dir.WriteFile("LOGS/19960101.LOG", "by hand\r\n");
  // The log's own name aside: a log that is no archive is no concern here.
  verify = RunIn(dir, "03-09-1997", "--verify");
  EXPECT_EQ(verify.status, 1) << verify.out;
  EXPECT_TRUE(Says(verify, "CHANGED   19970303.LOG")) << verify.out;
  EXPECT_TRUE(Says(verify, "MISSING   19970305.LOG")) << verify.out;
  EXPECT_TRUE(Says(verify, "UNLISTED  19960101.LOG")) << verify.out;
  EXPECT_TRUE(Says(verify, "OK        19970302.LOG")) << verify.out;
  // The seven listed archives split into 5 + 1 + 1; the unlisted one is counted apart from them.
  EXPECT_TRUE(Says(verify, "5 intact, 1 changed, 1 missing, 1 not listed")) << verify.out;

  // Quiet: the problems and the summary only.
  const Outcome quiet = RunIn(dir, "03-09-1997", "--verify /Q");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_FALSE(Says(quiet, "OK        ")) << quiet.out;
  // Quiet drops the UNLISTED line as well, since it fails nothing, but the summary still counts
  // it.
  EXPECT_FALSE(Says(quiet, "UNLISTED  ")) << quiet.out;
  EXPECT_TRUE(Says(quiet, "CHANGED   19970303.LOG")) << quiet.out;
  EXPECT_TRUE(Says(quiet, "5 intact, 1 changed, 1 missing, 1 not listed")) << quiet.out;

  // Once today's run has made today's archive, the next day is tomorrow.
  dir.WriteFile("TSTHOST.LOG", "record of day 9\r\n");
  ASSERT_EQ(RunIn(dir, "03-09-1997", "/Q").status, 0);
  verify = RunIn(dir, "03-09-1997", "--verify");
  // The newline in the expected text matters: it rules out a " (today)" after the date, which the
  // first check expected for the 9th.
  EXPECT_TRUE(Says(verify, "Next archiving day: 03-10-1997\n")) << verify.out;
}

// Two archives listed as sha256sum lists them, one larger than a read of
// --verify: a byte changed past its first read is found, and a listed
// archive gone fails the check on its own.
TEST(Verify, AChangePastTheFirstReadAndAMissingArchiveEachFail) {
  std::string big;
  // The loop stops once the text reaches 3 MiB (3,145,728 bytes).
  for (int i = 0; big.size() < (3u << 20); ++i) big += "record " + std::to_string(i) + "\r\n";
  const std::string small = "record\r\n";
  struct Row {
    const char* change;
    std::function<void(const TempDir&)> make;
    int status;
    const char* summary;
  };
  const Row rows[] = {
      {"none", [](const TempDir&) {}, 0, "2 intact, 0 changed, 0 missing"},
      {"a byte near the large one's end",
       [&big](const TempDir& dir) {
         std::string changed = big;
         // Counting back from the end, the last line has \n, \r and then its digits, so this is
         // the third digit from the right. Flipping its lowest bit gives another digit, such as 4
         // to 5.
         changed[changed.size() - 5] ^= 1;
         dir.WriteFile("LOGS/19970301.LOG", changed);
       },
       1, "1 intact, 1 changed, 0 missing"},
      {"the small one deleted",
       [](const TempDir& dir) { std::remove(dir.Host("LOGS/19970302.LOG").c_str()); }, 1,
       "1 intact, 0 changed, 1 missing"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.WriteFile("ARKIVATE.CFG", "ALL\r\n");
    dir.MakeDirectory("LOGS");
    dir.WriteFile("LOGS/19970301.LOG", big);
    dir.WriteFile("LOGS/19970302.LOG", small);
    // The hashes are taken from the undamaged texts, before `make` runs, so whatever a row then
    // does to the files disagrees with the list.
    dir.WriteFile("LOGS/.arkivate.sha256", ChecksumLine(Sha256Hex(big), "19970301.LOG") +
                                               ChecksumLine(Sha256Hex(small), "19970302.LOG"));
    row.make(dir);
    const Outcome verify = RunIn(dir, "03-09-1997", "--verify");
    EXPECT_EQ(verify.status, row.status) << row.change << ": " << verify.out;
    EXPECT_TRUE(Says(verify, row.summary)) << row.change << ": " << verify.out;
  }
}

TEST(Verify, OnlyUnlistedArchivesFailNothingAndADamagedListFails) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "DAYS=05 20\r\n");
  dir.MakeDirectory("LOGS");
  dir.WriteFile("LOGS/19970101.LOG", "old\r\n");
  const std::string before = dir.List("LOGS");
  // There is no checksum list yet. That counts as a list naming nothing, not as one that cannot be
  // read, so the status is 0.
  Outcome verify = RunIn(dir, "03-09-1997", "--verify");
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_TRUE(Says(verify, "0 intact, 0 changed, 0 missing, 1 not listed")) << verify.out;
  // On the 9th the 5th has passed, so the next day in the list is the 20th of the same month.
  EXPECT_TRUE(Says(verify, "Next archiving day: 03-20-1997")) << verify.out;
  EXPECT_EQ(dir.List("LOGS"), before) << "verify wrote";
  EXPECT_FALSE(dir.Exists("ARKIVATE.LOCK"));

  dir.WriteFile("LOGS/.arkivate.sha256", "not a checksum line\n");
  verify = RunIn(dir, "03-09-1997", "--verify");
  EXPECT_EQ(verify.status, 1) << verify.out;
  EXPECT_TRUE(Says(verify, "DAMAGED   line 1")) << verify.out;

  // A command line that is not understood gives 2, which keeps it apart from the 1 of a check that
  // failed.
  EXPECT_EQ(RunIn(dir, "03-09-1997", "--verify /X").status, 2);
  EXPECT_EQ(RunIn(dir, "03-09-1997", "--verfy").status, 2);
}

}  // namespace
}  // namespace arkivate
