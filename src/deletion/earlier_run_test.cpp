#include "deletion/earlier_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <functional>

#include "deletion/deletion_journal.h"
#include "failure/failure.h"
#include "support/deletion_case.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

// The log, its records and what the archive makes of them.
using namespace testing;

TEST(FinishEarlierRun, AnArchiveThatNeverGotItsNameIsUndone) {
  Deletion d(kA);
  d.Convert();
  d.host.platform->AppendToFile("TSTHOST.LOG", kB);
  DeleteSource(*d.host.platform, d.InUse());  // kept: archived up to kA
  d.host.platform->AppendToFile("TSTHOST.LOG", kC);
  d.NameFor("19970321");
  // Stopped between the journal and the name: the archive went with the run.
  try {
    d.Convert([] { Fail(kDeviceError, Place::kPosixWrite, "killed"); });
  } catch (const Failure&) {
  }
  EXPECT_EQ(d.host.dir.List("LOGS"), ".arkivate.sha256 19970314.LOG");
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, kA.size());
  d.Convert();
  EXPECT_EQ(d.Body(), kConvertedB + kConvertedC);

  Deletion fresh(kA);
  try {
    fresh.Convert([] { Fail(kDeviceError, Place::kPosixWrite, "killed"); });
  } catch (const Failure&) {
  }
  EXPECT_TRUE(FinishEarlierRun(*fresh.host.platform, fresh.InUse(), true).finished);
  EXPECT_EQ(fresh.Hidden(), "");
  EXPECT_EQ(fresh.host.dir.ReadFile("TSTHOST.LOG"), kA);
}

TEST(FinishEarlierRun, ADeletionThatFailedIsMadeByTheNextRun) {
  for (const bool deleteSource : {true, false}) {
    Deletion d(kA);
    d.Convert();  // named, then the run stopped before the deletion
    EXPECT_TRUE(HasUnfinishedWork(*d.host.platform, d.files));
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), deleteSource).finished);
    // KILL=NO meanwhile: kept, but never archived twice.
    EXPECT_EQ(d.host.dir.Exists("TSTHOST.LOG"), !deleteSource) << deleteSource;
    EXPECT_EQ(d.Hidden(), deleteSource ? "" : ".TSTHOST.LOG.arkivate ") << deleteSource;
  }
}

TEST(FinishEarlierRun, ALogMovedAsideGivesItsLateRecordsToTheLogUnderItsName) {
  Deletion d(kA);
  d.Convert();
  // Stopped after the move, with a record that a writer who had opened the
  // log before the move appended, and one in the new log.
  d.StoppedAfterTheMove(kB);
  d.host.platform->AppendToFile("TSTHOST.LOG", kC);
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kC + kB);
  EXPECT_EQ(d.Hidden(), "");
}

TEST(FinishEarlierRun, APieceJoinedBeforeTheRunStoppedIsNotJoinedAgain) {
  Deletion d(kA);
  d.Convert();
  d.StoppedAfterTheMove(kB);
  // The journal noted the piece, the piece reached the new log, and then
  // the run was stopped.
  JournalRecord record = *d.Journal();
  record.joinFrom = kA.size();
  record.joinTo = kA.size() + kB.size();
  record.joinLogSize = 0;
  d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(record));
  d.host.platform->AppendToFile("TSTHOST.LOG", kB + kC);
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB + kC);
  EXPECT_EQ(d.Hidden(), "");
}

TEST(FinishEarlierRun, AJournalOfAnotherOrADamagedLogGoes) {
  {
    Deletion d(kA);
    d.Convert();
    // Replaced by another file meanwhile: that one was never archived.
    d.host.dir.WriteFile("NEW", kB);
    ASSERT_EQ(::rename(d.host.dir.Host("NEW").c_str(), d.host.dir.Host("TSTHOST.LOG").c_str()), 0);
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB);
    EXPECT_EQ(d.Hidden(), "");
  }
  {
    Deletion d(kA);
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", "arkivate journal 1\nphase kept\n");
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
    EXPECT_EQ(d.Hidden(), "");
    EXPECT_NE(d.host.err.find("it is damaged"), std::string::npos);
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  }
}

// The host, stopped (as a kill would stop it) right after its first append.
class StoppedAfterAnAppend : public testing::OverPosixHost {
 public:
  using OverPosixHost::OverPosixHost;
  void AppendToFile(std::string_view path, std::string_view bytes) override {
    OverPosixHost::AppendToFile(path, bytes);
    if (!stopped_) {
      stopped_ = true;
      Fail(kDeviceError, Place::kPosixWrite, "killed");
    }
  }

