// What a run leaves, as the next runs of the built binary find it: an
// archive already made, a log kept (read-only, held open, or with text after
// its Ctrl-Z) and archived on from where it ended, a failed run retried, and
// the default file's directory named in its own letter case; and a week's
// archives checked by --verify and by sha256sum alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/end_to_end.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arkivate::testing {
namespace {

// What `sha256sum -c` says of the checksum list, run in the save directory
// as an operator would: its lines of archives that fail, and its status.
std::pair<std::string, int> Sha256sumCheck(const TempDir& dir) {
  const std::string command = "cd '" + dir.Host("LOGS") +
                              "' && sha256sum -c .arkivate.sha256 2>/dev/null | grep -v ': OK$'";
  std::string failed;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) failed += buffer;
  ::pclose(pipe);
  const int status = std::system(
      ("cd '" + dir.Host("LOGS") + "' && sha256sum --status -c .arkivate.sha256 2>/dev/null")
          .c_str());
  return {failed, status};
}

// An operator's week: daily runs, then one byte flipped in one archive and
// another deleted. --verify names both and exits 1, and sha256sum, which
// knows nothing of arkivate, reads the same list and agrees.
TEST(EndToEnd, VerifyAndSha256sumAgreeOnAWeeksArchives) {
  if (std::system("command -v sha256sum > /dev/null") != 0) GTEST_SKIP() << "no sha256sum here";
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\n");
  dir.MakeDirectory("LOGS");
  for (int day = 2; day <= 8; ++day) {
    dir.WriteFile("TSTHOST.LOG", kLog);
    ASSERT_EQ(RunArkivate(dir.path(), "1997-03-0" + std::to_string(day), {"/Q"}).status, 0);
  }
  EXPECT_EQ(Sha256sumCheck(dir), std::make_pair(std::string(), 0));
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-09", {"--verify", "/Q"}).status, 0);

  std::string archive = dir.ReadFile("LOGS/19970303.LOG");
  archive[archive.size() / 2] ^= 1;
  dir.WriteFile("LOGS/19970303.LOG", archive);
  ASSERT_EQ(std::remove(dir.Host("LOGS/19970305.LOG").c_str()), 0);
  const RunResult verify = RunArkivate(dir.path(), "1997-03-09", {"--verify", "/Q"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.out.find("CHANGED   19970303.LOG"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("MISSING   19970305.LOG"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("5 intact, 1 changed, 1 missing, 0 not listed"), std::string::npos)
      << verify.out;
  const auto [failed, status] = Sha256sumCheck(dir);
  EXPECT_EQ(failed, "19970303.LOG: FAILED\n19970305.LOG: FAILED open or read\n");
  EXPECT_NE(status, 0);
}

TEST(EndToEnd, ASecondRunOnTheSameDayIsPreviouslyConverted) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "");
  dir.WriteFile("TSTHOST.LOG", kLog);
  dir.MakeDirectory("LOGS");
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").out, Success(dir));
  const RunResult second = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(second.out, kPrevious);
  ArchiveOfAllLines(dir);
}

// With KILL=YES a kept log is archived on from where the last archive
// ended: no record in two archives, and the log goes once nothing is new.
TEST(EndToEnd, AKeptLogIsArchivedOnFromWhereItsLastArchiveEnded) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\n");
  dir.WriteFile("TSTHOST.LOG", kLog);
  dir.MakeDirectory("LOGS");
  ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444);
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").status, 1);
  // Still read-only, and nothing new: nothing to archive.
  const RunResult nothing = RunArkivate(dir.path(), "1997-03-09");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("has had no record added since the last archive"), std::string::npos)
      << nothing.err;
  EXPECT_NE(nothing.err.find("it is read-only"), std::string::npos) << nothing.err;
  ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0644);
  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  dir.WriteFile("TSTHOST.LOG", kLog + added);
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-10").status, 0);
  EXPECT_EQ(dir.List("LOGS"), ".arkivate.sha256 19970307.LOG 19970309.LOG");
  EXPECT_EQ(dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
  EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS");  // the log gone, nothing hidden left
}

