#include "deletion/source_deletion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <functional>

#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "deletion/deletion_journal.h"
#include "failure/failure.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

const std::string kA = "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n";
const std::string kB = "DL2XYZ-1   via DB0XYZ 12/03/1997 11:15:02 to DB0AAA-1  11:47:30\r\n";
const std::string kC = "DL3QRP-7   via DB0XYZ 12/03/1997 12:15:02 to DB0AAA-1  12:47:30\r\n";

// The log beside its save directory, converted and deleted as a run does.
struct Deletion {
  testing::TestHost host;
  Settings settings;
  ArchivePaths paths;
  DeletionFiles files;
  std::string stamp = "19970314";

  explicit Deletion(std::string_view log) {
    host.dir.MakeDirectory("LOGS");
    host.dir.WriteFile("TSTHOST.LOG", log);
    host.dir.WriteFile("ARKIVATE.CFG", "");  // what runs take turns on
    settings = BuiltInSettings(host.dir.Dos());
    NameFor(stamp);
  }
  void NameFor(const std::string& day) {
    stamp = day;
    paths = MakeArchivePaths(day, settings.currentDir, settings.logName, settings.savePath);
    files = DeletionFilesFor(paths);
  }
  // Converts what is not archived yet and names the archive, as a run does
  // on an archiving day; `beforeNaming` runs once the journal is written,
  // as a kill there would find it.
  ConvertResult Convert(const std::function<void()>& beforeNaming = {}) {
    // The hook is this conversion's alone, whichever way it ends.
    struct Hooked {
      testing::TestHost& host;
      ~Hooked() { host.beforeArchiveNamed = nullptr; }
    } hooked{host};
    host.beforeArchiveNamed = beforeNaming;
    SourceDeletion deletion(*host.platform, paths, ConfigPath(settings), true);
    deletion.BeginArchiving();
    const ArchiveRange range = deletion.Range();
    PendingArchive pending =
        ConvertLog(*host.platform, paths, settings, ComputeHeaderLayout(settings.columns),
                   PrepareIdentityTexts(), range.from, range.until);
    deletion.Commit(pending);
    return pending.result;
  }
  std::string Body() const {
    const std::string archive = host.dir.ReadFile("LOGS/" + stamp + ".LOG");
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line) at = archive.find("\r\n", at) + 2;
    return archive.substr(at);
  }
  std::string Hidden() const {
    std::string hidden;
    for (const std::string dir : {"", "LOGS"}) {
      std::string listing = host.dir.List(dir);
      std::size_t at = 0;
      while (at < listing.size()) {
        const auto end = std::min(listing.find(' ', at), listing.size());
        if (listing[at] == '.') hidden += listing.substr(at, end - at) + " ";
        at = end + 1;
      }
    }
    return hidden;
  }
  // A run stopped after it moved the log aside, to which a writer that had
  // opened it before the move then appended `late`.
  void StoppedAfterTheMove(const std::string& late) {
    ASSERT_EQ(::rename(host.dir.Host("TSTHOST.LOG").c_str(),
                       host.dir.Host(".TSTHOST.LOG.arkivate-old").c_str()),
              0);
    host.platform->AppendToFile(".TSTHOST.LOG.arkivate-old", late);
  }
  std::optional<JournalRecord> Journal() const {
    if (!host.dir.Exists(".TSTHOST.LOG.arkivate")) return std::nullopt;
    return ParseJournal(host.dir.ReadFile(".TSTHOST.LOG.arkivate"));
  }
};

// What the archive makes of kA, kB and kC.
const std::string kConvertedA = "DL1ABC-5   12/03/1997 10:15:> 10:47:\r\n";
const std::string kConvertedB = "DL2XYZ-1   12/03/1997 11:15:> 11:47:\r\n";
const std::string kConvertedC = "DL3QRP-7   12/03/1997 12:15:> 12:47:\r\n";