 private:
  bool stopped_ = false;
};

TEST(FinishEarlierRun, APieceAppendedJustBeforeAKillIsNotAppendedAgain) {
  Deletion d(kA);
  d.Convert();
  d.StoppedAfterTheMove(kB);
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  StoppedAfterAnAppend stopped(options);
  EXPECT_THROW(FinishEarlierRun(stopped, NamesInUse(stopped, d.files), true), Failure);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB);
  // The journal noted the piece before it was appended.
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB);
  EXPECT_EQ(d.Hidden(), "");
}

// The moved log as the run holds it, with a writer that opened it before
// the move and appends `late` just after its name is gone, as an open that
// waited on the hold does when it gets through at that moment.
class HeldWithALateWriter : public HeldFile {
 public:
  HeldWithALateWriter(std::string hostPath, std::string late)
      : path_(std::move(hostPath)),
        late_(std::move(late)),
        fd_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)),
        writer_(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
  ~HeldWithALateWriter() override {
    ::close(fd_);
    if (writer_ >= 0) ::close(writer_);
  }
  bool Alone() override { return true; }
  FileIdentity Identity() override {
    struct stat st;
    EXPECT_EQ(::fstat(fd_, &st), 0);
    FileIdentity identity;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = static_cast<std::uint64_t>(st.st_size);
    return identity;
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    const ssize_t got = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  bool MoveTo(std::string_view) override {
    ADD_FAILURE() << "moved again";
    return false;
  }
  void Remove() override {
    EXPECT_EQ(::unlink(path_.c_str()), 0);
    EXPECT_EQ(::write(writer_, late_.data(), late_.size()), static_cast<ssize_t>(late_.size()));
    ::close(writer_);
    writer_ = -1;
  }
  bool LetWaitersThrough() override { return true; }

 private:
  std::string path_;
  std::string late_;
  int fd_;
  int writer_;
};

class LateWriterHost : public testing::OverPosixHost {
 public:
  LateWriterHost(HostOptions options, std::string asideHostPath, std::string late)
      : OverPosixHost(std::move(options)),
        aside_(std::move(asideHostPath)),
        late_(std::move(late)) {}
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    if (path.ends_with(".arkivate-old"))
      return std::make_unique<HeldWithALateWriter>(aside_, late_);
    return OverPosixHost::HoldFile(path);
  }

 private:
  std::string aside_;
  std::string late_;
};

TEST(FinishEarlierRun, ARecordWrittenAsTheMovedLogLosesItsNameJoinsTheLog) {
  Deletion d(kA);
  d.Convert();
  d.StoppedAfterTheMove(kB);
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  LateWriterHost platform(options, d.host.dir.Host(".TSTHOST.LOG.arkivate-old"), kC);
  EXPECT_TRUE(FinishEarlierRun(platform, NamesInUse(platform, d.files), true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB + kC);
  EXPECT_EQ(d.Hidden(), "");
}

// Each way a journal can be there without being this user's own: a run
// that acted on it would delete a log none of whose records it archived.
TEST(FinishEarlierRun, AJournalThatIsNotOursIsNeverActedOn) {
  struct Row {
    const char* what;
    std::function<void(Deletion&)> make;  // turns the journal of an archived log into this
    bool rootOnly = false;
    // Another user's: left exactly as it is, the line naming its owner.
    bool left = false;
  };
  const auto journal = [](Deletion& d) { return d.host.dir.Host(".TSTHOST.LOG.arkivate"); };
  const std::vector<Row> rows = {
      {"a FIFO",
       [&](Deletion& d) {
         ::unlink(journal(d).c_str());
         ASSERT_EQ(::mkfifo(journal(d).c_str(), 0600), 0);
       }},
      {"a link to a journal elsewhere",
       [&](Deletion& d) {
         d.host.dir.MakeDirectory("elsewhere");
         ASSERT_EQ(::rename(journal(d).c_str(), d.host.dir.Host("elsewhere/j").c_str()), 0);
         ASSERT_EQ(::symlink("elsewhere/j", journal(d).c_str()), 0);
       }},
      {"writable by group", [&](Deletion& d) { ASSERT_EQ(::chmod(journal(d).c_str(), 0664), 0); }},
      {"writable by others", [&](Deletion& d) { ASSERT_EQ(::chmod(journal(d).c_str(), 0646), 0); }},
      {"another user's",
       [&](Deletion& d) { ASSERT_EQ(::chown(journal(d).c_str(), 54321, 54321), 0); }, true, true},
      {"a join range of 2 GiB",
       [&](Deletion& d) {
         JournalRecord r = *d.Journal();
         r.joinFrom = r.to;
         r.joinTo = r.to + (std::uint64_t{2} << 30);
         d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(r));
       }},
  };
  for (const Row& row : rows) {
    if (row.rootOnly && ::geteuid() != 0) continue;
    Deletion d(kA);
    d.Convert();  // archived and named: the journal alone would have the log deleted
    row.make(d);
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished) << row.what;
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA) << row.what;
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse())) << row.what;
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA) << row.what;
    // One line, naming it; it is out of the way, or left as another user's.
    EXPECT_EQ(std::count(d.host.err.begin(), d.host.err.end(), '\n'), 1) << row.what << d.host.err;
    const std::string said =
        row.left ? "left " + d.Shown(d.files.journal) + " where it is: it belongs to user 54321, "
                 : "removed " + d.Shown(d.files.journal) + ": ";
    EXPECT_NE(d.host.err.find(said), std::string::npos) << row.what << d.host.err;
    EXPECT_EQ(d.host.dir.Exists(".TSTHOST.LOG.arkivate"), row.left) << row.what;
    if (d.host.dir.Exists("elsewhere/j")) {
      EXPECT_TRUE(ParseJournal(d.host.dir.ReadFile("elsewhere/j"))) << "the link's target stays";
    }
  }
}

