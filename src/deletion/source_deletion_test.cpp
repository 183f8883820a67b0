#include "deletion/source_deletion.h"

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
    // The archive's line goes into the list from this digest, should the
    // run stop once the archive has its name.
    EXPECT_EQ(journal->digest.size(), 64u);
    EXPECT_EQ(journal->archivePath, d.paths.archivePath);
    EXPECT_EQ(journal->to, (kA + kB).size());
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(d.Body(), kConvertedA + kConvertedB);
  EXPECT_TRUE(d.host.dir.Exists("TSTHOST.LOG"));
}

// An archive that a run beside this one named first: Commit itself puts the
// journal back, and nothing leaves the log.
TEST(SourceDeletion, ANameTakenMeanwhileLeavesTheLogAndTheJournalAsTheyWere) {
  Deletion d(kA);
  d.host.beforeArchiveNamed = [&] { d.host.dir.WriteFile("LOGS/19970314.LOG", "theirs"); };
  SourceDeletion deletion(*d.host.platform, d.paths, ConfigPath(d.settings), true);
  PendingArchive pending = d.ConvertUnnamed(deletion);
  EXPECT_EQ(deletion.Commit(pending), FinishResult::kNameTaken);
  EXPECT_EQ(d.Hidden(), "");
  deletion.Finish();
  EXPECT_EQ(d.host.dir.ReadFile("LOGS/19970314.LOG"), "theirs");
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  EXPECT_EQ(d.Hidden(), "");
}

TEST(DeleteSource, AQuietLogGoesAndLeavesNothingBehind) {
  Deletion d(kA + kB);
  d.Convert();
  EXPECT_TRUE(DeleteSource(*d.host.platform, d.InUse()));
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Body(), kConvertedA + kConvertedB);
  EXPECT_EQ(d.Hidden(), "");
  EXPECT_EQ(d.host.err, "");
}

TEST(DeleteSource, ALogThatGrewIsKeptAndTheNextArchiveStartsWhereThisOneEnded) {
  Deletion d(kA);
  d.Convert();
  d.host.platform->AppendToFile("TSTHOST.LOG", kB);  // the terminal wrote meanwhile
  EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));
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
  EXPECT_TRUE(DeleteSource(*d.host.platform, d.InUse()));
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Hidden(), "");
}

// The host, with a terminal that finishes writing its record right after
// the log was first looked at.
class TerminalFinishing : public testing::OverPosixHost {
 public:
  TerminalFinishing(HostOptions options, std::string rest)
      : OverPosixHost(std::move(options)), rest_(std::move(rest)) {}
  std::optional<FileIdentity> Examine(std::string_view path) override {
    auto found = OverPosixHost::Examine(path);
    if (!rest_.empty() && path.ends_with("TSTHOST.LOG")) {
      AppendToFile(path, rest_);
      rest_.clear();
    }
    return found;
  }

 private:
  std::string rest_;
};

// A kept log's next archive starts where the last one ended only while the
// log is still the file its journal describes: one replaced by another file
// that ends in the same bytes, or rewritten in place, is archived whole.
TEST(UnarchivedRange, ALogReplacedSinceItWasKeptIsArchivedFromItsStart) {
  ASSERT_GE(kB.size(), kTailLength);
  const struct {
    const char* what;
    bool inPlace;
  } rows[] = {{"replaced by another file of the same bytes", false},
              {"rewritten in place with other bytes before where it was read to", true}};
  for (const auto& row : rows) {
    Deletion d(kA);
    d.Convert();
    d.host.platform->AppendToFile("TSTHOST.LOG", kB);  // grew: kept, the next starts at kA
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse())) << row.what;
    ASSERT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, kA.size()) << row.what;
    if (row.inPlace) {
      d.host.dir.WriteFile("TSTHOST.LOG", kC + kB);
    } else {
      d.host.dir.WriteFile("NEW", kA + kB);
      ASSERT_EQ(::rename(d.host.dir.Host("NEW").c_str(), d.host.dir.Host("TSTHOST.LOG").c_str()),
                0);
    }
    EXPECT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, 0u) << row.what;
  }
}