// The order the deletion makes durable: the journal describes the archive
// before the archive has its name, and the log goes only after it has one.
TEST(SourceDeletion, TheJournalNamesTheArchiveBeforeTheArchiveHasItsName) {
  Deletion d(kA + kB);
  bool looked = false;
  d.Convert([&] {
    looked = true;
    EXPECT_EQ(d.host.dir.List("LOGS"), "");
    const auto journal = d.Journal();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->phase, JournalRecord::Phase::kCommitting);
    EXPECT_EQ(journal->archivePath, d.paths.archivePath);
    EXPECT_EQ(journal->to, (kA + kB).size());
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(d.Body(), kConvertedA + kConvertedB);
  EXPECT_TRUE(d.host.dir.Exists("TSTHOST.LOG"));
}

// An archive that a run beside this one named first: the journal goes back,
// and nothing leaves the log.
TEST(SourceDeletion, ANameTakenMeanwhileLeavesTheLogAndTheJournalAsTheyWere) {
  Deletion d(kA);
  d.host.beforeArchiveNamed = [&] { d.host.dir.WriteFile("LOGS/19970314.LOG", "theirs"); };
  SourceDeletion deletion(*d.host.platform, d.paths, ConfigPath(d.settings), true);
  deletion.BeginArchiving();
  const ArchiveRange range = deletion.Range();
  PendingArchive pending =
      ConvertLog(*d.host.platform, d.paths, d.settings, ComputeHeaderLayout(d.settings.columns),
                 PrepareIdentityTexts(), range.from, range.until);
  EXPECT_EQ(deletion.Commit(pending), FinishResult::kNameTaken);
  deletion.Forget();
  deletion.Finish();
  EXPECT_EQ(d.host.dir.ReadFile("LOGS/19970314.LOG"), "theirs");
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  EXPECT_EQ(d.Hidden(), "");
}

TEST(DeleteSource, AQuietLogGoesAndLeavesNothingBehind) {
  Deletion d(kA + kB);
  d.Convert();
  EXPECT_TRUE(DeleteSource(*d.host.platform, d.files));
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Body(), kConvertedA + kConvertedB);
  EXPECT_EQ(d.Hidden(), "");
  EXPECT_EQ(d.host.err, "");
}

TEST(DeleteSource, ALogThatGrewIsKeptAndTheNextArchiveStartsWhereThisOneEnded) {
  Deletion d(kA);
  d.Convert();
  d.host.platform->AppendToFile("TSTHOST.LOG", kB);  // the terminal wrote meanwhile
  EXPECT_FALSE(DeleteSource(*d.host.platform, d.files));
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA + kB);
  EXPECT_NE(d.host.err.find("records were added to it while it was being archived; the next "
                            "archive starts where this one ended"),
            std::string::npos);
  ASSERT_TRUE(d.Journal());
  EXPECT_EQ(d.Journal()->phase, JournalRecord::Phase::kKept);

  d.host.platform->AppendToFile("TSTHOST.LOG", kC);
  d.NameFor("19970321");
  d.Convert();
  EXPECT_EQ(d.Body(), kConvertedB + kConvertedC);
  EXPECT_TRUE(DeleteSource(*d.host.platform, d.files));
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Hidden(), "");
}

// The host, with a terminal that finishes writing its record right after
// the log was first looked at.
class TerminalFinishing : public PosixPlatform {
 public:
  TerminalFinishing(HostOptions options, std::string rest)
      : PosixPlatform(std::move(options)), rest_(std::move(rest)) {}
  std::optional<FileIdentity> Examine(std::string_view path) override {
    auto found = PosixPlatform::Examine(path);
    if (!rest_.empty() && path.ends_with("TSTHOST.LOG")) {
      AppendToFile(path, rest_);
      rest_.clear();
    }
    return found;
  }

 private:
  std::string rest_;
};

TEST(UnarchivedRange, ARecordBeingWrittenGoesIntoTheNextArchiveWhole) {
  // Half a record at the end, and the rest of it coming: left for the next.
  Deletion d(kA + kB.substr(0, 8));
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  TerminalFinishing platform(options, kB.substr(8));
  EXPECT_EQ(UnarchivedRange(platform, d.files).until, kA.size());
  d.Convert();
  EXPECT_EQ(d.Body(), kConvertedA + kConvertedB);  // read again: at rest now

  // Half a record that comes after the log was looked at is not read.
  Deletion later(kA);
  const ArchiveRange range = UnarchivedRange(*later.host.platform, later.files);
  later.host.platform->AppendToFile("TSTHOST.LOG", kB.substr(0, 8));
  PendingArchive pending = ConvertLog(*later.host.platform, later.paths, later.settings,
                                      ComputeHeaderLayout(later.settings.columns),
                                      PrepareIdentityTexts(), range.from, range.until);
  NameArchive(pending);
  EXPECT_EQ(later.Body(), kConvertedA);

  // A last line at rest without a line end is archived as it is.
  Deletion rest(kA + "G4XYZ");
  EXPECT_EQ(UnarchivedRange(*rest.host.platform, rest.files).until, kA.size() + 5);
  rest.Convert();
  EXPECT_EQ(rest.Body(), kConvertedA + "G4XYZ> \r\n");
}