TEST(FinishEarlierRun, AMovedAsideLogThatNoJournalDescribesIsLeftWhereItIs) {
  const auto lines = [](const std::string& err) {
    return std::count(err.begin(), err.end(), '\n');
  };
  {
    // A stray one, and no journal at all.
    Deletion d(kA);
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate-old", kB.substr(0, 20));
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
    EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kB.substr(0, 20));
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
    EXPECT_EQ(lines(d.host.err), 1) << d.host.err;
    EXPECT_NE(d.host.err.find("left " + d.Shown(d.files.aside) + " where it is"),
              std::string::npos);
  }
  {
    // Beside a journal of the log, another file with the same bytes: the
    // log stays, and so does the stranger.
    Deletion d(kA);
    d.Convert();
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate-old", kA + kB);
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
    EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kA + kB);
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
    ASSERT_TRUE(d.Journal());
    EXPECT_EQ(d.Journal()->phase, JournalRecord::Phase::kKept);
    EXPECT_EQ(lines(d.host.err), 1) << d.host.err;
  }
  {
    // A link to a file elsewhere: its bytes never reach the log.
    Deletion d(kA);
    d.Convert();
    d.host.dir.MakeDirectory("elsewhere");
    d.host.dir.WriteFile("elsewhere/secret", kA + "root:secret\r\n");
    ASSERT_EQ(::symlink("elsewhere/secret", d.host.dir.Host(".TSTHOST.LOG.arkivate-old").c_str()),
              0);
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
    EXPECT_EQ(d.host.dir.ReadFile("elsewhere/secret"), kA + "root:secret\r\n");
  }
}

TEST(FinishEarlierRun, AnArchiveReplacedByAnotherFileOfItsSizeDeletesNothing) {
  Deletion d(kA);
  d.Convert();
  // Another file of the same size now has the archive's name: the journal
  // that named the archive no longer speaks for what stands there.
  const std::string archive = "LOGS/" + d.stamp + ".LOG";
  const std::string bytes = d.host.dir.ReadFile(archive);
  d.host.dir.WriteFile("LOGS/OTHER", std::string(bytes.size(), 'x'));
  ASSERT_EQ(::rename(d.host.dir.Host("LOGS/OTHER").c_str(), d.host.dir.Host(archive).c_str()), 0);
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
}

// A journal written before the archive's identity was recorded (its
// device and inode 0, as ParseJournal reads one without those lines) names
// its archive by path and size alone: another file of another size under
// the archive's name is not the archive, and nothing leaves the log.
TEST(FinishEarlierRun, WithoutTheArchivesIdentityItsSizeTellsTheArchive) {
  for (const bool replaced : {false, true}) {
    Deletion d(kA);
    d.Convert();
    JournalRecord record = *d.Journal();
    record.archiveDevice = record.archiveInode = 0;
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(record));
    const std::string archive = "LOGS/" + d.stamp + ".LOG";
    if (replaced) {
      d.host.dir.WriteFile("LOGS/OTHER", "-\r\n");
      ASSERT_EQ(::rename(d.host.dir.Host("LOGS/OTHER").c_str(), d.host.dir.Host(archive).c_str()),
                0);
    }
    EXPECT_EQ(StateOf(*d.host.platform, d.InUse()),
              replaced ? DeletionState::kCommittingUnnamed : DeletionState::kCommittingNamed)
        << replaced;
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
    EXPECT_EQ(d.host.dir.Exists("TSTHOST.LOG"), replaced) << replaced;
    if (replaced) {
      EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
    }
    EXPECT_EQ(d.Hidden(), "") << replaced;
  }
}

