/*
 * Checks that a dry run foretells the real run and leaves the directory alone. The main test takes
 * each Case, builds its directory, runs the program held back, compares snapshots of the tree,
 * writes the report and then does the real run on the same files. That order is essential, since
 * the real run changes what the report looks at. StoppingHost and Leave produce the directories
 * that interrupted runs leave behind, and TreeOf with SizeIn turns a directory into comparable
 * text. The tests at the end cover the exact report text, the turn, an overlong name and the limit
 * on held diagnostics.
 */
#include "app/dry_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/program_flow.h"
#include "app/run_account.h"
#include "deletion/deletion_journal.h"
#include "failure/failure.h"
#include "heldback/held_back_platform.h"
#include "hosts/posix_platform.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

using testing::PassingHeldFile;
using testing::TempDir;

// The three records are 65 bytes each, line end included. The rows count on that, as in "past byte
// 66", and on SWITCH being the record that the delete string drops.
const std::string kA = "DL1ABC-5   via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n";
const std::string kSwitch = "SWITCH     via DB0XYZ 07/03/1997 11:00:00 to DB0AAA-1  11:01:12\r\n";
const std::string kB = "G4XYZ      via GB7ABC 07/03/1997 21:30:55 to GB7ABC    22:05:41\r\n";
// The archive made on this day is named for the day before, hence 19970307.LOG throughout the
// table.
const std::string kArchiveDay = "03-08-1997";  // of the built-in schedule

// A host that stops a run where a kill would: with the journal written and
// the archive not yet named (kNaming), after the archive is named and
// before the log is held (kHolding), or once the log is moved aside
// (kRemoving).
enum class Stop { kNever, kNaming, kHolding, kRemoving };

// Everything but the chosen stopping point passes through to the real host, so the files left
// behind are those a real run wrote up to there.
class StoppingHost : public testing::OverPosixHost {
 public:
  StoppingHost(HostOptions options, Stop stop) : OverPosixHost(std::move(options)), stop_(stop) {}
  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override {
    auto file = OverPosixHost::CreateArchive(path);
    if (stop_ != Stop::kNaming) return file;
    // Wraps the real archive file: the writes reach it and Finish fails. The bytes are therefore
    // on the disk under the temporary name, while the final name is never given.
    struct Stopping : OutputFile {
      explicit Stopping(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
      void Write(std::string_view bytes) override { file_->Write(bytes); }
      FinishResult Finish() override { Fail(kDeviceError, Place::kPosixSync, "stopped"); }
      std::unique_ptr<OutputFile> file_;
    };
    return std::make_unique<Stopping>(std::move(file));
  }
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    // Fails before the log is held, so the archive already has its name and the log is untouched.
    if (stop_ == Stop::kHolding) Fail(kDeviceError, Place::kPosixLease, "stopped");
    auto held = OverPosixHost::HoldFile(path);
    // A null result is passed on as it is; wrapping it would give the run an object with no file
    // behind it.
    if (stop_ != Stop::kRemoving || !held) return held;
    struct Stopping : PassingHeldFile {
      using PassingHeldFile::PassingHeldFile;
      // The holding succeeds and just the removal fails, by which time the log has been moved
      // aside.
      void Remove() override { Fail(kDeviceError, Place::kPosixDelete, "stopped"); }
    };
    return std::make_unique<Stopping>(std::move(held));
  }

 private:
  Stop stop_;
};

struct Outcome {
  std::string out, err;
  // Stays -1 until a run has set it.
  int status = -1;
};

HostOptions OptionsFor(const TempDir& dir, const std::string& today, Outcome& run,
                       const std::string& commandTail = "") {
  HostOptions options;
  options.today = today;
  options.workingDirectory = dir.path();
  options.commandTail = commandTail;
  // Both callbacks keep a reference to the Outcome, so it must outlive the platform built from
  // these options. Console bytes are added as they come, while a stderr line arrives without its
  // end and gets one here.
  options.writeOut = [&run](std::string_view bytes) { run.out.append(bytes); };
  options.writeErr = [&run](std::string_view line) { run.err += std::string(line) + "\n"; };
  return options;
}

// One run in `dir` on `today`, as the host would start it.
Outcome RunIn(const TempDir& dir, const std::string& today, Stop stop = Stop::kNever,
              const std::string& commandTail = "") {
  // Declared before the platform, whose callbacks write into it.
  Outcome run;
  StoppingHost platform(OptionsFor(dir, today, run, commandTail), stop);
  run.status = RunProgram(platform);
  return run;
}

// A dry run in `dir` on `today`, as main starts one.
Outcome DryRunIn(const TempDir& dir, const std::string& today) {
  Outcome run;
  // The tail is what main would have been given. DryRun does not read it and starts the run with
  // an empty option request.
  PosixPlatform platform(OptionsFor(dir, today, run, "--dry-run"));
  run.status = DryRun(platform);
  return run;
}