TEST(UnarchivedRange, ALineEndCutBetweenItsCrAndLfStartsNoNewLine) {
  Deletion d(kA.substr(0, kA.size() - 1));  // the LF still to come
  d.Convert();
  d.host.platform->AppendToFile("TSTHOST.LOG", "\n");
  // Nothing but that LF: the log holds nothing unarchived and may go.
  EXPECT_TRUE(DeleteSource(*d.host.platform, d.files));

  Deletion more(kA.substr(0, kA.size() - 1));
  more.Convert();
  more.host.platform->AppendToFile("TSTHOST.LOG", "\n" + kB);
  EXPECT_FALSE(DeleteSource(*more.host.platform, more.files));
  more.NameFor("19970321");
  more.Convert();
  EXPECT_EQ(more.Body(), kConvertedB);
}

TEST(DeleteSource, ALogAnotherProgramHasOpenIsKept) {
  Deletion d(kA);
  d.Convert();
  {
    auto terminal = d.host.platform->OpenForReading("TSTHOST.LOG");
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.files));
  }
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  EXPECT_NE(d.host.err.find("another program has it open"), std::string::npos);
  EXPECT_EQ(UnarchivedRange(*d.host.platform, d.files).from, kA.size());
  // Once it is let go, a later run finishes the deletion: nothing is new.
  EXPECT_TRUE(HasUnfinishedWork(*d.host.platform, d.files));
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Hidden(), "");
}

// The host, failing with an I/O error when the moved log is to be held
// alone again after letting waiting programs through.
class LeaseFailsAgain : public PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    class Failing : public testing::PassingHeldFile {
     public:
      using PassingHeldFile::PassingHeldFile;
      bool LetWaitersThrough() override { return false; }
      void RaiseHostError() override {
        Fail(kDeviceError, Place::kPosixLease, "cannot hold the moved log: Input/output error");
      }
    };
    auto held = PosixPlatform::HoldFile(path);
    return held ? std::make_unique<Failing>(std::move(held)) : nullptr;
  }
};

TEST(DeleteSource, AHostThatCannotHoldTheMovedLogAgainFailsWithItsOwnError) {
  Deletion d(kA);
  d.Convert();
  std::string err;
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  options.writeErr = [&err](std::string_view line) { err += std::string(line) + "\n"; };
  LeaseFailsAgain platform(options);
  try {
    DeleteSource(platform, d.files);
    ADD_FAILURE() << "no failure; diagnostics: " << err;
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kDeviceError);
    EXPECT_NE(std::string(failure.what()).find("Input/output error"), std::string::npos);
  }
  EXPECT_EQ(err, "");  // not taken for a program that has it open
  // Moved aside, whole; the next run finishes the deletion.
  EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kA);
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Hidden(), "");
}

TEST(DeleteSource, AReadOnlyLogIsKeptAndTheRunFails) {
  Deletion d(kA);
  ASSERT_EQ(::chmod(d.host.dir.Host("TSTHOST.LOG").c_str(), 0444), 0);
  d.Convert();
  try {
    DeleteSource(*d.host.platform, d.files);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kAccessDenied);
    EXPECT_NE(std::string(failure.what()).find("it is read-only; it is kept"), std::string::npos);
  }
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  EXPECT_EQ(UnarchivedRange(*d.host.platform, d.files).from, kA.size());
  // Later runs keep it quietly.
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
  EXPECT_TRUE(d.host.dir.Exists("TSTHOST.LOG"));
}