// After a remount, or in a restored copy, the journal's device is not the
// moved log's, so its inode says nothing: only the last bytes before `to`
// tell the moved log from another file of its size under its name.
TEST(FinishEarlierRun, OnAnotherDeviceTheMovedLogIsToldByItsLastBytes) {
  for (const bool other : {false, true}) {
    Deletion d(kA);
    d.Convert();
    d.StoppedAfterTheMove(kB);
    JournalRecord record = *d.Journal();
    record.device += 1;  // as the journal was written, on another mount
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(record));
    // Another file of the moved log's size, other bytes where the archived
    // ones ended.
    if (other) d.host.dir.WriteFile(".TSTHOST.LOG.arkivate-old", kC + kB);
    EXPECT_EQ(StateOf(*d.host.platform, d.InUse()),
              other ? DeletionState::kCommittingNamed : DeletionState::kMovedAside)
        << other;
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
    if (!other) {
      EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB);  // the late record joined
      EXPECT_EQ(d.Hidden(), "");
      continue;
    }
    // Neither joined nor removed: its records may be in no archive.
    EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
    EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kC + kB);
    EXPECT_NE(d.host.err.find("left " + d.Shown(d.files.aside) + " where it is: no journal"),
              std::string::npos)
        << d.host.err;
  }
}

// A run stopped after the move, its journal written on another device than
// the one the moved log is on now (a remount, a restored copy).
void StoppedAfterTheMoveOnAnotherDevice(Deletion& d) {
  d.Convert();
  d.StoppedAfterTheMove(kB);
  JournalRecord record = *d.Journal();
  record.device += 1;
  d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(record));
}

// There, another user could lay a copy of the log's last bytes under the
// moved log's name: a moved log of another user's is then never joined.
TEST(FinishEarlierRun, OnAnotherDeviceAnotherUsersMovedLogIsNotJoined) {
  if (::geteuid() != 0) GTEST_SKIP() << "laying another user's file needs root";
  Deletion d(kA);
  StoppedAfterTheMoveOnAnotherDevice(d);
  ASSERT_EQ(::chown(d.host.dir.Host(".TSTHOST.LOG.arkivate-old").c_str(), 54321, 54321), 0);
  EXPECT_NE(StateOf(*d.host.platform, d.InUse()), DeletionState::kMovedAside);
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kA + kB);
  EXPECT_NE(
      d.host.err.find("left " + d.Shown(d.files.aside) + " where it is: it belongs to user 54321"),
      std::string::npos)
      << d.host.err;
}

// A host on which another user's copy of the moved log takes its name
// after the run looked at the name and before it holds the file.
class SwappedBeforeTheHold : public OverPosixHost {
 public:
  SwappedBeforeTheHold(HostOptions options, const TempDir& dir)
      : OverPosixHost(std::move(options)), dir_(dir) {}
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    if (path.ends_with(".arkivate-old")) {
      const std::string aside = dir_.Host(".TSTHOST.LOG.arkivate-old");
      const std::string copy = dir_.Host("copy");
      dir_.WriteFile("copy", dir_.ReadFile(".TSTHOST.LOG.arkivate-old"));
      EXPECT_EQ(::chown(copy.c_str(), 54321, 54321), 0);
      EXPECT_EQ(::rename(copy.c_str(), aside.c_str()), 0);
    }
    return OverPosixHost::HoldFile(path);
  }

 private:
  const TempDir& dir_;
};