// Every entry under `root` as lstat and its bytes show it. Their times are
// set far back first, so that an entry made and removed again leaves its
// directory's time changed.
using Tree = std::map<std::string, std::string>;

void SetTimesBack(const std::string& root) {
  // The two entries are the access and the modification time. Links are stamped themselves, not
  // their targets, and the root comes last because the iterator leaves it out.
  const timespec old[2] = {{946684800, 0}, {946684800, 0}};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ::utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  ::utimensat(AT_FDCWD, root.c_str(), old, 0);
}

// Uses lstat, so a link is described and not what it points to. The inode tells a file replaced by
// an equal copy from one left alone, and the time shows a directory in which something was made
// and removed again.
std::string Describe(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "gone";
  // SizeIn reads this text back: the mode must stay first and " size " must come before the file's
  // own bytes.
  std::string d = std::to_string(st.st_mode) + " ino " + std::to_string(st.st_ino) + " size " +
                  std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " links " + std::to_string(st.st_nlink);
  if (S_ISREG(st.st_mode)) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // The bytes are part of the description, so a change of content is seen even where size and
    // time agree. A file that cannot be opened keeps the description without them.
    for (int c; file && (c = std::fgetc(file)) != EOF;) d.push_back(static_cast<char>(c));
    if (file) std::fclose(file);
  } else if (S_ISLNK(st.st_mode)) {
    d += " -> " + std::filesystem::read_symlink(path).string();
  }
  return d;
}

Tree TreeOf(const std::string& root) {
  Tree tree;
  // The root gets an entry of its own, since a file made and removed directly in it would show
  // nowhere else.
  tree["."] = Describe(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    tree[std::filesystem::relative(entry.path(), root).string()] = Describe(entry.path());
  }
  return tree;
}

// The size of the regular file a tree shows under `name`; nothing where no
// regular file has the name.
std::optional<std::uint64_t> SizeIn(const Tree& tree, const std::string& name) {
  const auto entry = tree.find(name);
  // stoul reads the leading mode and stops at the blank. Directories and links count as having no
  // size, as a missing name does.
  if (entry == tree.end() || !S_ISREG(std::stoul(entry->second))) return std::nullopt;
  // Six is the length of " size ". From "size 65 mtime" the number read is 65, as stoull stops at
  // the next blank.
  const std::size_t at = entry->second.find(" size ") + 6;
  return std::stoull(entry->second.substr(at));
}

// Makes a mismatch readable in the test output, "65 bytes" against "nothing", instead of comparing
// optionals.
std::string Shown(const std::optional<std::uint64_t>& size) {
  return size ? std::to_string(*size) + " bytes" : "nothing";
}

// The defaults describe a plain archiving day with deletion on, and a row changes just what it is
// about. An empty config or log means that the file is not written at all.
struct Case {
  std::string name;
  std::string today = kArchiveDay;
  std::optional<std::string> config = "KILL=YES\r\nDEL=SWITCH\r\n";
  std::optional<std::string> log = kA + kSwitch + kB;
  // Called once the configuration, the log and LOGS exist, so a row can remove or replace them.
  std::function<void(const TempDir&)> setUp = [](const TempDir&) {};
  int status = 0;  // what the run ends with, to show the row tests what it says
  // The deletion's state the run finds, for the rows that leave one.
  std::optional<DeletionState> state;
  // The ends of lines the report must hold (each to its line end).
  std::vector<std::string> report;
  // What the run must have left, beyond what the dry run said.
  std::function<void(const TempDir&)> after = [](const TempDir&) {};
};

// Records added at the end of `name`, as a terminal adds them.
void Append(const TempDir& dir, const std::string& name, const std::string& records) {
  std::FILE* file = std::fopen(dir.Host(name).c_str(), "ab");
  // ASSERT returns from the function, which works because it returns void. The caller goes on
  // after such a failure.
  ASSERT_NE(file, nullptr) << name;
  std::fputs(records.c_str(), file);
  std::fclose(file);
}