TEST(DeleteSource, ALinkedLogGoesOnlyWhenItLiesBesideTheLink) {
  {
    Deletion d("");
    d.host.dir.WriteFile("terminal.log", kA);
    ::unlink(d.host.dir.Host("TSTHOST.LOG").c_str());
    ASSERT_EQ(::symlink("terminal.log", d.host.dir.Host("TSTHOST.LOG").c_str()), 0);
    d.Convert();
    EXPECT_TRUE(DeleteSource(*d.host.platform, d.files));
    EXPECT_FALSE(d.host.dir.Exists("terminal.log"));
    struct stat st;
    EXPECT_EQ(::lstat(d.host.dir.Host("TSTHOST.LOG").c_str(), &st), 0) << "the link stays";
    EXPECT_EQ(d.Hidden(), "");
  }
  {
    Deletion d("");
    d.host.dir.MakeDirectory("elsewhere");
    d.host.dir.WriteFile("elsewhere/terminal.log", kA);
    ::unlink(d.host.dir.Host("TSTHOST.LOG").c_str());
    ASSERT_EQ(::symlink("elsewhere/terminal.log", d.host.dir.Host("TSTHOST.LOG").c_str()), 0);
    d.Convert();
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.files));
    EXPECT_EQ(d.host.dir.ReadFile("elsewhere/terminal.log"), kA);
    EXPECT_NE(d.host.err.find("a link to a file in another directory"), std::string::npos);
    d.host.platform->AppendToFile("elsewhere/terminal.log", kB);
    d.NameFor("19970321");
    d.Convert();
    EXPECT_EQ(d.Body(), kConvertedB);
  }
}

// The host, with a program that opened the log before it was moved and
// keeps it open.
class KeptOpenAfterTheMove : public PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    return std::make_unique<StillOpen>(PosixPlatform::HoldFile(path));
  }

 private:
  class StillOpen : public testing::PassingHeldFile {
   public:
    using PassingHeldFile::PassingHeldFile;
    void Remove() override { ADD_FAILURE() << "removed while a program still writes to it"; }
    bool LetWaitersThrough() override { return false; }
  };
};

TEST(DeleteSource, AMovedLogThatAProgramKeepsOpenWaitsForTheNextRun) {
  Deletion d(kA);
  d.Convert();
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  options.writeErr = [&d](std::string_view line) { d.host.err.append(std::string(line) + "\n"); };
  KeptOpenAfterTheMove platform(options);
  EXPECT_FALSE(DeleteSource(platform, d.files));
  EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kA);
  EXPECT_NE(d.host.err.find("still has it open; the next run finishes the deletion"),
            std::string::npos)
      << d.host.err;
  // Let go since: the next run finishes the deletion.
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Hidden(), "");
}

TEST(FinishEarlierRun, AnArchiveThatNeverGotItsNameIsUndone) {
  Deletion d(kA);
  d.Convert();
  d.host.platform->AppendToFile("TSTHOST.LOG", kB);
  DeleteSource(*d.host.platform, d.files);  // kept: archived up to kA
  d.host.platform->AppendToFile("TSTHOST.LOG", kC);
  d.NameFor("19970321");
  // Stopped between the journal and the name: the archive went with the run.
  try {
    d.Convert([] { Fail(kDeviceError, Place::kPosixWrite, "killed"); });
  } catch (const Failure&) {
  }
  EXPECT_EQ(d.host.dir.List("LOGS"), "19970314.LOG");
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
  EXPECT_EQ(UnarchivedRange(*d.host.platform, d.files).from, kA.size());
  d.Convert();
  EXPECT_EQ(d.Body(), kConvertedB + kConvertedC);

  Deletion fresh(kA);
  try {
    fresh.Convert([] { Fail(kDeviceError, Place::kPosixWrite, "killed"); });
  } catch (const Failure&) {
  }
  EXPECT_TRUE(FinishEarlierRun(*fresh.host.platform, fresh.files, true).finished);
  EXPECT_EQ(fresh.Hidden(), "");
  EXPECT_EQ(fresh.host.dir.ReadFile("TSTHOST.LOG"), kA);
}

TEST(FinishEarlierRun, ADeletionThatFailedIsMadeByTheNextRun) {
  for (const bool deleteSource : {true, false}) {
    Deletion d(kA);
    d.Convert();  // named, then the run stopped before the deletion
    EXPECT_TRUE(HasUnfinishedWork(*d.host.platform, d.files));
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, deleteSource).finished);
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
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kC + kB);
  EXPECT_EQ(d.Hidden(), "");
}

// The range is counted only once an earlier run's work is finished, even
// when nothing asked for that first.
TEST(SourceDeletion, TheRangeFinishesAnEarlierRunsWorkBeforeItCounts) {
  Deletion d(kA);
  d.Convert();
  d.StoppedAfterTheMove(kB);
  d.host.platform->AppendToFile("TSTHOST.LOG", kC);
  SourceDeletion deletion(*d.host.platform, d.paths, ConfigPath(d.settings), true);
  const ArchiveRange range = deletion.Range();
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kC + kB);
  EXPECT_EQ(range.from, 0u);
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
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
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
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.files));
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB);
    EXPECT_EQ(d.Hidden(), "");
  }
  {
    Deletion d(kA);
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate", "arkivate journal 1\nphase kept\n");
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
    EXPECT_EQ(d.Hidden(), "");
    EXPECT_NE(d.host.err.find("it is damaged"), std::string::npos);
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  }
}