// The owner looked at under the name holds only for the file the name had
// then: another user's copy swapped in before the hold is not taken for
// the moved log where the inode cannot tell it.
TEST(FinishEarlierRun, AMovedLogSwappedBeforeItIsHeldIsNotJoined) {
  if (::geteuid() != 0) GTEST_SKIP() << "laying another user's file needs root";
  Deletion d(kA);
  StoppedAfterTheMoveOnAnotherDevice(d);
  ASSERT_EQ(StateOf(*d.host.platform, d.InUse()), DeletionState::kMovedAside);
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  options.writeErr = [&d](std::string_view line) { d.host.err.append(std::string(line) + "\n"); };
  SwappedBeforeTheHold platform(options, d.host.dir);
  EXPECT_TRUE(FinishEarlierRun(platform, NamesInUse(platform, d.files), true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kA + kB);
}

TEST(FinishEarlierRun, APieceTornByAPowerCutIsCompletedNotAppendedAgain) {
  // The piece kB + kC was noted and appended to a new log, right after a
  // record the terminal wrote there (or none) since the log was looked at;
  // a power cut kept only the piece's first part.
  for (const std::string& terminal : {std::string(), kA}) {
    for (const std::size_t kept : {std::size_t{1}, std::size_t{70}, kB.size() + kC.size() - 1}) {
      SCOPED_TRACE((terminal.empty() ? "alone, " : "after a record, ") + std::to_string(kept));
      Deletion d(kA);
      d.Convert();
      d.StoppedAfterTheMove(kB + kC);
      JournalRecord record = *d.Journal();
      record.joined = record.to;
      record.joinFrom = kA.size();
      record.joinTo = kA.size() + kB.size() + kC.size();
      record.joinLogSize = 0;
      d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(record));
      d.host.dir.WriteFile("TSTHOST.LOG", terminal + (kB + kC).substr(0, kept));
      EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
      EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), terminal + kB + kC);
      EXPECT_EQ(d.Hidden(), "");
    }
  }
}

TEST(FinishEarlierRun, AKeptLogDeletedOnceQuietSaysSoAndWhereItsRecordsAre) {
  Deletion d(kA);
  d.Convert();
  {
    auto terminal = d.host.platform->OpenForReading("TSTHOST.LOG");
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));
  }
  d.host.err.clear();
  const EarlierRun run = FinishEarlierRun(*d.host.platform, d.InUse(), true);
  EXPECT_TRUE(run.deletedKeptLog);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_NE(d.host.err.find("deleted " + d.files.log), std::string::npos) << d.host.err;
  EXPECT_NE(d.host.err.find(d.Shown(d.paths.archivePath)), std::string::npos) << d.host.err;
}

// Each state of docs/deletion.md as a run stopped in it leaves the files,
// and what the next run makes of it: the table's "the next run" column.
TEST(DeletionState, EachStateIsToldApartAndTheNextRunFinishesIt) {
  struct Row {
    DeletionState state;
    std::function<void(Deletion&)> leave;  // the files a run stopped in this state leaves
    std::string log;                       // the log once the next run is through; empty: gone
    bool hiddenLeft = false;               // a journal stays (a kept log)
  };
  const auto stopBeforeTheName = [](Deletion& d) {
    try {
      d.Convert([] { Fail(kDeviceError, Place::kPosixSync, "stopped"); });
    } catch (const Failure&) {
    }
  };
  const auto notePiece = [](Deletion& d) {
    JournalRecord record = *d.Journal();
    record.joined = record.to;
    record.joinFrom = kA.size();
    record.joinTo = kA.size() + kB.size();
    record.joinLogSize = 0;
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(record));
  };
  const std::vector<Row> rows = {
      {DeletionState::kNothing, [](Deletion&) {}, kA},
      {DeletionState::kArchiveUnnamed,
       [](Deletion& d) { d.host.dir.WriteFile("LOGS/.arkivate.tmp", "half an archive"); }, kA},
      {DeletionState::kCommittingUnnamed, stopBeforeTheName, kA},
      {DeletionState::kCommittingNamed, [](Deletion& d) { d.Convert(); }, ""},
      {DeletionState::kMovedAside,
       [](Deletion& d) {
         d.Convert();
         d.StoppedAfterTheMove(kB);
       },
       kB},
      {DeletionState::kJoiningLateTail,
       [&](Deletion& d) {
         d.Convert();
         d.StoppedAfterTheMove(kB);
         notePiece(d);
       },
       kB},
      {DeletionState::kKept,
       [](Deletion& d) {
         d.Convert();
         d.host.platform->AppendToFile("TSTHOST.LOG", kB);
         DeleteSource(*d.host.platform, d.InUse());
       },
       kA + kB, true},
  };
  for (const Row& row : rows) {
    const int number = static_cast<int>(row.state);
    SCOPED_TRACE("state " + std::to_string(number));
    Deletion d(kA);
    row.leave(d);
    EXPECT_EQ(StateOf(*d.host.platform, d.InUse()), row.state);
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
    RemoveLeftoverArchive(*d.host.platform, d.files);
    if (row.log.empty()) {
      EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
    } else {
      EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), row.log);
    }
    EXPECT_EQ(d.Hidden(), row.hiddenLeft ? ".TSTHOST.LOG.arkivate " : "");
    // Finished: nothing left for a later run but a kept log's journal.
    EXPECT_EQ(StateOf(*d.host.platform, d.InUse()),
              row.hiddenLeft ? DeletionState::kKept : DeletionState::kNothing);
  }
}
}  // namespace
}  // namespace arkivate
