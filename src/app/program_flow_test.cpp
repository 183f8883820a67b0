#include "app/program_flow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "failure/failure.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

enum class Deletions { kSucceed, kFail };

// The host platform with writes that fail once `budget` bytes have gone to
// files, and deletions that fail, as a full or read-only disk would.
class FaultyPlatform : public testing::OverPosixHost {
 public:
  FaultyPlatform(HostOptions options, std::size_t budget, Deletions deletions)
      : OverPosixHost(std::move(options)), budget_(budget), deletions_(deletions) {}

  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override {
    return Limit(OverPosixHost::CreateArchive(path));
  }
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    if (deletions_ == Deletions::kFail)
      Fail(kAccessDenied, Place::kPosixLease,
           "cannot delete " + std::string(path) + ": Permission denied");
    return OverPosixHost::HoldFile(path);
  }

 private:
  class LimitedFile : public OutputFile {
   public:
    // Refers to the platform's own budget_, so the platform must outlive the file.
    LimitedFile(std::unique_ptr<OutputFile> file, std::size_t& budget)
        : file_(std::move(file)), budget_(budget) {}
    void Write(std::string_view bytes) override {
      // A write that just fits succeeds; a larger one first stores the part that fits. With 10
      // bytes left, a 12-byte write stores 10, sets the budget to 0 and throws.
      if (bytes.size() > budget_) {
        file_->Write(bytes.substr(0, budget_));
        budget_ = 0;
        Fail(kDiskFull, Place::kPosixWrite, "cannot write: No space left on device");
      }
      budget_ -= bytes.size();
      file_->Write(bytes);
    }
    FinishResult Finish() override { return file_->Finish(); }

   private:
    std::unique_ptr<OutputFile> file_;
    std::size_t& budget_;
  };

  std::unique_ptr<OutputFile> Limit(std::unique_ptr<OutputFile> file) {
    return std::make_unique<LimitedFile>(std::move(file), budget_);
  }

  std::size_t budget_;
  Deletions deletions_;
};

struct FaultyRun {
  testing::TestHost host;
  // Not one of the exit statuses, so it cannot pass for the result of a run.
  int status = -1;

  FaultyRun(std::string_view config, std::string_view log, std::size_t budget,
            Deletions deletions = Deletions::kSucceed)
      : host("03-08-1997") {
    if (!config.empty()) host.dir.WriteFile("ARKIVATE.CFG", config);
    host.dir.WriteFile("TSTHOST.LOG", log);
    host.dir.MakeDirectory("LOGS");
    HostOptions options;
    options.today = "03-08-1997";
    options.workingDirectory = host.dir.path();
    options.writeOut = [this](std::string_view bytes) { host.out.append(bytes); };
    options.writeErr = [this](std::string_view line) { host.err.append(std::string(line) + "\n"); };
    FaultyPlatform platform(std::move(options), budget, deletions);
    status = RunProgram(platform);
  }
};

// One record laid out for the built-in columns: callsign at 1, date at 23, start time at 34, end
// time at 56.
const std::string kLog = "DL1ABC-5   via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n";

// KILL=YES gives the last check its weight: the log may be deleted only after a finished
// conversion, so here it must still be whole.
TEST(RunProgram, AFullDiskDuringConversionLeavesNoArchive) {
  for (std::size_t budget : {0, 10, 150, 160}) {
    FaultyRun run("ALL\r\nKILL=YES\r\n", kLog, budget);
    EXPECT_EQ(run.status, kExitConversionFailed) << budget;
    EXPECT_NE(run.host.out.find(" ** Error - Source LOG File Not Found! **\n\n"),
              std::string::npos);
    EXPECT_EQ(run.host.err, "arkivate: cannot write: No space left on device\n");
    EXPECT_EQ(run.host.dir.List("LOGS"), "") << budget;
    EXPECT_EQ(run.host.dir.ReadFile("TSTHOST.LOG"), kLog);
  }
}