// What stands under the log's name now was never archived: another file
// that looks like it from the outside (the same size and last bytes; only
// the inode tells), or the log itself rewritten in place.
TEST(DeleteSource, ALogReplacedOrRewrittenMeanwhileIsKept) {
  ASSERT_GE(kB.size(), kTailLength);
  const struct {
    const char* what;
    bool inPlace;
    std::string now;
  } rows[] = {
      {"replaced by a file of the same size and last bytes", false, kC + kB},
      {"rewritten in place with other last bytes", true, kB + kA},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(row.now.size(), (kA + kB).size()) << row.what;
    for (const bool laterRun : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (laterRun ? ", finished by a later run" : ""));
      Deletion d(kA + kB);
      d.Convert();
      if (row.inPlace) {
        d.host.dir.WriteFile("TSTHOST.LOG", row.now);
      } else {
        d.host.dir.WriteFile("NEW", row.now);
        ASSERT_EQ(::rename(d.host.dir.Host("NEW").c_str(), d.host.dir.Host("TSTHOST.LOG").c_str()),
                  0);
      }
      if (laterRun) {
        EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
      } else {
        EXPECT_FALSE(DeleteSource(*d.host.platform, d.files));
      }
      EXPECT_TRUE(d.host.dir.Exists("TSTHOST.LOG"));
      if (!d.host.dir.Exists("TSTHOST.LOG")) continue;
      EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), row.now);
      EXPECT_EQ(d.Hidden(), "");
      // Nothing of it counts as archived: the next archive holds all of it.
      EXPECT_EQ(UnarchivedRange(*d.host.platform, d.files).from, 0u);
    }
  }
}

// The host, stopped (as a kill would stop it) right after its first append.
class StoppedAfterAnAppend : public PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  void AppendToFile(std::string_view path, std::string_view bytes) override {
    PosixPlatform::AppendToFile(path, bytes);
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
  EXPECT_THROW(FinishEarlierRun(stopped, d.files, true), Failure);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB);
  // The journal noted the piece before it was appended.
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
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
  void MoveTo(std::string_view) override { ADD_FAILURE() << "moved again"; }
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

class LateWriterHost : public PosixPlatform {
 public:
  LateWriterHost(HostOptions options, std::string asideHostPath, std::string late)
      : PosixPlatform(std::move(options)),
        aside_(std::move(asideHostPath)),
        late_(std::move(late)) {}
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    if (path.ends_with(".arkivate-old"))
      return std::make_unique<HeldWithALateWriter>(aside_, late_);
    return PosixPlatform::HoldFile(path);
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
  EXPECT_TRUE(FinishEarlierRun(platform, d.files, true).finished);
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
       [&](Deletion& d) { ASSERT_EQ(::chown(journal(d).c_str(), 54321, 54321), 0); }, true},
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
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished) << row.what;
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA) << row.what;
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.files)) << row.what;
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA) << row.what;
    // One line, naming it; it is out of the way.
    EXPECT_EQ(std::count(d.host.err.begin(), d.host.err.end(), '\n'), 1) << row.what << d.host.err;
    EXPECT_NE(d.host.err.find("removed " + d.files.journal + ": "), std::string::npos)
        << row.what << d.host.err;
    EXPECT_FALSE(d.host.dir.Exists(".TSTHOST.LOG.arkivate")) << row.what;
    if (d.host.dir.Exists("elsewhere/j")) {
      EXPECT_TRUE(ParseJournal(d.host.dir.ReadFile("elsewhere/j"))) << "the link's target stays";
    }
  }
}