// A run that leaves the deletion in one of its states, as a kill there would.
std::function<void(const TempDir&)> Leave(Stop stop,
                                          std::function<void(const TempDir&)> after = {}) {
  // Both values are captured by copy, since the returned function is called long after Leave has
  // returned.
  return [stop, after](const TempDir& dir) {
    // The day before, so that the table's day has its own archive to make.
    RunIn(dir, "03-01-1997", stop, "");
    // Replaces the configuration after the stopped run. ALL makes any day an archiving day, which
    // is why these rows show (ALL) as the schedule.
    dir.WriteFile("ARKIVATE.CFG", "KILL=YES\r\nDEL=SWITCH\r\nALL\r\n");
    if (after) after(dir);
  };
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Each row starts from a fresh Case, so no change carries over to the next one.
  const auto add = [&](std::string name, auto change) {
    Case c;
    c.name = std::move(name);
    change(c);
    cases.push_back(std::move(c));
  };
  // Three records with SWITCH as the delete string: one dropped, two archived, and the log removed
  // because KILL=YES.
  add("a plain day", [](Case& c) {
    c.report = {
        "Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: 01,08,15,22,29)",
        "Earlier runs:  left nothing unfinished", "19970307.LOG), not there yet",
        "Records:       3 records: 1 dropped by the delete strings, 2 archived",
        "The log:       deleted"};
  });
  add("KILL=NO", [](Case& c) {
    // Without a KILL line the log is kept, so the row relies on the default setting.
    c.config = "DEL=SWITCH\r\n";
    c.report = {
        "Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: 01,08,15,22,29)",
        "The log:       kept: KILL=NO"};
  });
  add("already converted", [](Case& c) {
    c.report = {
        "Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: 01,08,15,22,29)",
        "Earlier runs:  left nothing unfinished", "19970307.LOG), there already",
        "Changes:       none"};
    // The content does not matter; a file of that name is enough for the day to count as
    // converted.
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/19970307.LOG", "x"); };
  });
  add("a day that is not selected", [](Case& c) {
    c.today = "03-09-1997";
    c.report = {
        "Today:         03-09-1997 (1997-03-09) is not an archiving day (EVERY 7: 01,08,15,22,29)",
        "Earlier runs:  left nothing unfinished", "Changes:       none"};
  });
  add("the archive's name taken by a directory", [](Case& c) {
    // A directory does not count as an archive, so the report says "not there yet" and the run
    // then fails on the name.
    c.report = {"19970307.LOG), not there yet", "Changes:       none",
                "Outcome:       exit status 1: a run would fail"};
    c.setUp = [](const TempDir& dir) { dir.MakeDirectory("LOGS/19970307.LOG"); };
    c.status = 1;
  });
  add("no save directory", [](Case& c) {
    c.report = {
        "Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: 01,08,15,22,29)",
        "Changes:       none", "Outcome:       exit status 1: a run would fail"};
    // LOGS is still empty at this point, as remove needs it to be.
    c.setUp = [](const TempDir& dir) { std::filesystem::remove(dir.Host("LOGS")); };
    c.status = 1;
  });
  add("the configuration missing", [](Case& c) {
    c.config.reset();
    c.report = {"ARKIVATE.CFG) cannot be opened: the run writes the default configuration there",
                "Outcome:       exit status 0"};
  });
  add("the configuration a directory", [](Case& c) {
    c.report = {"ARKIVATE.CFG) cannot be opened: the run writes the default configuration there",
                "Outcome:       exit status 2: a run would fail"};
    // A directory of that name can neither be read as the configuration nor replaced by the
    // default one, so the missing-file case turns into exit status 2.
    c.config.reset();
    c.setUp = [](const TempDir& dir) { dir.MakeDirectory("ARKIVATE.CFG"); };
    c.status = 2;
  });
  add("a configuration line over 16366 bytes", [](Case& c) {
    c.report = {"Changes:       none", "Outcome:       exit status 2: a run would fail"};
    // One byte over the limit: 16367 characters in the second line.
    c.config = "ALL\r\n" + std::string(16367, '#') + "\r\n";
    c.status = 2;
  });
  add("a read-only log", [](Case& c) {
    c.report = {"               read-only: it is never deleted, so it is kept",
                "Records:       3 records: 1 dropped by the delete strings, 2 archived"};
    // The records are still archived, yet the run ends with 1 because the log cannot be deleted as
    // asked.
    c.setUp = [](const TempDir& dir) { ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444); };
    c.status = 1;
  });
  add("text after a Ctrl-Z", [](Case& c) {
    // Just the first record lies before the mark. The second is not archived, and so the log must
    // not be deleted, though the status is 0.
    c.log = kA + "\x1a" + kB;
    c.report = {
        "               it holds text after its end-of-file mark (Ctrl-Z), which is not archived",
        "The log:       kept (stderr below says why)"};
  });
  add("a log that links to another directory", [](Case& c) {
    c.report = {"TSTHOST.LOG), a link to a file in another directory",
                "The log:       kept (stderr below says why)"};
    // No plain log is written, which leaves its name free for the link.
    c.log.reset();
    c.setUp = [](const TempDir& dir) {
      dir.MakeDirectory("elsewhere");
      dir.WriteFile("elsewhere/real.log", kA + kB);
      ASSERT_EQ(::symlink("elsewhere/real.log", dir.Host("TSTHOST.LOG").c_str()), 0);
    };
  });
  add("a log that links to a file beside it", [](Case& c) {
    // A link within the same directory is followed to its file and the log is deleted, unlike the
    // link to another directory in the row before.
    c.report = {"/REAL.LOG)", "The log:       deleted"};
    c.log.reset();
    c.setUp = [](const TempDir& dir) {
      dir.WriteFile("REAL.LOG", kA + kB);
      ASSERT_EQ(::symlink("REAL.LOG", dir.Host("TSTHOST.LOG").c_str()), 0);
    };
  });
  add("an empty log", [](Case& c) {
    c.report = {"               empty: nothing is archived, and it is kept", "Changes:       none"};
    // An empty text is a log of no bytes; the row without a log resets the value instead.
    c.log = "";
    c.status = 1;
  });
  add("a log whose first byte is an end-of-file mark", [](Case& c) {
    // There are bytes in the log but none before the mark, so it gets a finding of its own, not
    // "empty".
    c.log = "\x1a" + kA;
    c.status = 1;
    c.report = {
        "               no record before its end-of-file mark (Ctrl-Z): nothing is "
        "archived, and it is kept"};
  });
  add("the schedule as the configuration wrote it", [](Case& c) {
    // Small letters on purpose: the report must repeat the schedule as it was typed.
    c.config = "days=01,08\r\n";
    c.report = {"Today:         03-08-1997 (1997-03-08) is an archiving day (days=01,08)"};
  });
  add("a schedule of every day", [](Case& c) {
    c.config = "*\r\n";
    c.report = {"Today:         03-08-1997 (1997-03-08) is an archiving day (*)"};
  });
  add("EVERY 10", [](Case& c) {
    // The steps count from the tens, with day 1 added: 01, 10, 20 and 30, so the tenth is an
    // archiving day.
    c.config = "EVERY 10\r\n";
    c.today = "03-10-1997";
    c.report = {
        "Today:         03-10-1997 (1997-03-10) is an archiving day (EVERY 10: 01,10,20,30)"};
  });
  add("no log", [](Case& c) {
    c.report = {"               not there: nothing is archived", "Changes:       none"};
    c.log.reset();
    c.status = 1;
  });
  add("a LOG= name too long for the host", [](Case& c) {
    c.report = {"               not there: nothing is archived"};
    // A name of 300 bytes is over the usual limit of 255. The run takes such a log for one that is
    // not there instead of failing in another way.
    c.config = "KILL=YES\r\nLOG=" + std::string(300, 'L') + "\r\n";
    c.status = 1;
  });
  add("a LOG= name too long for the host, on a day not selected", [](Case& c) {
    // Day 9 is selected and the run is on day 8, so the log is never looked at and the same name
    // does no harm: status 0.
    c.config = "KILL=YES\r\nDAYS=09\r\nLOG=" + std::string(300, 'L') + "\r\n";
    c.report = {"Today:         03-08-1997 (1997-03-08) is not an archiving day (DAYS=09)",
                "Changes:       none"};
  });
  add("a LOG= path longer than a text, already converted", [](Case& c) {
    c.report = {
        "Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: 01,08,15,22,29)",
        "19970307.LOG), there already"};
    // The whole line is 16304 bytes and passes the limit on configuration lines; it is the path
    // built from it that gets too long. The archive exists already, so the run ends well without
    // looking at the log.
    c.config = "KILL=YES\r\nLOG=" + std::string(16300, 'L') + "\r\n";
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/19970307.LOG", "x"); };
  });
  // The deletion's states, each as a run stopped in it left the files.
  add("state 1: an archive left under its temporary name", [](Case& c) {
    c.report = {
        "Earlier runs:  an archive a stopped run left under its temporary name; the run removes "
        "it"};
    c.state = DeletionState::kArchiveUnnamed;
    // Needs no stopped run: the leftover is a lone file under the temporary name, with no journal
    // beside it.
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/.arkivate.tmp", "half an archive"); };
  });
  // Only a day that archives removes it: the report says what the run does.
  add("state 1 on a day that is not selected", [](Case& c) {
    c.today = "03-09-1997";
    c.state = DeletionState::kArchiveUnnamed;
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/.arkivate.tmp", "half an archive"); };
    c.report = {
        "Earlier runs:  an archive a stopped run left under its temporary name; the run "
        "leaves it as it is",
        "Changes:       none"};
    c.after = [](const TempDir& dir) { EXPECT_TRUE(dir.Exists("LOGS/.arkivate.tmp")); };
  });
  add("state 2: a journal whose archive never got its name", [](Case& c) {
    c.report = {"Today:         03-08-1997 (1997-03-08) is an archiving day (ALL)",
                "Earlier runs:  a journal whose archive never got its name; the run undoes it",
                "The log:       deleted"};
    c.state = DeletionState::kCommittingUnnamed;
    // Undoing the journal leaves the log whole, so the same records are archived under this day's
    // name and the log is then deleted.
    c.setUp = Leave(Stop::kNaming);
  });
  // Once it is finished the log is gone, and this day has none to archive.
  add("state 3: the archive named, its records still in the log", [](Case& c) {
    c.report = {
        "Earlier runs:  an archive named, its records not yet out of the log; the run takes them "
        "out of the log",
        "               not there: nothing is archived"};
    c.state = DeletionState::kCommittingNamed;
    c.setUp = Leave(Stop::kHolding);
    // Status 1 comes from the missing log on an archiving day, not from the finishing, which
    // succeeds.
    c.status = 1;
  });
  add("state 4: the log moved aside", [](Case& c) {
    c.report = {
        "Earlier runs:  the log moved aside to be deleted; the run joins what was added to it to "
        "the log and removes it",
        "               not there: nothing is archived"};
    c.state = DeletionState::kMovedAside;
    // Here the log has already left its own name, while in state 3 it still stands there.
    c.setUp = Leave(Stop::kRemoving);
    c.status = 1;
  });
  add("state 4: the log moved aside, and a new one begun", [](Case& c) {
    c.report = {
        "Earlier runs:  the log moved aside to be deleted; the run joins what was added to it to "
        "the log and removes it",
        "Records:       2 records: 1 dropped by the delete strings, 1 archived"};
    c.state = DeletionState::kMovedAside;
    c.setUp = Leave(Stop::kRemoving,
                    [](const TempDir& dir) { dir.WriteFile("TSTHOST.LOG", kSwitch + kB); });
  });
  add("state 4: the log moved aside, a record added to it since", [](Case& c) {
    c.report = {
        "Earlier runs:  the log moved aside to be deleted; the run joins what was added to it to "
        "the log and removes it",
        "Records:       1 record: 0 dropped by the delete strings, 1 archived"};
    c.state = DeletionState::kMovedAside;
    c.setUp = Leave(Stop::kRemoving,
                    [](const TempDir& dir) { Append(dir, ".TSTHOST.LOG.arkivate-old", kB); });
  });
  add("state 5: a late record noted, not yet joined", [](Case& c) {
    c.report = {
        "Earlier runs:  the log moved aside to be deleted, a late record of it noted; the run "
        "joins what was added to it to the log and removes it"};
    c.state = DeletionState::kJoiningLateTail;
    c.setUp = Leave(Stop::kRemoving, [](const TempDir& dir) {
      Append(dir, ".TSTHOST.LOG.arkivate-old", kB);
      // The journal of the stopped run is read and altered, so its other fields stay true to the
      // files beside it.
      JournalRecord record = *ParseJournal(dir.ReadFile(".TSTHOST.LOG.arkivate"));
      record.joined = record.to;
      // The late part runs from the end of the archived bytes over the 65 bytes of the added
      // record.
      record.joinFrom = record.to;
      record.joinTo = record.to + kB.size();
      // There is no live log at this moment, so the size noted before joining is zero.
      record.joinLogSize = 0;
      dir.WriteFile(".TSTHOST.LOG.arkivate", FormatJournal(record));
      ::chmod(dir.Host(".TSTHOST.LOG.arkivate").c_str(), 0600);
    });
  });
  add("state 6: the log kept after its last archive", [](Case& c) {
    c.report = {
        "Earlier runs:  the log kept after its last archive, which the next archive follows; the "
        "run leaves it as it is",
        "Records:       2 records past byte 66, where the last archive ended: 1 dropped by the "
        "delete strings, 1 archived"};
    c.state = DeletionState::kKept;
    // The first record and the mark make 66 bytes, where the first archive ends. What follows is
    // the record after the mark and the one appended later, two records with SWITCH dropped.
    c.log = kA + "\x1a" + kB;
    c.setUp = Leave(Stop::kNever, [](const TempDir& dir) { Append(dir, "TSTHOST.LOG", kSwitch); });
  });
  add("state 3 on a day that is not selected", [](Case& c) {
    c.report = {"Today:         03-09-1997 (1997-03-09) is not an archiving day (DAYS=01)",
                "Earlier runs:  an archive named, its records not yet out of the log; the run "
                "takes them out of the log"};
    c.today = "03-09-1997";
    c.setUp = Leave(Stop::kHolding, [](const TempDir& dir) {
      // Overwrites the configuration that Leave has written, so that the day is not selected. The
      // unfinished deletion is still carried through, unlike the lone temporary archive of state
      // 1.
      dir.WriteFile("ARKIVATE.CFG", "KILL=YES\r\nDAYS=01\r\n");
    });
  });
  // Late records joined to a log another program holds open: the log the
  // run appended to is still the one they hold.
  add("state 4: late records for a new log another program holds open", [](Case& c) {
    c.report = {"The log:       kept (stderr below says why)"};
    c.state = DeletionState::kMovedAside;
    c.setUp = Leave(Stop::kRemoving, [](const TempDir& dir) {
      Append(dir, ".TSTHOST.LOG.arkivate-old", kB);
      dir.WriteFile("TSTHOST.LOG", kSwitch);
      // The descriptor stays open after the function returns, through the dry run and the real
      // one. If the row is set up again, the earlier one is closed first.
      static int held = -1;
      if (held >= 0) ::close(held);
      held = ::open(dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
    });
  });
  // The live log under the moved log's name: never taken for the moved
  // log, so no record of it is forgotten and archived twice.
  add("a hard link to the log under the moved log's name", [](Case& c) {
    c.report = {
        "Earlier runs:  an archive named, its records not yet out of the log; the run leaves the "
        "log kept after its last archive, which the next archive follows",
        "               no record added since the last archive: nothing is archived, and it is "
        "kept"};
    c.state = DeletionState::kCommittingNamed;
    c.setUp = Leave(Stop::kHolding, [](const TempDir& dir) {
      ASSERT_EQ(
          ::link(dir.Host("TSTHOST.LOG").c_str(), dir.Host(".TSTHOST.LOG.arkivate-old").c_str()),
          0);
    });
    c.after = [](const TempDir& dir) {
      // Either no second archive exists or it lacks the first record, which the earlier archive
      // already has.
      EXPECT_TRUE(!dir.Exists("LOGS/19970307.LOG") ||
                  dir.ReadFile("LOGS/19970307.LOG").find("DL1ABC-5") == std::string::npos)
          << "archived a second time";
      // The log must come through unchanged, although the journal names it for deletion.
      EXPECT_EQ(dir.ReadFile("TSTHOST.LOG"), kA + kSwitch + kB);
    };
  });
  add("the journal's temporary name held by a directory", [](Case& c) {
    c.report = {"Records:       3 records: 1 dropped by the delete strings, 2 archived",
                "Outcome:       exit status 1: a run would fail"};
    // The journal is written first under this name. With a directory in the way the run fails
    // after it has counted the records and before the log is touched.
    c.setUp = [](const TempDir& dir) { dir.MakeDirectory(".TSTHOST.LOG.arkivate-new"); };
    c.status = 1;
  });
  // A day that fails still finishes what an earlier run left beside the log.
  add("a kept log, every record archived, and no save directory", [](Case& c) {
    c.report = {
        "Earlier runs:  the log kept after its last archive, which the next archive follows"};
    c.state = DeletionState::kKept;
    c.setUp = [](const TempDir& dir) {
      // Holding the log open makes the earlier run keep it. The descriptor is closed before the
      // dry run, so nothing stands in the way of deleting the log then.
      const int held = ::open(dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
      RunIn(dir, "03-01-1997");
      ::close(held);
      std::filesystem::remove_all(dir.Host("LOGS"));
    };
    c.status = 1;
    // The missing save directory fails the day, but the records were archived before, so the log
    // still goes.
    c.after = [](const TempDir& dir) { EXPECT_FALSE(dir.Exists("TSTHOST.LOG")); };
  });
  add("a read-only kept log, nothing added since its last archive", [](Case& c) {
    c.state = DeletionState::kKept;
    c.setUp = [](const TempDir& dir) {
      const int held = ::open(dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
      RunIn(dir, "03-01-1997");
      ::close(held);
      ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444);
    };
    // The log is made read-only after the first run. No record is new, yet the finding is the
    // read-only one and the run fails.
    c.status = 1;
    c.report = {"               read-only: it is never deleted, so it is kept"};
  });
  add("a log another program holds open", [](Case& c) {
    c.report = {"The log:       kept (stderr below says why)"};
    c.setUp = [](const TempDir& dir) {
      // Opened for the length of the row: the fd is left to the process.
      static int held = -1;
      if (held >= 0) ::close(held);
      held = ::open(dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
    };
  });
  // What an earlier run left is looked at for the report only where the
  // run itself looks: never a failure of its own, on a day that is not
  // selected, nor one that comes before the run's.
  add("a day that is not selected, with no save directory", [](Case& c) {
    c.report = {
        "Today:         03-09-1997 (1997-03-09) is not an archiving day (EVERY 7: 01,08,15,22,29)",
        "Changes:       none"};
    c.today = "03-09-1997";
    c.setUp = [](const TempDir& dir) { std::filesystem::remove(dir.Host("LOGS")); };
  });
  add("a LOG= name in a directory that is not there", [](Case& c) {
    c.report = {"NOSUCH/TSTHOST.LOG)", "Outcome:       exit status 1: a run would fail"};
    // The configuration holds a single backslash; the report shows the host's form with a slash.
    c.config = "KILL=YES\r\nLOG=NOSUCH\\TSTHOST.LOG\r\n";
    c.status = 1;
  });
  return cases;
}

// The dry run, then the run, from the same files: the dry run changes
// nothing, and says the run's console text, stderr, exit status and every
// file it leaves changed.
TEST(DryRun, SaysWhatTheRunThenDoes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row, removed with the object, so no row sees the files of
    // another.
    TempDir dir;
    if (c.config) dir.WriteFile("ARKIVATE.CFG", *c.config);
    if (c.log) dir.WriteFile("TSTHOST.LOG", *c.log);
    dir.MakeDirectory("LOGS");
    c.setUp(dir);
    // Has to follow the set-up, which changes times, and to come before the snapshot.
    SetTimesBack(dir.path());
    const Tree before = TreeOf(dir.path());

    Outcome dry;
    PosixPlatform host(OptionsFor(dir, c.today, dry));
    HeldBackPlatform held(host, host);
    // As the dry run runs it, with its account: telling must change nothing.
    const RunResult predicted = RunProgram(held, host, LongOptionRequest{});
    if (c.state) {
      EXPECT_EQ(predicted.account.earlier, c.state) << "the row leaves another state";
    }
    EXPECT_EQ(TreeOf(dir.path()), before) << "the dry run changed the tree";
    // Up to here the run's text must be held back entirely; the report written below is the first
    // output on the real host.
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(dry.err, "");
    std::string predictedErr;
    for (const auto& diagnostic : held.Diagnostics()) predictedErr += diagnostic.line + "\n";
    // The report, before the run changes what it looks at.
    ReportDryRun(host, held, predicted);
    EXPECT_EQ(TreeOf(dir.path()), before) << "the report changed the tree";
    for (const std::string& line : c.report) {
      // Searching with the line end also catches a line that goes on longer than the row expects.
      EXPECT_NE(dry.out.find(line + "\n"), std::string::npos) << line << "\nis not a line of\n"
                                                              << dry.out;
    }

    // Starts from the same files, which the checks above have shown to be unchanged.
    const Outcome run = RunIn(dir, c.today);
    EXPECT_EQ(run.status, c.status) << run.err;
    // From here the real run is the measure: status, console text and stderr must match the
    // prediction to the byte.
    EXPECT_EQ(predicted.status, run.status);
    EXPECT_EQ(held.ConsoleText(), run.out);
    EXPECT_EQ(predictedErr, run.err);

    c.after(dir);
    const Tree after = TreeOf(dir.path());
    std::map<std::string, std::optional<std::uint64_t>> expected;
    for (const auto& [path, size] : held.ChangedFiles()) {
      // The paths are the host's full ones. The prefix is checked before it is cut off, which
      // leaves names in the form the trees use.
      ASSERT_EQ(path.rfind(dir.path() + "/", 0), 0u) << path << " is outside the directory";
      expected[path.substr(dir.path().size() + 1)] = size;
    }
    for (const auto& [name, description] : after) {
      const auto was = before.find(name);
      // Catches changes the dry run did not announce. The root is left out, as its time changes
      // with its entries. Just differences in size count, so a directory whose time moved is no
      // finding, and neither is a file rewritten to the same length.
      if (name != "." && (was == before.end() || was->second != description) &&
          !expected.count(name) && SizeIn(after, name) != SizeIn(before, name)) {
        ADD_FAILURE() << name << " changed, and the dry run did not say so";
      }
    }
    // The loop above goes through what exists now, so a file that vanished has to be looked for
    // from the earlier tree.
    for (const auto& [name, description] : before) {
      if (!after.count(name) && !expected.count(name))
        ADD_FAILURE() << name << " went, and the dry run did not say so";
    }
    for (const auto& [name, size] : expected) {
      // An announced removal has no size and must match a missing file: both are shown as
      // "nothing".
      EXPECT_EQ(Shown(size), Shown(SizeIn(after, name))) << name;
    }
  }
}

// The report a dry run shows, from what the run did on the held-back host.
TEST(DryRun, ReportsTheRunsDecisionsChangesConsoleAndExitStatus) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "KILL=YES\r\nDEL=SWITCH\r\n");
  dir.WriteFile("TSTHOST.LOG", kA + kSwitch + kB);
  dir.MakeDirectory("LOGS");
  const Outcome dry = DryRunIn(dir, kArchiveDay);
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err, "");
  const std::string dosDir = dir.Dos() + "\\";
  const std::string host = dir.path() + "/";
  // The DOS path has two backslashes after LOGS, while the host's name for the same file has one
  // slash.
  const std::string archive = dosDir + "LOGS\\\\19970307.LOG (" + host + "LOGS/19970307.LOG)";
  const std::string expected =
      "arkivate --dry-run: what a run would do now; nothing is changed\n"
      "Configuration: " +
      dosDir + "ARKIVATE.CFG (" + host +
      "ARKIVATE.CFG), read\n"
      "Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: 01,08,15,22,29)\n"
      "Earlier runs:  left nothing unfinished\n"
      "Archive:       " +
      archive +
      ", not there yet\n"
      "Log:           " +
      dosDir + "TSTHOST.LOG (" + host +
      "TSTHOST.LOG)\n"
      "Records:       3 records: 1 dropped by the delete strings, 2 archived\n"
      "The log:       deleted\n";
  // Just the part up to the fate of the log is compared exactly; what follows is checked by
  // searching.
  EXPECT_EQ(dry.out.substr(0, expected.size()), expected) << dry.out;
  // The fifteen blanks show that this is a continuation line, so the archive is not the first
  // change listed.
  EXPECT_NE(dry.out.find("               create " + archive + ": "), std::string::npos) << dry.out;
  // The success report begins with an empty line, which appears as a bare bar beside the label.
  EXPECT_NE(dry.out.find("Console:       | \n               | ARKIVATE v"), std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("Stderr:        (none)\nOutcome:       exit status 0\n"),
            std::string::npos)
      << dry.out;

  // A run that would fail: its exit status, and one stderr line saying why.
  std::filesystem::remove(dir.Host("LOGS"));
  // The same directory again without LOGS. It could be removed as an empty directory because the
  // first dry run had put no archive there.
  const Outcome failing = DryRunIn(dir, kArchiveDay);
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.out.find("Outcome:       exit status 1: a run would fail\n"), std::string::npos)
      << failing.out;
  EXPECT_EQ(failing.err.rfind("arkivate: a run would fail (exit status 1): the save directory ", 0),
            0u)
      << failing.err;
  // The reason must fit on the one line; the rest of the run's stderr belongs in the report.
  EXPECT_EQ(std::count(failing.err.begin(), failing.err.end(), '\n'), 1);
}