TEST(UnarchivedRange, ARecordBeingWrittenGoesIntoTheNextArchiveWhole) {
  // Half a record at the end, and the rest of it coming: left for the next.
  Deletion d(kA + kB.substr(0, 8));
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  TerminalFinishing platform(options, kB.substr(8));
  EXPECT_EQ(UnarchivedRange(platform, NamesInUse(platform, d.files)).until, kA.size());
  d.Convert();
  EXPECT_EQ(d.Body(), kConvertedA + kConvertedB);  // read again: at rest now

  // Half a record that comes after the log was looked at is not read.
  Deletion later(kA);
  const ArchiveRange range = UnarchivedRange(*later.host.platform, later.InUse());
  later.host.platform->AppendToFile("TSTHOST.LOG", kB.substr(0, 8));
  PendingArchive pending = ConvertLog(*later.host.platform, later.paths, later.settings,
                                      ComputeHeaderLayout(later.settings.columns),
                                      PrepareIdentityTexts(), range.from, range.until);
  NameArchive(pending);
  EXPECT_EQ(later.Body(), kConvertedA);

  // A last line at rest without a line end is archived as it is.
  Deletion rest(kA + "G4XYZ");
  EXPECT_EQ(UnarchivedRange(*rest.host.platform, rest.InUse()).until, kA.size() + 5);
  rest.Convert();
  EXPECT_EQ(rest.Body(), kConvertedA + "G4XYZ> \r\n");
}

TEST(UnarchivedRange, ALineEndCutBetweenItsCrAndLfStartsNoNewLine) {
  Deletion d(kA.substr(0, kA.size() - 1));  // the LF still to come
  d.Convert();
  d.host.platform->AppendToFile("TSTHOST.LOG", "\n");
  // Nothing but that LF: the log holds nothing unarchived and may go.
  EXPECT_TRUE(DeleteSource(*d.host.platform, d.InUse()));

  Deletion more(kA.substr(0, kA.size() - 1));
  more.Convert();
  more.host.platform->AppendToFile("TSTHOST.LOG", "\n" + kB);
  EXPECT_FALSE(DeleteSource(*more.host.platform, more.InUse()));
  more.NameFor("19970321");
  more.Convert();
  EXPECT_EQ(more.Body(), kConvertedB);
}

TEST(DeleteSource, ALogAnotherProgramHasOpenIsKept) {
  Deletion d(kA);
  d.Convert();
  {
    auto terminal = d.host.platform->OpenForReading("TSTHOST.LOG");
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));
  }
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  EXPECT_NE(d.host.err.find("another program has it open"), std::string::npos);
  EXPECT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, kA.size());
  // Once it is let go, a later run finishes the deletion: nothing is new.
  EXPECT_TRUE(HasUnfinishedWork(*d.host.platform, d.files));
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Hidden(), "");
}

// The host, failing with an I/O error when the moved log is to be held
// alone again after letting waiting programs through.
class LeaseFailsAgain : public testing::OverPosixHost {
 public:
  using OverPosixHost::OverPosixHost;
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    class Failing : public testing::PassingHeldFile {
     public:
      using PassingHeldFile::PassingHeldFile;
      bool LetWaitersThrough() override { return false; }
      void RaiseHostError() override {
        Fail(kDeviceError, Place::kPosixLease, "cannot hold the moved log: Input/output error");
      }
    };
    auto held = OverPosixHost::HoldFile(path);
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
    DeleteSource(platform, NamesInUse(platform, d.files));
    ADD_FAILURE() << "no failure; diagnostics: " << err;
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kDeviceError);
    EXPECT_NE(std::string(failure.what()).find("Input/output error"), std::string::npos);
  }
  EXPECT_EQ(err, "");  // not taken for a program that has it open
  // Moved aside, whole; the next run finishes the deletion.
  EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kA);
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  EXPECT_EQ(d.Hidden(), "");
}

TEST(DeleteSource, AReadOnlyLogIsKeptAndTheRunFails) {
  Deletion d(kA);
  ASSERT_EQ(::chmod(d.host.dir.Host("TSTHOST.LOG").c_str(), 0444), 0);
  d.Convert();
  try {
    DeleteSource(*d.host.platform, d.InUse());
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kAccessDenied);
    EXPECT_NE(std::string(failure.what()).find("it is read-only; it is kept"), std::string::npos);
  }
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
  EXPECT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, kA.size());
  // Later runs keep it quietly.
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_TRUE(d.host.dir.Exists("TSTHOST.LOG"));
}

TEST(DeleteSource, ALinkedLogGoesOnlyWhenItLiesBesideTheLink) {
  {
    Deletion d("");
    d.host.dir.WriteFile("terminal.log", kA);
    ::unlink(d.host.dir.Host("TSTHOST.LOG").c_str());
    ASSERT_EQ(::symlink("terminal.log", d.host.dir.Host("TSTHOST.LOG").c_str()), 0);
    d.Convert();
    EXPECT_TRUE(DeleteSource(*d.host.platform, d.InUse()));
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
    EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));
    EXPECT_EQ(d.host.dir.ReadFile("elsewhere/terminal.log"), kA);
    EXPECT_NE(d.host.err.find("a link to a file in another directory"), std::string::npos);
    d.host.platform->AppendToFile("elsewhere/terminal.log", kB);
    d.NameFor("19970321");
    d.Convert();
    EXPECT_EQ(d.Body(), kConvertedB);
  }
}