TEST(JournalProblem, ValuesNoRunWritesAreProblems) {
  Deletion d(kA);
  d.Convert();
  const JournalRecord good = *d.Journal();
  EXPECT_EQ(JournalProblem(good, d.files), std::nullopt);
  struct Row {
    const char* what;
    std::function<void(JournalRecord&)> change;
  };
  const std::vector<Row> rows = {
      {"a tail longer than the range", [](JournalRecord& r) { r.tail += "x"; }},
      {"a tail shorter than 64 bytes of a longer log",
       [](JournalRecord& r) { r.tail.erase(0, 1); }},
      {"join-to below join-from",
       [](JournalRecord& r) {
         r.joinFrom = r.to + 10;
         r.joinTo = r.to + 5;
       }},
      {"a piece larger than any written",
       [](JournalRecord& r) {
         r.joinFrom = r.to;
         r.joinTo = r.to + (2u << 20);
       }},
      {"a piece before the archived end",
       [](JournalRecord& r) {
         r.joinFrom = r.to - 1;
         r.joinTo = r.to + 1;
       }},
      {"joined past the piece",
       [](JournalRecord& r) {
         r.joinFrom = r.to;
         r.joinTo = r.to + 5;
         r.joined = r.to + 3;
       }},
      {"a join start without a piece", [](JournalRecord& r) { r.joinFrom = r.to; }},
      {"an archive on another drive", [](JournalRecord& r) { r.archivePath = "D:\\X.LOG"; }},
      {"the log itself as the archive", [&](JournalRecord& r) { r.archivePath = d.files.log; }},
      {"a hidden name in the save directory",
       [&](JournalRecord& r) { r.archivePath = d.files.saveTemporary; }},
      {"an empty archive", [](JournalRecord& r) { r.archiveSize = 0; }},
  };
  for (const Row& row : rows) {
    JournalRecord r = good;
    row.change(r);
    EXPECT_NE(JournalProblem(r, d.files), std::nullopt) << row.what;
  }
  // The save directory in other letter case is the same directory.
  JournalRecord other = good;
  for (char& c : other.archivePath) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(JournalProblem(other, d.files), std::nullopt);
}

TEST(FinishEarlierRun, AMovedAsideLogThatNoJournalDescribesIsLeftWhereItIs) {
  const auto lines = [](const std::string& err) {
    return std::count(err.begin(), err.end(), '\n');
  };
  {
    // A stray one, and no journal at all.
    Deletion d(kA);
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate-old", kB.substr(0, 20));
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
    EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kB.substr(0, 20));
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
    EXPECT_EQ(lines(d.host.err), 1) << d.host.err;
    EXPECT_NE(d.host.err.find("left " + d.files.aside + " where it is"), std::string::npos);
  }
  {
    // Beside a journal of the log, another file with the same bytes: the
    // log stays, and so does the stranger.
    Deletion d(kA);
    d.Convert();
    d.host.dir.WriteFile(".TSTHOST.LOG.arkivate-old", kA + kB);
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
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
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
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
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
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
      EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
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
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.files));
  }
  d.host.err.clear();
  const EarlierRun run = FinishEarlierRun(*d.host.platform, d.files, true);
  EXPECT_TRUE(run.deletedKeptLog);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_NE(d.host.err.find("deleted " + d.files.log), std::string::npos) << d.host.err;
  EXPECT_NE(d.host.err.find(d.paths.archivePath), std::string::npos) << d.host.err;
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
         DeleteSource(*d.host.platform, d.files);
       },
       kA + kB, true},
  };
  for (const Row& row : rows) {
    const int number = static_cast<int>(row.state);
    SCOPED_TRACE("state " + std::to_string(number));
    Deletion d(kA);
    row.leave(d);
    EXPECT_EQ(StateOf(*d.host.platform, d.files), row.state);
    EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.files, true).finished);
    RemoveLeftoverArchive(*d.host.platform, d.files);
    if (row.log.empty()) {
      EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
    } else {
      EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), row.log);
    }
    EXPECT_EQ(d.Hidden(), row.hiddenLeft ? ".TSTHOST.LOG.arkivate " : "");
    // Finished: nothing left for a later run but a kept log's journal.
    EXPECT_EQ(StateOf(*d.host.platform, d.files),
              row.hiddenLeft ? DeletionState::kKept : DeletionState::kNothing);
  }
}

TEST(DeleteSource, AWildcardInTheLogNameDeletesNothingElse) {
  Deletion d(kA);
  d.host.dir.WriteFile("OTHER.LOG", kB);
  d.settings.logName = "*.LOG";
  d.NameFor("19970314");
  EXPECT_FALSE(DeleteSource(*d.host.platform, d.files));
  EXPECT_EQ(d.host.dir.List(), "ARKIVATE.CFG LOGS OTHER.LOG TSTHOST.LOG");
}

}  // namespace
}  // namespace arkivate
