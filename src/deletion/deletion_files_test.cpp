#include "deletion/deletion_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "deletion/deletion_journal.h"
#include "deletion/earlier_run.h"
#include "deletion/source_deletion.h"
#include "failure/failure.h"
#include "support/deletion_case.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

// The log, its records and what the archive makes of them.
using namespace testing;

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

TEST(IsOtherFormOf, TheFixedNameADotAndSixteenLowercaseHexDigits) {
  const std::string fixed = "C:\\TERM\\.TSTHOST.LOG.arkivate";
  const struct {
    std::string name;
    bool is;
  } rows[] = {
      {fixed + ".0123456789abcdef", true},
      {fixed + ".0123456789ABCDEF", false},  // never made so
      {fixed + ".0123456789abcde", false},
      {fixed + ".0123456789abcdef0", false},
      {fixed + "-new.0123456789abcdef", false},  // another name's other form
      {fixed + "x0123456789abcdef", false},
      {fixed, false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsOtherFormOf(row.name, fixed), row.is) << row.name;
  EXPECT_TRUE(IsOtherFormOf(fixed + "-new.0123456789abcdef", fixed + "-new"));
}

// What another user lays under a name of the deletion's, as they could in a
// sticky shared directory before the station's run: a file, a directory or
// a FIFO, theirs.
enum class Laid { kFile, kDirectory, kFifo };

void LayAs(const std::string& path, Laid kind, uid_t owner) {
  switch (kind) {
    case Laid::kFile: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "theirs\n", 7), 7);
      ::close(fd);
      break;
    }
    case Laid::kDirectory:
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      break;
    case Laid::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
  }
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
}