TEST(DeleteSource, AMovedLogThatAProgramKeepsOpenWaitsForTheNextRun) {
  Deletion d(kA);
  d.Convert();
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  options.writeErr = [&d](std::string_view line) { d.host.err.append(std::string(line) + "\n"); };
  KeptOpenAfterTheMove platform(options);
  EXPECT_FALSE(DeleteSource(platform, NamesInUse(platform, d.files)));
  EXPECT_EQ(d.host.dir.ReadFile(".TSTHOST.LOG.arkivate-old"), kA);
  EXPECT_NE(d.host.err.find("still has it open; the next run finishes the deletion"),
            std::string::npos)
      << d.host.err;
  // Let go since: the next run finishes the deletion.
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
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
        EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
      } else {
        EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));
      }
      EXPECT_TRUE(d.host.dir.Exists("TSTHOST.LOG"));
      if (!d.host.dir.Exists("TSTHOST.LOG")) continue;
      EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), row.now);
      EXPECT_EQ(d.Hidden(), "");
      // Nothing of it counts as archived: the next archive holds all of it.
      EXPECT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, 0u);
    }
  }
}

// The host, on which a writer that saves through a rename puts a new log
// under the name just before the log is held, or once it has been held and
// before it is moved aside.
class ReplacedByRename : public testing::OverPosixHost {
 public:
  enum When { kBeforeItIsHeld, kBeforeItIsMoved };
  ReplacedByRename(HostOptions options, TempDir& dir, std::string now, When when)
      : OverPosixHost(std::move(options)), dir_(dir), now_(std::move(now)), when_(when) {}
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    class Replaced : public testing::PassingHeldFile {
     public:
      Replaced(std::unique_ptr<HeldFile> held, ReplacedByRename& host)
          : PassingHeldFile(std::move(held)), host_(host) {}
      bool MoveTo(std::string_view path) override {
        if (host_.when_ == kBeforeItIsMoved) host_.Replace();
        return PassingHeldFile::MoveTo(path);
      }
      ReplacedByRename& host_;
    };
    if (when_ == kBeforeItIsHeld) Replace();
    auto held = OverPosixHost::HoldFile(path);
    return held ? std::make_unique<Replaced>(std::move(held), *this) : nullptr;
  }

 private:
  void Replace() {
    if (replaced_) return;
    replaced_ = true;
    dir_.WriteFile("NEW", now_);
    EXPECT_EQ(::rename(dir_.Host("NEW").c_str(), dir_.Host("TSTHOST.LOG").c_str()), 0);
  }
  TempDir& dir_;
  std::string now_;
  When when_;
  bool replaced_ = false;
};

// Only the file checked and held moves aside: a new log put under the name
// after the log was looked at stays the live log, whole, and is archived
// later (of the same size and last bytes as the archived log, too).
TEST(DeleteSource, ALogReplacedByARenameAsItIsHeldKeepsTheNewOneWhole) {
  ASSERT_GE(kB.size(), kTailLength);
  for (const auto when : {ReplacedByRename::kBeforeItIsHeld, ReplacedByRename::kBeforeItIsMoved}) {
    SCOPED_TRACE(when == ReplacedByRename::kBeforeItIsHeld ? "before it is held"
                                                           : "before it is moved");
    Deletion d(kA + kB);
    d.Convert();
    std::string err;
    HostOptions options;
    options.workingDirectory = d.host.dir.path();
    options.writeErr = [&err](std::string_view line) { err += std::string(line) + "\n"; };
    ReplacedByRename platform(options, d.host.dir, kC + kB, when);
    EXPECT_FALSE(DeleteSource(platform, NamesInUse(platform, d.files)));
    EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kC + kB);
    EXPECT_EQ(d.Hidden(), "");
    EXPECT_NE(err.find("it was replaced while it was being archived"), std::string::npos) << err;
    EXPECT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, 0u);
  }
}

TEST(DeleteSource, AWildcardInTheLogNameDeletesNothingElse) {
  Deletion d(kA);
  d.host.dir.WriteFile("OTHER.LOG", kB);
  d.settings.logName = "*.LOG";
  d.NameFor("19970314");
  EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));
  EXPECT_EQ(d.host.dir.List(), "ARKIVATE.CFG LOGS OTHER.LOG TSTHOST.LOG");
}
}  // namespace
}  // namespace arkivate