// Of two directories whose names differ only in letter case, the one the
// configuration names in its own letter case is used; the default file
// names the directory the run is in.
TEST(EndToEnd, OfNamesInOtherLetterCaseTheOneWrittenIsUsed) {
  for (bool siblingHasLogs : {false, true}) {
    SCOPED_TRACE(siblingHasLogs ? "TERM/LOGS there" : "no TERM/LOGS");
    TempDir parent;
    parent.MakeDirectory("term/LOGS");
    parent.MakeDirectory(siblingHasLogs ? "TERM/LOGS" : "TERM");
    const std::string term = parent.Host("term");
    EXPECT_EQ(RunArkivate(term, "1997-03-08").out, kMissing);
    parent.WriteFile("term/TSTHOST.LOG", kLog);
    const RunResult run = RunArkivate(term, "1997-03-08");
    EXPECT_EQ(run.status, 0) << run.err;
    if (parent.List("term/LOGS") == ".arkivate.sha256 19970307.LOG") {
      EXPECT_EQ(parent.ReadFile("term/LOGS/19970307.LOG"), Archive(kAllLines));
    } else {
      ADD_FAILURE() << "term/LOGS holds " << parent.List("term/LOGS");
    }
    EXPECT_EQ(parent.List("TERM"), siblingHasLogs ? "LOGS" : "");
    // Shown as formed: the configured save path in capitals.
    std::string shown = parent.Dos() + "\\TERM\\LOGS\\19970307.LOG";
    std::transform(shown.begin(), shown.end(), shown.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(run.out, Converted(parent.Dos() + "\\term\\TSTHOST.LOG", shown));
  }
  for (const char* save : {"logs", "Logs"}) {
    SCOPED_TRACE(save);
    TempDir dir;
    dir.MakeDirectory("LOGS");
    dir.MakeDirectory("logs");
    dir.MakeDirectory("Logs");
    dir.WriteFile("ARKIVATE.CFG", "PATH=" + dir.Dos() + "\\" + save + "\\\r\n");
    dir.WriteFile("TSTHOST.LOG", kLog);
    EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").status, 0);
    EXPECT_EQ(dir.List(save), ".arkivate.sha256 19970307.LOG");
    EXPECT_EQ(dir.List("LOGS"), "");
  }
}

TEST(EndToEnd, AFailedRunLeavesNothingAndARetryConverts) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "");
  dir.WriteFile("TSTHOST.LOG", kLog + std::string(16367, 'x') + "\r\n");
  dir.MakeDirectory("LOGS");
  const RunResult failed = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(failed.out, kSourceNotFound);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(dir.List("LOGS"), "");

  dir.WriteFile("TSTHOST.LOG", kLog);
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").out, Success(dir));
  ArchiveOfAllLines(dir);
}

// A kept log over several archiving days: each record in exactly one
// archive, the log deleted once every record of it is archived.
struct KeptLogDays {
  TempDir dir;
  KeptLogDays(const std::string& log) {
    dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\n");
    dir.WriteFile("TSTHOST.LOG", log);
    dir.MakeDirectory("LOGS");
  }
  RunResult Day(int day) {
    return RunArkivate(dir.path(),
                       "1997-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day));
  }
  void Append(const std::string& bytes) {
    dir.WriteFile("TSTHOST.LOG",
                  (dir.Exists("TSTHOST.LOG") ? dir.ReadFile("TSTHOST.LOG") : "") + bytes);
  }
};

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(EndToEnd, ALogWithTextAfterItsCtrlZIsArchivedUpToTheMarkThenFromTheText) {
  const std::string after = Record("DL8OLD", "08:00:00", "08:05:00") + "\r\n";
  KeptLogDays days(kLog + "\x1A\x1A" + after);
  const RunResult first = days.Day(8);
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.err.find("end-of-file mark"), std::string::npos) << first.err;
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970307.LOG"), Archive(kAllLines));
  EXPECT_EQ(days.dir.List(), ".TSTHOST.LOG.arkivate ARKIVATE.CFG LOGS TSTHOST.LOG");

  // The terminal appends after the text; the next archive holds both, once.
  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  days.Append(added);
  const RunResult second = days.Day(9);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970308.LOG"),
            Archive(ArchiveLine("DL8OLD", "08:00:00", "08:05:00") +
                    ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");

  const std::string third = Record("DL7TRD", "09:00:00", "09:30:00") + "\r\n";
  days.Append(third);
  EXPECT_EQ(days.Day(10).status, 0);
  EXPECT_EQ(days.dir.List("LOGS"), ".arkivate.sha256 19970307.LOG 19970308.LOG 19970309.LOG");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL7TRD", "09:00:00", "09:30:00")));
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");
}

// What the kept log's journal says outlasts the archive: an operator who
// moves yesterday's archive to a backup before the next run does not get
// its records in the next archive again.
TEST(EndToEnd, ALogKeptForTextAfterItsCtrlZIsNotArchivedAgainOnceItsArchiveIsMoved) {
  const std::string after = Record("DL8OLD", "08:00:00", "08:05:00") + "\r\n";
  KeptLogDays days(kLog + "\x1A" + after);
  EXPECT_EQ(days.Day(8).status, 0);
  days.dir.MakeDirectory("BACKUP");
  ASSERT_EQ(::rename(days.dir.Host("LOGS/19970307.LOG").c_str(),
                     days.dir.Host("BACKUP/19970307.LOG").c_str()),
            0);
  const RunResult next = days.Day(9);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(days.dir.ReadFile("BACKUP/19970307.LOG"), Archive(kAllLines));
  EXPECT_EQ(days.dir.List("LOGS"), ".arkivate.sha256 19970308.LOG");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970308.LOG"),
            Archive(ArchiveLine("DL8OLD", "08:00:00", "08:05:00")));
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG BACKUP LOGS");
}