TEST(RunProgram, AFailedDeletionComesAfterTheSuccessReport) {
  FaultyRun run("ALL\r\nKILL=YES\r\n", kLog, 1 << 20, Deletions::kFail);
  EXPECT_EQ(run.status, kExitConversionFailed);
  const auto success = run.host.out.find(" has converted");
  const auto failure = run.host.out.find(" ** Error - Source LOG File Not Found! **");
  ASSERT_NE(success, std::string::npos);
  EXPECT_GT(failure, success);
  EXPECT_EQ(run.host.dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");
  EXPECT_TRUE(run.host.dir.Exists("TSTHOST.LOG"));
}

// The host, stopped (as a kill would stop it) when it removes the log it
// moved aside.
class StoppedBeforeTheRemoval : public testing::OverPosixHost {
 public:
  using OverPosixHost::OverPosixHost;
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    return std::make_unique<Stopping>(OverPosixHost::HoldFile(path));
  }

 private:
  class Stopping : public testing::PassingHeldFile {
   public:
    using PassingHeldFile::PassingHeldFile;
    // Thrown as a Failure, so RunProgram catches it and returns 1, with the moved log still in
    // place.
    void Remove() override { Fail(kDeviceError, Place::kPosixDelete, "killed"); }
  };
};

// The callbacks keep a reference to host, so it must outlive the platform made from these options.
HostOptions OptionsFor(testing::TestHost& host, std::string today) {
  HostOptions options;
  options.today = std::move(today);
  options.workingDirectory = host.dir.path();
  options.writeOut = [&host](std::string_view bytes) { host.out.append(bytes); };
  options.writeErr = [&host](std::string_view line) { host.err.append(std::string(line) + "\n"); };
  return options;
}