// Kind, owner, size, mode and time: what "left exactly as it is" keeps.
std::string Looks(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "gone";
  return std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
         std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

constexpr uid_t kOtherUser = 54321;

std::size_t Lines(const std::string& err, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
    ++count;
  return count;
}

// Another user's file, directory or FIFO under the journal's name, its
// -new or its -old, on two archiving days: each day the log is archived and
// deleted as if it were not there, the file is left exactly as it is with
// one line naming it and its owner, and the run's own files leave nothing.
TEST(NamesInUse, AnotherUsersFileUnderADeletionNameStopsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "laying another user's file needs root";
  for (const char* name :
       {".TSTHOST.LOG.arkivate", ".TSTHOST.LOG.arkivate-new", ".TSTHOST.LOG.arkivate-old"}) {
    for (const Laid kind : {Laid::kFile, Laid::kDirectory, Laid::kFifo}) {
      const std::string what = std::string(name) + " as a " +
                               (kind == Laid::kFile   ? "file"
                                : kind == Laid::kFifo ? "FIFO"
                                                      : "directory");
      Deletion d(kA);
      LayAs(d.host.dir.Host(name), kind, kOtherUser);
      const std::string before = Looks(d.host.dir.Host(name));
      d.Convert();
      EXPECT_TRUE(DeleteSource(*d.host.platform, d.InUse())) << what << d.host.err;
      EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG")) << what;
      EXPECT_EQ(d.Body(), kConvertedA) << what;
      // The second day: the records of a new log, archived and deleted too.
      d.host.dir.WriteFile("TSTHOST.LOG", kB);
      d.NameFor("19970321");
      d.Convert();
      EXPECT_TRUE(DeleteSource(*d.host.platform, d.InUse())) << what << d.host.err;
      EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG")) << what;
      EXPECT_EQ(d.Body(), kConvertedB) << what;
      EXPECT_EQ(Looks(d.host.dir.Host(name)), before) << what;
      EXPECT_EQ(d.Hidden(), std::string(name) + " ") << what;
      // One line a run, naming it and its owner, and nothing else.
      EXPECT_EQ(Lines(d.host.err, "left " + d.Shown(d.host.dir.Dos() + "\\" + name) +
                                      " where it is: it belongs to user 54321,"),
                2u)
          << what << d.host.err;
      EXPECT_EQ(std::count(d.host.err.begin(), d.host.err.end(), '\n'), 2) << what << d.host.err;
    }
  }
}

// The conversion and its naming take time: a file another user lays under
// one of the deletion's names meanwhile is passed by all the same, left as
// it is, and the log is archived and deleted that day.
TEST(NamesInUse, ANameTakenWhileTheLogIsConvertedStopsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "laying another user's file needs root";
  for (const char* name : {".TSTHOST.LOG.arkivate-new", ".TSTHOST.LOG.arkivate-old"}) {
    Deletion d(kA);
    SourceDeletion deletion(*d.host.platform, d.paths, ConfigPath(d.settings), true);
    PendingArchive pending = d.ConvertUnnamed(deletion);
    // -new before the journal is written, -old before the log moves.
    const bool beforeTheMove = std::string_view(name).ends_with("-old");
    const auto lay = [&] { LayAs(d.host.dir.Host(name), Laid::kFile, kOtherUser); };
    if (!beforeTheMove) lay();
    ASSERT_EQ(deletion.Commit(pending), FinishResult::kDone) << name << d.host.err;
    if (beforeTheMove) lay();
    const std::string before = Looks(d.host.dir.Host(name));
    EXPECT_TRUE(deletion.Finish()) << name << d.host.err;
    EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG")) << name;
    EXPECT_EQ(d.Body(), kConvertedA) << name;
    EXPECT_EQ(Looks(d.host.dir.Host(name)), before) << name;
    EXPECT_EQ(d.Hidden(), std::string(name) + " ") << name;
  }
}

// With every fixed name another user's, a run stopped after the move leaves
// the journal and the moved log under names of their other form; the next
// run finds them among this user's own files and finishes the deletion.
TEST(NamesInUse, TheOtherFormsAreFoundAgainByTheNextRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "laying another user's file needs root";
  const std::vector<std::string> fixed = {".TSTHOST.LOG.arkivate", ".TSTHOST.LOG.arkivate-new",
                                          ".TSTHOST.LOG.arkivate-old"};
  Deletion d(kA);
  for (const std::string& name : fixed) LayAs(d.host.dir.Host(name), Laid::kFile, kOtherUser);
  d.Convert();
  HostOptions options;
  options.workingDirectory = d.host.dir.path();
  options.writeErr = [&d](std::string_view line) { d.host.err.append(std::string(line) + "\n"); };
  KeptOpenAfterTheMove stopped(options);
  EXPECT_FALSE(DeleteSource(stopped, d.InUse()));
  EXPECT_FALSE(d.host.dir.Exists("TSTHOST.LOG"));
  const std::string hidden = d.Hidden();
  // The journal and the moved log, each `<fixed name>.<16 hex digits>`.
  const auto otherForm = [&](const std::string& name) {
    const auto at = hidden.find(name + ".");
    return at != std::string::npos && hidden.find(' ', at) == at + name.size() + 17;
  };
  EXPECT_TRUE(otherForm(fixed[0]) && otherForm(fixed[2])) << hidden;
  EXPECT_NE(d.host.err.find("beside it as " + d.host.dir.Dos() + "\\" + fixed[2] + "."),
            std::string::npos)
      << d.host.err;
  EXPECT_EQ(StateOf(*d.host.platform, d.InUse()), DeletionState::kMovedAside);
  d.host.dir.WriteFile("TSTHOST.LOG", kB);  // the terminal's new log
  EXPECT_TRUE(FinishEarlierRun(*d.host.platform, d.InUse(), true).finished);
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kB);
  EXPECT_EQ(d.Hidden(), fixed[0] + " " + fixed[1] + " " + fixed[2] + " ");
  EXPECT_EQ(d.Body(), kConvertedA);
}

// Under the fixed names, once no other user has them, the run's files take
// those names again; a journal already under its other form stays in use
// until it goes, so what it says is not forgotten.
TEST(NamesInUse, AJournalUnderTheOtherFormStaysTheJournal) {
  if (::geteuid() != 0) GTEST_SKIP() << "laying another user's file needs root";
  Deletion d(kA);
  LayAs(d.host.dir.Host(".TSTHOST.LOG.arkivate"), Laid::kFile, kOtherUser);
  d.Convert();
  d.host.platform->AppendToFile("TSTHOST.LOG", kB);
  EXPECT_FALSE(DeleteSource(*d.host.platform, d.InUse()));  // grew: kept, archived up to kA
  ASSERT_EQ(::unlink(d.host.dir.Host(".TSTHOST.LOG.arkivate").c_str()), 0);
  const DeletionFiles in = NamesInUse(*d.host.platform, d.files);
  EXPECT_NE(in.journal, d.files.journal);
  EXPECT_EQ(UnarchivedRange(*d.host.platform, d.InUse()).from, kA.size());
  d.NameFor("19970321");
  d.Convert();
  EXPECT_EQ(d.Body(), kConvertedB);
  EXPECT_TRUE(DeleteSource(*d.host.platform, d.InUse()));
  EXPECT_EQ(d.Hidden(), "");
  EXPECT_EQ(NamesInUse(*d.host.platform, d.files).journal, d.files.journal);
}

}  // namespace
}  // namespace arkivate