// A log is an archive by its first line only: a kept log whose next record
// begins with "-" is archived on as usual, not taken for an archive on
// every day after.
TEST(EndToEnd, AKeptLogsNextRecordThatBeginsWithADashIsArchived) {
  const std::string after = "--- session 2 started ---\r\n";
  KeptLogDays days(kLog + "\x1A" + after);
  EXPECT_EQ(days.Day(8).status, 0);
  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  days.Append(added);
  const RunResult next = days.Day(9);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out.find("Previously Converted"), std::string::npos) << next.out;
  const std::string archive = days.dir.ReadFile("LOGS/19970308.LOG");
  EXPECT_NE(archive.find("--- session"), std::string::npos) << archive;
  EXPECT_NE(archive.find("DL9NEW"), std::string::npos) << archive;
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");
}

// The run's own turn is never another program that has the log open: a
// log that is the configuration itself is archived and deleted as the dry
// run says, and the turn leaves nothing behind.
TEST(EndToEnd, TheRunsOwnTurnIsNeverAProgramThatHasTheLogOpen) {
  TempDir dir;
  const std::string config = "ALL\r\nKILL=YES\r\nLOG=ARKIVATE.CFG\r\n";
  dir.WriteFile("ARKIVATE.CFG", config);
  dir.MakeDirectory("LOGS");
  const RunResult dry = RunArkivate(dir.path(), "1997-03-08", {"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS");
  const RunResult run = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("another program"), std::string::npos) << run.err;
  EXPECT_EQ(dir.List(), "LOGS");
  EXPECT_EQ(dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");
}

TEST(EndToEnd, ALogHeldOpenIsDeletedOnceItIsLetGoWithoutAFailure) {
  KeptLogDays days(kLog);
  {
    const int terminal = ::open(days.dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
    ASSERT_GE(terminal, 0);
    const RunResult held = days.Day(8);
    ::close(terminal);
    EXPECT_EQ(held.status, 0);
    EXPECT_NE(held.err.find("another program has it open"), std::string::npos) << held.err;
  }
  // Let go, nothing new: the deletion that had to wait is made.
  const RunResult next = days.Day(9);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, kPrevious);
  EXPECT_EQ(Lines(next.err), 1) << next.err;
  EXPECT_NE(next.err.find("deleted " + days.dir.Dos() + "\\TSTHOST.LOG"), std::string::npos)
      << next.err;
  EXPECT_NE(next.err.find("19970307.LOG"), std::string::npos) << next.err;
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");
  EXPECT_EQ(days.dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970307.LOG"), Archive(kAllLines));

  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  days.Append(added);
  EXPECT_EQ(days.Day(10).status, 0);
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
}

TEST(EndToEnd, ALogHeldOpenOverAQuietDayIsNoFailure) {
  KeptLogDays days(kLog);
  const int terminal = ::open(days.dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(days.Day(8).status, 0);
  const RunResult quiet = days.Day(9);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, kPrevious);
  EXPECT_EQ(Lines(quiet.err), 1) << quiet.err;
  EXPECT_NE(quiet.err.find("no record added since the last archive, " + days.dir.Dos()),
            std::string::npos)
      << quiet.err;
  EXPECT_NE(quiet.err.find("19970307.LOG), which holds all it had"), std::string::npos)
      << quiet.err;
  // Our own line names the archive once separated, as the host does.
  EXPECT_NE(quiet.err.find("\\LOGS\\19970307.LOG ("), std::string::npos) << quiet.err;
  EXPECT_EQ(days.dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");

  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  days.Append(added);
  EXPECT_EQ(days.Day(10).status, 0);
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
  ::close(terminal);
  const RunResult gone = days.Day(11);
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");
  EXPECT_EQ(days.dir.List("LOGS"), ".arkivate.sha256 19970307.LOG 19970309.LOG");
}

}  // namespace
}  // namespace arkivate::testing