// Another run holding the directory's turn: the dry run says the run would
// wait for it, and itself never waits, nor takes the turn.
TEST(DryRun, SaysWhenTheRunWouldWaitForItsTurn) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\n");
  dir.WriteFile("TSTHOST.LOG", kA);
  dir.MakeDirectory("LOGS");
  const std::string turn = "Turn:          another arkivate run in this directory holds it now";
  // First without another run, to show that the line is absent when the turn is free.
  EXPECT_EQ(DryRunIn(dir, kArchiveDay).out.find(turn), std::string::npos);
  Outcome other;
  PosixPlatform running(OptionsFor(dir, kArchiveDay, other, ""));
  // The lock lasts as long as this object, so it must stay in scope until the last check.
  auto held = running.LockRun(".arkivate.lock");
  const Outcome dry = DryRunIn(dir, kArchiveDay);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find(turn), std::string::npos) << dry.out;
  // Still busy afterwards, so the dry run has not released the turn of the other run.
  EXPECT_TRUE(running.LookAtTurn(".arkivate.lock").busy);
}

// A log whose journal's temporary name is longer than the file system
// takes: the dry run fails as the run does, in the same words.
TEST(DryRun, FailsWhereTheJournalsNameIsTooLongAsTheRunDoes) {
  TempDir dir;
  // The log's own name fits the usual 255 bytes, but the leading dot and ".arkivate-new" bring the
  // temporary one to 260.
  const std::string log(246, 'L');
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\nLOG=" + log + "\r\n");
  dir.WriteFile(log, kA);
  dir.MakeDirectory("LOGS");
  const Outcome dry = DryRunIn(dir, kArchiveDay);
  EXPECT_EQ(dry.status, 1) << dry.out;
  const auto said = dry.err.find("File name too long");
  EXPECT_NE(said, std::string::npos) << dry.err;
  const Outcome run = RunIn(dir, kArchiveDay);
  EXPECT_EQ(run.status, 1);
  // Takes the first stderr line of the real run; the same words must stand in the Stderr part of
  // the report.
  const std::string line = run.err.substr(0, run.err.find('\n'));
  EXPECT_NE(dry.out.find(line.substr(std::string("arkivate: ").size())), std::string::npos)
      << dry.out << "\n"
      << run.err;
}