// What a stopped run left is finished on the next run, even on a day that
// archives nothing: the log it moved aside does not wait hidden for weeks.
TEST(RunProgram, AnEarlierRunsWorkIsFinishedOnADayThatArchivesNothing) {
  testing::TestHost host("03-08-1997");
  host.dir.WriteFile("ARKIVATE.CFG", "DAYS=08\r\nKILL=YES\r\n");
  host.dir.WriteFile("TSTHOST.LOG", kLog);
  host.dir.MakeDirectory("LOGS");
  {
    StoppedBeforeTheRemoval stopped(OptionsFor(host, "03-08-1997"));
    EXPECT_EQ(RunProgram(stopped), kExitConversionFailed);
  }
  ASSERT_EQ(host.dir.List(), ".TSTHOST.LOG.arkivate .TSTHOST.LOG.arkivate-old ARKIVATE.CFG LOGS");
  // A writer that had it open before the move added a record.
  const std::string late = "G4XYZ      via GB7ABC 08/03/1997 09:30:55 to GB7ABC    09:35:41\r\n";
  host.platform->AppendToFile(".TSTHOST.LOG.arkivate-old", late);

  host.out.clear();
  PosixPlatform nextDay(OptionsFor(host, "03-09-1997"));
  EXPECT_EQ(RunProgram(nextDay), kExitOk);
  EXPECT_NE(host.out.find(" ** Process Aborted - Today Not in Selection List **"),
            std::string::npos);
  EXPECT_EQ(host.dir.List(), "ARKIVATE.CFG LOGS TSTHOST.LOG");
  EXPECT_EQ(host.dir.ReadFile("TSTHOST.LOG"), late);
  EXPECT_EQ(host.dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");
}

// Another run (where runs cannot take turns) named its archive of the day
// while this one was writing its own: this day is converted already, and
// the journal this run wrote for its archive goes back with it.
TEST(RunProgram, AnArchiveNamedBesideThisRunLeavesTheLogAndNoJournal) {
  testing::TestHost host("03-08-1997");
  host.dir.WriteFile("ARKIVATE.CFG", "DAYS=08\r\nKILL=YES\r\n");
  host.dir.WriteFile("TSTHOST.LOG", kLog);
  host.dir.MakeDirectory("LOGS");
  host.beforeArchiveNamed = [&host] { host.dir.WriteFile("LOGS/19970307.LOG", "theirs"); };
  EXPECT_EQ(RunProgram(*host.platform), kExitOk);
  EXPECT_NE(host.out.find("Previously Converted"), std::string::npos);
  EXPECT_EQ(host.dir.List(), "ARKIVATE.CFG LOGS TSTHOST.LOG");
  EXPECT_EQ(host.dir.ReadFile("TSTHOST.LOG"), kLog);
  EXPECT_EQ(host.dir.ReadFile("LOGS/19970307.LOG"), "theirs");
  EXPECT_EQ(host.err, "");
}

// The host, with the log cut short under every positional read of it: the
// file ends before the size it had when it was opened.
class LogCutShort : public testing::OverPosixHost {
 public:
  using OverPosixHost::OverPosixHost;
  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override {
    auto file = OverPosixHost::OpenForReading(path);
    if (!path.ends_with("TSTHOST.LOG")) return file;
    return std::make_unique<CutFile>(std::move(file));
  }

 private:
  class CutFile : public InputFile {
   public:
    explicit CutFile(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
      return file_->Read(buffer, capacity);
    }
    void Seek(std::uint64_t offset) override { file_->Seek(offset); }
    FileIdentity Identity() override { return file_->Identity(); }
    std::size_t ReadAt(std::uint64_t, char*, std::size_t) override { return 0; }

   private:
    std::unique_ptr<InputFile> file_;
  };
};

// A kept log cut short while its new records are read is a failure of the
// day, never "nothing new": the records it had are not archived.
TEST(RunProgram, AKeptLogCutShortWhileItIsReadFailsTheDay) {
  testing::TestHost host("03-08-1997");
  host.dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\n");
  const std::string late = "G4XYZ      via GB7ABC 08/03/1997 09:30:55 to GB7ABC    09:35:41\r\n";
  // Text after the end-of-file mark keeps the log; the next archive starts there.
  host.dir.WriteFile("TSTHOST.LOG", kLog + "\x1a" + late);
  host.dir.MakeDirectory("LOGS");
  ASSERT_EQ(RunProgram(*host.platform), kExitOk) << host.err;
  ASSERT_TRUE(host.dir.Exists("TSTHOST.LOG"));

  host.out.clear();
  host.err.clear();
  LogCutShort cut(OptionsFor(host, "03-09-1997"));
  EXPECT_EQ(RunProgram(cut), kExitConversionFailed) << host.err;
  EXPECT_NE(host.out.find(" ** Error - Source LOG File Not Found! **"), std::string::npos)
      << host.out;
  EXPECT_NE(host.err.find("it was cut short while it was being read"), std::string::npos)
      << host.err;
  EXPECT_EQ(host.err.find("nothing to archive"), std::string::npos) << host.err;
  EXPECT_EQ(host.dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");
}

// The run's paths are formed once, for the root check as for the archive:
// with PATH= in the letter case it was written in, the directory the
// archive would go to is the one checked.
class UnsafeLowerCaseLogs : public testing::OverPosixHost {
 public:
  using OverPosixHost::OverPosixHost;
  std::optional<std::string> WhyUnsafeDirectory(std::string_view directory) override {
    if (HostPath(directory).ends_with("/logs")) return std::string("logs is writable by others");
    return OverPosixHost::WhyUnsafeDirectory(directory);
  }
};

TEST(RunProgram, TheRootCheckLooksAtTheSaveDirectoryAsWritten) {
  testing::TestHost host("03-08-1997");
  host.dir.WriteFile("ARKIVATE.CFG", "ALL\r\nPATH=logs\r\n");
  host.dir.WriteFile("TSTHOST.LOG", kLog);
  host.dir.MakeDirectory("LOGS");
  host.dir.MakeDirectory("logs");
  UnsafeLowerCaseLogs platform(OptionsFor(host, "03-08-1997"));
  EXPECT_EQ(RunProgram(platform), kExitFatal) << host.out;
  EXPECT_EQ(host.err, "arkivate: refusing to run as root: logs is writable by others\n");
  EXPECT_EQ(host.dir.List("logs"), "");
  EXPECT_EQ(host.dir.List("LOGS"), "");
}

// The default file is written outside the inner try around the conversion stage, so the failure
// reaches the outer catch.
TEST(RunProgram, AFullDiskForTheDefaultFileIsFatal) {
  FaultyRun run("", kLog, 100);
  EXPECT_EQ(run.status, kExitFatal);
  const std::string out = run.host.out;
  // The ending is 24 characters with its newline, and nothing may follow it; 61 is the failure's
  // code, 56 its place.
  EXPECT_EQ(out.substr(out.size() - 24), "\nError 61 at pgm-ctr: 56");
  EXPECT_EQ(out.find("Config File Saved"), std::string::npos);
  // Complete or not at all: no cut-short file for the next run to read.
  EXPECT_FALSE(run.host.dir.Exists("ARKIVATE.CFG"));
}

}  // namespace
}  // namespace arkivate