// Stderr lines past the first thousand are counted, not held: a
// configuration of millions of mistyped lines must not take the dry run's
// memory, where the run only writes them out.
TEST(DryRun, HoldsTheFirstThousandStderrLinesAndCountsTheRest) {
  TempDir dir;
  std::string config;
  // Each line is a mistyped setting that gives one warning. 1000 are kept, so 1500 are left for
  // the closing count.
  for (int i = 0; i < 2500; ++i) config += "KIL=YES\r\n";
  dir.WriteFile("ARKIVATE.CFG", config);
  dir.WriteFile("TSTHOST.LOG", kA);
  dir.MakeDirectory("LOGS");
  const Outcome dry = DryRunIn(dir, kArchiveDay);
  EXPECT_EQ(dry.status, 0) << dry.err;
  std::size_t warned = 0;
  // Counts the warnings in the report by searching on from one past the last hit; the limit must
  // be met exactly, not just kept to.
  for (std::size_t at = dry.out.find("is not a setting"); at != std::string::npos;
       at = dry.out.find("is not a setting", at + 1)) {
    ++warned;
  }
  EXPECT_EQ(warned, HeldBackPlatform::kKeptDiagnostics);
  EXPECT_NE(dry.out.find("(and 1500 more lines, not held here)"), std::string::npos);
}

}  // namespace
}  // namespace arkivate
