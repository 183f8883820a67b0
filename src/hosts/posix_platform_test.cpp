#include "hosts/posix_platform.h"

#include "hosts/posix_common.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>
#include <vector>

#include "failure/failure.h"
#include "support/failure_of.h"
#include "support/test_platform.h"
#include "text/directory.h"
#include "text/host_texts.h"
#include "text/text_file.h"

namespace arkivate {
namespace {

using testing::CodeOf;
using testing::PlaceOf;
using testing::TempDir;
using testing::TestHost;

std::string ReadFirstLine(Platform& platform, std::string_view path) {
  TextFileReader reader(platform, path);
  return std::string(reader.ReadLine());
}

TEST(PosixPlatform, ReportsTheInjectedDateDirectoryAndTail) {
  TestHost host("12-31-1999", "  /q");
  EXPECT_EQ(host.platform->TodayText(), "12-31-1999");
  EXPECT_EQ(host.platform->CurrentDirectoryText(), host.dir.Dos());
  EXPECT_EQ(host.platform->CommandTail(), "  /q");
  // The command tail as the program reads it: leading blanks go, the rest stays.
  EXPECT_EQ(CommandTail(*host.platform), "/q");
  TestHost tabs("12-31-1999", " \t/Q ");
  EXPECT_EQ(CommandTail(*tabs.platform), "\t/Q ");
  TestHost blanks("12-31-1999", "   ");
  EXPECT_EQ(CommandTail(*blanks.platform), "");
}

TEST(PosixPlatform, FindsPartsWithoutRegardToCase) {
  TestHost host;
  host.dir.MakeDirectory("logs");
  host.dir.WriteFile("logs/tsthost.log", "lower\r\n");
  host.dir.WriteFile("Tsthost.log", "mixed\r\n");
  host.dir.WriteFile("tsthost.log", "lower here\r\n");
  // The exact name wins; otherwise the first match in byte order.
  EXPECT_EQ(ReadFirstLine(*host.platform, "tsthost.log"), "lower here");
  EXPECT_EQ(ReadFirstLine(*host.platform, "TSTHOST.LOG"), "mixed");
  EXPECT_EQ(ReadFirstLine(*host.platform, "LOGS\\TSTHOST.LOG"), "lower");
  EXPECT_EQ(ReadFirstLine(*host.platform, host.dir.Dos() + "\\LOGS\\TSTHOST.LOG"), "lower");
  EXPECT_EQ(ReadFirstLine(*host.platform, host.dir.Dos() + "/logs//tsthost.log"), "lower");
}

TEST(PosixPlatform, MissingFilesAndDirectories) {
  TestHost host;
  host.dir.WriteFile("PLAIN", "x");
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("NONE.LOG"); }), kFileNotFound);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("NODIR\\X.LOG"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("PLAIN\\X.LOG"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("D:\\X.LOG"); }), kPathNotFound);
  EXPECT_EQ(FirstMatchingName(*host.platform, "NONE.LOG"), "");
  EXPECT_EQ(CodeOf([&] { FirstMatchingName(*host.platform, "NODIR\\NONE.LOG"); }), kPathNotFound);
}

TEST(PosixPlatform, OnlyRegularFilesAreReadOrFound) {
  TestHost host;
  host.dir.MakeDirectory("19970314.LOG");
  ASSERT_EQ(::mkfifo(host.dir.Host("FIFO.LOG").c_str(), 0600), 0);
  host.dir.WriteFile("real.log", "x");
  ASSERT_EQ(::symlink(host.dir.Host("real.log").c_str(), host.dir.Host("LINK.LOG").c_str()), 0);
  host.dir.WriteFile(".hidden.log", "x");

  EXPECT_EQ(FirstMatchingName(*host.platform, "19970314.LOG"), "");
  EXPECT_EQ(FirstMatchingName(*host.platform, "FIFO.LOG"), "");
  EXPECT_EQ(FirstMatchingName(*host.platform, "link.log"), "LINK.LOG");
  EXPECT_EQ(FirstMatchingName(*host.platform, "*.LOG"), "LINK.LOG");
  EXPECT_EQ(host.platform->MatchingNames(host.dir.Dos() + "\\").size(), 2u);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("19970314.LOG"); }), kAccessDenied);
  // A FIFO is refused at once instead of waiting for a writer.
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("FIFO.LOG"); }), kAccessDenied);
  // Nor is anything but a file (or a link to one) examined as a file.
  ASSERT_EQ(::symlink("gone", host.dir.Host("NOTHING.LOG").c_str()), 0);
  for (const char* name : {"19970314.LOG", "FIFO.LOG", "NOTHING.LOG"}) {
    EXPECT_EQ(host.platform->Examine(name), std::nullopt) << name;
  }
  EXPECT_TRUE(host.platform->Examine("LINK.LOG"));
}

// Writes `bytes` as a complete file at `path` and says how it ended.
FinishResult WriteWhole(Platform& platform, std::string_view path, std::string_view bytes) {
  auto file = platform.CreateArchive(path);
  file->Write(bytes);
  return file->Finish();
}

TEST(PosixPlatform, NewFilesTakeTheirNameAsWrittenAndNeverReplace) {
  TestHost host;
  host.dir.MakeDirectory("logs");
  EXPECT_EQ(WriteWhole(*host.platform, "LOGS\\New.CFG", "abc"), FinishResult::kDone);
  EXPECT_EQ(host.dir.List("logs"), "New.CFG");
  EXPECT_EQ(WriteWhole(*host.platform, "logs\\new.cfg", "xyz"), FinishResult::kNameTaken);
  EXPECT_EQ(host.dir.List("logs"), "New.CFG");
  EXPECT_EQ(host.dir.ReadFile("logs/New.CFG"), "abc");
}

// Both ways of writing an archive: unnamed, and under a hidden temporary name.
class ArchiveProtocol : public ::testing::TestWithParam<bool> {};

TEST_P(ArchiveProtocol, AnArchiveAppearsOnlyWhenFinished) {
  TestHost host("03-15-1997", "", GetParam());
  host.dir.MakeDirectory("logs");
  {
    auto archive = host.platform->CreateArchive("LOGS\\\\19970314.LOG");
    archive->Write("part");
    EXPECT_EQ(FirstMatchingName(*host.platform, "LOGS\\19970314.LOG"), "");
    EXPECT_EQ(archive->Finish(), FinishResult::kDone);
  }
  EXPECT_EQ(host.dir.List("logs"), "19970314.LOG");
  EXPECT_EQ(host.dir.ReadFile("logs/19970314.LOG"), "part");

  // Abandoned: nothing is left behind.
  { host.platform->CreateArchive("LOGS\\19970315.LOG")->Write("lost"); }
  EXPECT_EQ(host.dir.List("logs"), "19970314.LOG");

  // A name taken meanwhile, or already taken in another letter case, is
  // never replaced.
  auto late = host.platform->CreateArchive("LOGS\\19970316.LOG");
  late->Write("second");
  host.dir.WriteFile("logs/19970316.LOG", "first");
  EXPECT_EQ(late->Finish(), FinishResult::kNameTaken);
  late.reset();
  host.dir.WriteFile("logs/19970317.log", "first");
  EXPECT_EQ(WriteWhole(*host.platform, "LOGS\\19970317.LOG", "second"), FinishResult::kNameTaken);
  EXPECT_EQ(host.dir.List("logs"), "19970314.LOG 19970316.LOG 19970317.log");
  EXPECT_EQ(host.dir.ReadFile("logs/19970316.LOG"), "first");

  // A directory of that name is no archive, and cannot become one.
  host.dir.MakeDirectory("logs/19970318.LOG");
  EXPECT_EQ(CodeOf([&] { host.platform->CreateArchive("LOGS\\19970318.LOG"); }), kAccessDenied);

  EXPECT_EQ(CodeOf([&] { host.platform->CreateArchive("NODIR\\19970314.LOG"); }), kPathNotFound);
}

INSTANTIATE_TEST_SUITE_P(PosixPlatform, ArchiveProtocol, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "HiddenName"; });

TEST(PosixPlatform, AFileIsHeldOnlyWhileNobodyElseHasItOpen) {
  TestHost host;
  host.dir.WriteFile("TSTHOST.LOG", "one\r\n");
  {
    // Open in another program, which may still write to it: not held.
    auto other = host.platform->OpenForReading("TSTHOST.LOG");
    EXPECT_EQ(host.platform->HoldFile("tsthost.log"), nullptr);
  }
  auto held = host.platform->HoldFile("tsthost.log");
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->Alone());
  EXPECT_EQ(held->Identity().size, 5u);
  char bytes[8] = {};
  EXPECT_EQ(held->ReadAt(1, bytes, sizeof bytes), 4u);
  EXPECT_EQ(std::string(bytes, 4), "ne\r\n");
  EXPECT_TRUE(held->LetWaitersThrough());

  // Moved within its directory, never over another file, then removed.
  host.dir.WriteFile("TAKEN", "x");
  EXPECT_EQ(CodeOf([&] { held->MoveTo("TAKEN"); }), kAccessDenied);
  // A move that fails says so, not that a deletion failed.
  EXPECT_EQ(PlaceOf([&] { held->MoveTo("TAKEN"); }), static_cast<int>(Place::kPosixMove));
  EXPECT_TRUE(held->MoveTo(".TSTHOST.LOG.old"));
  EXPECT_EQ(host.dir.List(), ".TSTHOST.LOG.old TAKEN");
  held->Remove();
  EXPECT_EQ(host.dir.List(), "TAKEN");
}

// The held file moves and goes in the directory it was held in, even once
// that directory has another name and another stands under the old one.
TEST(PosixPlatform, AHeldFileMovesInTheDirectoryItWasHeldIn) {
  TestHost host;
  host.dir.MakeDirectory("SUB");
  host.dir.WriteFile("SUB/TSTHOST.LOG", "held\r\n");
  auto held = host.platform->HoldFile("SUB\\TSTHOST.LOG");
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(::rename(host.dir.Host("SUB").c_str(), host.dir.Host("WAS").c_str()), 0);
  host.dir.MakeDirectory("SUB");
  host.dir.WriteFile("SUB/TSTHOST.LOG", "another\r\n");
  EXPECT_TRUE(held->MoveTo("SUB\\.TSTHOST.LOG.old"));
  EXPECT_EQ(host.dir.List("SUB"), "TSTHOST.LOG");
  EXPECT_EQ(host.dir.ReadFile("SUB/TSTHOST.LOG"), "another\r\n");
  // Listed, not opened: an open would wait for the lease to be let go.
  EXPECT_EQ(host.dir.List("WAS"), ".TSTHOST.LOG.old");
  held->Remove();
  EXPECT_EQ(host.dir.List("WAS"), "");
  EXPECT_EQ(host.dir.List("SUB"), "TSTHOST.LOG");
}

// A rename moves a name, not a file: the held file alone is moved or
// removed, never one put under its name since it was held.
TEST(PosixPlatform, AHeldFileIsMovedAndRemovedOnlyUnderItsOwnName) {
  TestHost host;
  host.dir.WriteFile("TSTHOST.LOG", "old\r\n");
  auto held = host.platform->HoldFile("TSTHOST.LOG");
  ASSERT_NE(held, nullptr);
  host.dir.WriteFile("NEW", "new\r\n");
  ASSERT_EQ(::rename(host.dir.Host("NEW").c_str(), host.dir.Host("TSTHOST.LOG").c_str()), 0);
  EXPECT_FALSE(held->MoveTo(".TSTHOST.LOG.old"));
  EXPECT_EQ(host.dir.List(), "TSTHOST.LOG");
  EXPECT_EQ(host.dir.ReadFile("TSTHOST.LOG"), "new\r\n");

  auto again = host.platform->HoldFile("TSTHOST.LOG");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->MoveTo(".TSTHOST.LOG.old"));
  host.dir.WriteFile("OTHER", "other\r\n");
  ASSERT_EQ(::rename(host.dir.Host("OTHER").c_str(), host.dir.Host(".TSTHOST.LOG.old").c_str()), 0);
  EXPECT_NE(CodeOf([&] { again->Remove(); }), 0);
  EXPECT_EQ(host.dir.ReadFile(".TSTHOST.LOG.old"), "other\r\n");
}

TEST(PosixPlatform, SmallFilesAreReplacedWholeAndAppendedToInOneWrite) {
  TestHost host;
  EXPECT_EQ(host.platform->ReadOwnFile(".J").kind, OwnFile::kNone);
  host.platform->ReplaceFile(".J", ".J-new", "first");
  host.dir.WriteFile(".J-new", "left by a killed run");
  host.platform->ReplaceFile(".J", ".J-new", "second");
  EXPECT_EQ(host.platform->ReadOwnFile(".J").bytes, "second");
  EXPECT_EQ(host.dir.List(), ".J");
  // Something far larger than this program writes is not read into memory.
  host.dir.WriteFile(".BIG", std::string((1 << 20) + 1, 'x'));
  const OwnFile big = host.platform->ReadOwnFile(".BIG");
  EXPECT_EQ(big.kind, OwnFile::kNotOurs);
  EXPECT_EQ(big.bytes, "");

  host.platform->AppendToFile("NEW.LOG", "A\r\n");
  host.platform->AppendToFile("new.log", "B\r\n");
  EXPECT_EQ(host.dir.ReadFile("NEW.LOG"), "A\r\nB\r\n");

  const auto id = host.platform->Examine("new.log");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size, 6u);
  EXPECT_EQ(host.platform->Examine("NONE.LOG"), std::nullopt);
  EXPECT_EQ(host.platform->RemoveName("NEW.LOG"), std::nullopt);
  EXPECT_EQ(host.platform->Examine("NEW.LOG"), std::nullopt);
}

// Whose a name is, by what has the name itself: the deletion leaves another
// user's file alone, and reads a journal only when it is this user's.
TEST(PosixPlatform, OwnersOfNamesAreToldApart) {
  TestHost host;
  host.dir.WriteFile(".MINE", "journal");
  ASSERT_EQ(::symlink("nowhere", host.dir.Host(".LINK").c_str()), 0);
  EXPECT_EQ(host.platform->LookAtName(".NONE").kind, NameLook::kFree);
  EXPECT_EQ(host.platform->LookAtName(".MINE").kind, NameLook::kThisUser);
  EXPECT_EQ(host.platform->LookAtName(".LINK").kind, NameLook::kThisUser);  // a link to nothing
  EXPECT_EQ(host.platform->ReadOwnFile(".MINE").kind, OwnFile::kOurs);
  // The same look sees the file under the name itself: the regular file,
  // never what a link leads to, nor a FIFO or a directory.
  ASSERT_EQ(::symlink(".MINE", host.dir.Host(".TO-MINE").c_str()), 0);
  ASSERT_EQ(::mkfifo(host.dir.Host(".FIFO").c_str(), 0600), 0);
  host.dir.MakeDirectory(".DIR");
  const auto mine = host.platform->LookAtName(".MINE").file;
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->size, 7u);
  EXPECT_EQ(mine->inode, host.platform->Examine(".MINE")->inode);
  for (const char* name : {".NONE", ".LINK", ".TO-MINE", ".FIFO", ".DIR"})
    EXPECT_FALSE(host.platform->LookAtName(name).file.has_value()) << name;
  if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  host.dir.WriteFile(".THEIRS", "journal");
  ASSERT_EQ(::symlink(".MINE", host.dir.Host(".THEIR-LINK").c_str()), 0);
  ASSERT_EQ(::mkfifo(host.dir.Host(".THEIR-FIFO").c_str(), 0644), 0);
  for (const char* name : {".THEIRS", ".THEIR-LINK", ".THEIR-FIFO"}) {
    const std::string path = host.dir.Host(name);
    ASSERT_EQ(::lchown(path.c_str(), 54321, 54321), 0);
    const NameLook owner = host.platform->LookAtName(name);
    EXPECT_EQ(owner.kind, NameLook::kOtherUser) << name;
    EXPECT_EQ(owner.who, "user 54321") << name;
    EXPECT_EQ(host.platform->ReadOwnFile(name).kind, OwnFile::kNotOurs) << name;
  }
  // The read checks the owner itself: a name found free a moment before
  // may be another user's by the time it is read.
  EXPECT_NE(host.platform->ReadOwnFile(".THEIRS").why.find("it belongs to user 54321"),
            std::string::npos);
}

TEST(PosixPlatform, NamesBeginningAreExactAndInByteOrder) {
  TestHost host;
  for (const char* name : {".J.b", ".J.a", ".J-new", ".j.c", ".J"}) host.dir.WriteFile(name, "");
  host.dir.MakeDirectory(".J.dir");
  const std::string here = host.dir.Dos() + "\\";
  EXPECT_EQ(host.platform->NamesBeginning(here + ".J."),
            (std::vector<std::string>{here + ".J.a", here + ".J.b", here + ".J.dir"}));
  EXPECT_EQ(host.platform->NamesBeginning(here + ".X").size(), 0u);
  const std::string a = host.platform->UnguessableText();
  const std::string b = host.platform->UnguessableText();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

// A name the file system refuses as too long names no file: looking it up
// finds nothing, and only making it fails. A path too long as a whole may
// still lead to a file, so it stays a failure.
TEST(PosixPlatform, ANameTooLongForTheHostNamesNothing) {
  TestHost host;
  const std::string tooLong = "." + std::string(300, 'A') + ".arkivate";
  EXPECT_EQ(host.platform->Examine(tooLong), std::nullopt);
  EXPECT_EQ(host.platform->ReadOwnFile(tooLong).kind, OwnFile::kNone);
  EXPECT_EQ(host.platform->ExamineLink(tooLong).kind, FileLink::kFile);
  EXPECT_FALSE(host.platform->IsReadOnly(tooLong));
  EXPECT_EQ(CodeOf([&] { host.platform->ReplaceFile(tooLong, tooLong + "-new", "x"); }),
            kBadFileName);
  EXPECT_EQ(host.dir.List(), "");

  // A file at the end of a path longer than the host takes in one call.
  const std::string part(250, 'D');
  constexpr int kDepth = 16;
  std::vector<int> fds{::open(host.dir.path().c_str(), O_RDONLY | O_DIRECTORY)};
  std::string deep;
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fds.back(), part.c_str(), 0700), 0);
    fds.push_back(::openat(fds.back(), part.c_str(), O_RDONLY | O_DIRECTORY));
    deep += part + "\\";
  }
  const std::string last(100, 'F');
  ::close(::openat(fds.back(), last.c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_GE(deep.size() + last.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(CodeOf([&] { host.platform->Examine(deep + last); }), kBadFileName);
  ::unlinkat(fds.back(), last.c_str(), 0);
  for (int i = kDepth; i > 0; --i) {
    ::close(fds[static_cast<std::size_t>(i)]);
    ::unlinkat(fds[static_cast<std::size_t>(i - 1)], part.c_str(), AT_REMOVEDIR);
  }
  ::close(fds.front());
}

TEST(PosixPlatform, LinksAreFollowedAndToldApart) {
  TestHost host;
  host.dir.MakeDirectory("elsewhere");
  host.dir.WriteFile("real.log", "here");
  host.dir.WriteFile("elsewhere/far.log", "far");
  ASSERT_EQ(::symlink("real.log", host.dir.Host("NEAR.LOG").c_str()), 0);
  ASSERT_EQ(::symlink(host.dir.Host("real.log").c_str(), host.dir.Host("ABS.LOG").c_str()), 0);
  ASSERT_EQ(::symlink("NEAR.LOG", host.dir.Host("CHAIN.LOG").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere/far.log", host.dir.Host("FAR.LOG").c_str()), 0);
  ASSERT_EQ(::symlink("gone.log", host.dir.Host("DANGLING.LOG").c_str()), 0);

  EXPECT_EQ(host.platform->ExamineLink("real.log").kind, FileLink::kFile);
  for (const char* name : {"NEAR.LOG", "ABS.LOG", "CHAIN.LOG"}) {
    const FileLink link = host.platform->ExamineLink(name);
    EXPECT_EQ(link.kind, FileLink::kLinkInSameDirectory) << name;
    EXPECT_EQ(link.target, "real.log") << name;
  }
  EXPECT_EQ(host.platform->ExamineLink("FAR.LOG").kind, FileLink::kLinkElsewhere);
  EXPECT_EQ(host.platform->Examine("FAR.LOG")->size, 3u);
  EXPECT_EQ(host.platform->Examine("DANGLING.LOG"), std::nullopt);

  // A link to nothing in an archive's place is no archive of this day.
  host.dir.MakeDirectory("logs");
  ASSERT_EQ(::symlink("gone", host.dir.Host("logs/19970314.LOG").c_str()), 0);
  EXPECT_EQ(FirstMatchingName(*host.platform, "LOGS\\19970314.LOG"), "");
  EXPECT_EQ(CodeOf([&] { host.platform->CreateArchive("LOGS\\19970314.LOG"); }), kAccessDenied);
}

TEST(PosixPlatform, AFileWithoutAWriteBitIsReadOnly) {
  TestHost host;
  host.dir.WriteFile("A.LOG", "x");
  EXPECT_FALSE(host.platform->IsReadOnly("A.LOG"));
  ASSERT_EQ(::chmod(host.dir.Host("A.LOG").c_str(), 0444), 0);
  EXPECT_TRUE(host.platform->IsReadOnly("A.LOG"));
}

TEST(PosixPlatform, RunsTakeTurns) {
  TestHost host;
  auto first = host.platform->LockRun(".arkivate.lock");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->whyAlone(), "");
  // A file no other user may open, so that none can take the turn.
  struct stat st;
  ASSERT_EQ(::lstat(host.dir.Host(".arkivate.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(host.platform->LookAtTurn(".arkivate.lock").busy);
  // The lock belongs to the open file: a second run waits until it goes;
  // a third that comes as it goes finds the file gone, makes it anew, and
  // the two still take turns.
  HostOptions options;
  options.workingDirectory = host.dir.path();
  PosixPlatform other(options), third(options);
  std::atomic<int> turns = 0;
  std::atomic<bool> together = false;
  const auto take = [&](PosixPlatform& platform) {
    auto lock = platform.LockRun(".arkivate.lock");
    if (++turns > 1) together = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --turns;
  };
  std::thread second([&] { take(other); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(turns, 0);
  first.reset();
  std::thread last([&] { take(third); });
  second.join();
  last.join();
  EXPECT_FALSE(together);
  // Each turn let go leaves nothing behind.
  EXPECT_EQ(host.dir.List(), "");
  EXPECT_FALSE(host.platform->LookAtTurn(".arkivate.lock").busy);
}

// What stands under the turn's name and is not a lock file of this user's:
// this user's own goes and the turn is taken on a new one.
TEST(PosixPlatform, AStrayEntryUnderTheTurnsNameIsReplacedWhenItIsThisUsers) {
  const struct {
    const char* what;
    std::function<void(testing::TempDir&)> make;
  } rows[] = {
      {"a link",
       [](testing::TempDir& dir) {
         ASSERT_EQ(::symlink("/etc/passwd", dir.Host(".arkivate.lock").c_str()), 0);
       }},
      {"a FIFO", [](testing::TempDir& dir) { ::mkfifo(dir.Host(".arkivate.lock").c_str(), 0600); }},
      {"a directory", [](testing::TempDir& dir) { dir.MakeDirectory(".arkivate.lock"); }},
  };
  for (const auto& row : rows) {
    TestHost host;
    row.make(host.dir);
    auto lock = host.platform->LockRun(".arkivate.lock");
    EXPECT_EQ(lock->whyAlone(), "") << row.what;
    struct stat st;
    ASSERT_EQ(::lstat(host.dir.Host(".arkivate.lock").c_str(), &st), 0) << row.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << row.what;
    lock.reset();
    EXPECT_EQ(host.dir.List(), "") << row.what;
  }
}

TEST(PosixPlatform, DiagnosticsShowTheHostPathAndNoControlBytes) {
  TestHost host;
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("NONE.LOG"); }), kFileNotFound);
  try {
    host.platform->OpenForReading("NO\nDIR\\X.LOG");
  } catch (const Failure& failure) {
    host.platform->WriteDiagnostic(Severity::kFailure, std::string("arkivate: ") + failure.what());
  }
  EXPECT_EQ(host.err, "arkivate: cannot find the directory of NO\\nDIR\\X.LOG (" + host.dir.path() +
                          "/NO\\nDIR/X.LOG): No such file or directory\n");
}

TEST(PosixPlatform, AMissingWorkingDirectoryIsAFailureBeforeAnything) {
  HostOptions options;
  options.workingDirectoryError = "No such file or directory";
  PosixPlatform platform(options);
  EXPECT_EQ(CodeOf([&] { platform.CurrentDirectoryText(); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { platform.OpenForReading("A.LOG"); }), kPathNotFound);
}

TEST(PosixPlatform, PathsUnderTheWorkingDirectoryNeedNoSearchableParents) {
  if (::geteuid() == 0) GTEST_SKIP() << "root searches every directory";
  TestHost host;
  host.dir.MakeDirectory("inner");
  host.dir.WriteFile("inner/A.LOG", "x\r\n");
  HostOptions options;
  options.workingDirectory = host.dir.Host("inner");
  PosixPlatform platform(options);
  ASSERT_EQ(::chmod(host.dir.path().c_str(), 0600), 0);
  EXPECT_EQ(ReadFirstLine(platform, "A.LOG"), "x");
  EXPECT_EQ(ReadFirstLine(platform, AsciiUpperCase(platform.CurrentDirectoryText()) + "\\a.log"),
            "x");
  ::chmod(host.dir.path().c_str(), 0700);
}

// The diagnostic of the failure `call` raised, or "" when it raised none.
std::string FailureText(auto&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

constexpr uid_t kOtherUser = 54321;

void LinkAs(const std::string& target, const std::string& path, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

constexpr uid_t kStationUser = 54322;

// Runs `check` in a child process as the station user, in `directory`
// (entered while still root, so that its parents need not be open to it);
// true when the child ran it without a test failure.
bool AsStationUser(const std::string& directory, const std::function<void(PosixPlatform&)>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(kStationUser, kStationUser, kStationUser) != 0 ||
        ::setresuid(kStationUser, kStationUser, kStationUser) != 0) {
      ::_exit(2);
    }
    HostOptions options;
    options.workingDirectory = directory;
    options.processWorkingDirectory = true;
    PosixPlatform platform(options);
    check(platform);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// In a directory that others may write, every link on the way to the log,
// and the file at its end, must be this user's or the directory's owner's:
// another user's link or file is never read through, wherever in the chain.
TEST(PosixPlatform, EveryLinkOnTheWayToTheLogPassesTheRuleTheFirstDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's links need root";
  struct Row {
    const char* what;
    std::function<void(const TempDir&)> lay;  // in "shared" (1777), "own" (the station's 0755)
    const char* log;
    const char* refusal;  // what the failure says after the log's name; "" reads it
  };
  const auto theirs = [](const TempDir& d, const char* name) {
    d.WriteFile(name, "theirs\r\n");
    ASSERT_EQ(::chown(d.Host(name).c_str(), kOtherUser, kOtherUser), 0);
  };
  const Row rows[] = {
      {"the station's link to its file",
       [&](const TempDir& d) { LinkAs("real", d.Host("shared/A.LOG"), kStationUser); },
       "shared\\A.LOG", ""},
      {"another user's link",
       [&](const TempDir& d) { LinkAs("real", d.Host("shared/A.LOG"), kOtherUser); },
       "shared\\A.LOG", ": it is a link that user 54321 made in a directory others may write"},
      {"the station's link to another user's link",
       [&](const TempDir& d) {
         LinkAs("second", d.Host("shared/A.LOG"), kStationUser);
         LinkAs("../private/secret", d.Host("shared/second"), kOtherUser);
       },
       "shared\\A.LOG",
       "/shared/second is a link that user 54321 made in a directory others may write"},
      {"a third link, another user's, in another shared directory",
       [&](const TempDir& d) {
         LinkAs("second", d.Host("shared/A.LOG"), kStationUser);
         LinkAs("../shared2/third", d.Host("shared/second"), kStationUser);
         LinkAs("../private/secret", d.Host("shared2/third"), kOtherUser);
       },
       "shared\\A.LOG",
       "/shared2/third is a link that user 54321 made in a directory others may write"},
      {"another user's link to a directory on the way",
       [&](const TempDir& d) { LinkAs("../private", d.Host("shared/dir"), kOtherUser); },
       "shared\\DIR\\SECRET",
       "/shared/dir is a link that user 54321 made in a directory others may write"},
      {"another user's link in a directory only the station may write",
       [&](const TempDir& d) { LinkAs("../private/secret", d.Host("own/A.LOG"), kOtherUser); },
       "own\\A.LOG", ""},
      {"another user's file under the log's name",
       [&](const TempDir& d) { theirs(d, "shared/A.LOG"); }, "shared\\A.LOG",
       ": it belongs to user 54321, not to user 54322 who runs arkivate, in a directory others "
       "may write: it is not read"},
      {"the station's link to another user's file",
       [&](const TempDir& d) {
         LinkAs("theirs", d.Host("shared/A.LOG"), kStationUser);
         theirs(d, "shared/theirs");
       },
       "shared\\A.LOG", "/shared/theirs belongs to user 54321, not to user 54322"},
      {"another user's file in a directory another group may write",
       [&](const TempDir& d) { theirs(d, "group/A.LOG"); }, "group\\A.LOG",
       ": it belongs to user 54321"},
      {"another user's file in a directory only the station may write",
       [&](const TempDir& d) { theirs(d, "own/A.LOG"); }, "own\\A.LOG", ""},
  };
  for (const Row& row : rows) {
    TestHost host;
    ASSERT_EQ(::chmod(host.dir.path().c_str(), 0755), 0);
    const auto make = [&](const char* name, mode_t mode, uid_t owner, gid_t group) {
      host.dir.MakeDirectory(name);
      ASSERT_EQ(::chown(host.dir.Host(name).c_str(), owner, group), 0);
      ASSERT_EQ(::chmod(host.dir.Host(name).c_str(), mode), 0);
    };
    make("shared", 01777, 0, 0);
    make("shared2", 01777, 0, 0);
    make("own", 0755, kStationUser, kStationUser);
    make("private", 0700, kStationUser, kStationUser);
    make("group", 0775, 0, kOtherUser);
    for (const char* name : {"shared/real", "private/secret"}) {
      host.dir.WriteFile(name, std::string(name) + "\r\n");
      ASSERT_EQ(::chown(host.dir.Host(name).c_str(), kStationUser, kStationUser), 0);
    }
    ASSERT_EQ(::chmod(host.dir.Host("private/secret").c_str(), 0600), 0);
    row.lay(host.dir);
    EXPECT_TRUE(AsStationUser(host.dir.path(), [&](PosixPlatform& platform) {
      const std::string text = FailureText([&] { ReadFirstLine(platform, row.log); });
      if (*row.refusal == '\0') {
        EXPECT_EQ(text, "") << row.what;
        return;
      }
      EXPECT_NE(text.find(row.refusal), std::string::npos) << row.what << ": " << text;
      EXPECT_EQ(CodeOf([&] { platform.OpenForReading(row.log); }), kAccessDenied) << row.what;
    })) << row.what;
  }
}

TEST(PosixPlatform, TheLogIsFoundThroughAFewLinksAtMost) {
  TestHost host;
  host.dir.WriteFile("real", "x\r\n");
  std::string previous = "real";
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "L" + std::to_string(i);
    ASSERT_EQ(::symlink(previous.c_str(), host.dir.Host(name).c_str()), 0);
    previous = name;
  }
  EXPECT_EQ(ReadFirstLine(*host.platform, "L8"), "x");
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("L9"); }), kPathNotFound);
  ASSERT_EQ(::symlink("LOOP2", host.dir.Host("LOOP1").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP1", host.dir.Host("LOOP2").c_str()), 0);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("LOOP1"); }), kPathNotFound);
  ASSERT_EQ(::mkfifo(host.dir.Host("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", host.dir.Host("TOFIFO").c_str()), 0);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("TOFIFO"); }), kAccessDenied);
}

// As root, each directory of the save or log directory's path is checked as
// it is walked, and each link on the way: one another user could change
// would let that user choose where root writes and deletes. The dry run
// asks the host the same.
TEST(PosixPlatform, RootRefusesADirectoryReachedThroughWhatAnotherUserCouldChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "the check is root's";
  struct Row {
    const char* what;
    mode_t pubMode;
    gid_t pubGroup;
    uid_t pubOwner;
    // "link": a link to private/ of `linkOwner`; "dir": a directory of
    // `linkOwner` (0755, or 0777 with "open dir")
    const char* arklogs;
    uid_t linkOwner;
    const char* refusal;  // after "goes through <the test's directory>"; "" passes
  };
  // The directory itself, as it has always been checked: what follows its name.
  constexpr const char* kItself = "itself: ";
  const Row rows[] = {
      {"another user's link in a world-writable directory", 0777, 0, 0, "link", kOtherUser,
       "/pub, which may be written by others"},
      {"another user's link in a sticky directory", 01777, 0, 0, "link", kOtherUser,
       "/pub, which may be written by others"},
      {"root's link in a sticky directory", 01777, 0, 0, "link", 0, ""},
      {"another user's link in root's own directory", 0755, 0, 0, "link", kOtherUser,
       "/pub/arklogs, which is a link that user 54321 made"},
      {"root's directory in a world-writable directory", 0777, 0, 0, "dir", 0,
       "/pub, which may be written by others"},
      {"root's directory in a sticky directory", 01777, 0, 0, "dir", 0, ""},
      {"root's directory in a directory another group may write", 0775, kOtherUser, 0, "dir", 0,
       "/pub, which may be written by others or by a group other than root's"},
      {"root's directory in a directory root's group may write", 0775, 0, 0, "dir", 0, ""},
      {"root's directory in another user's directory", 0755, 0, kOtherUser, "dir", 0,
       "/pub, which belongs to user 54321"},
      {"another user's directory in root's own", 0755, 0, 0, "dir", kOtherUser,
       "itself: belongs to user 54321"},
      {"root's directory that others may write, in root's own", 0755, 0, 0, "open dir", 0,
       "itself: may be written by others"},
  };
  for (const Row& row : rows) {
    TestHost host;
    host.dir.MakeDirectory("pub");
    host.dir.MakeDirectory("private");
    const std::string pub = host.dir.Host("pub");
    ASSERT_EQ(::chmod(host.dir.Host("private").c_str(), 0700), 0);
    if (std::string_view(row.arklogs) != "link") {
      host.dir.MakeDirectory("pub/arklogs");
      ASSERT_EQ(::chown(host.dir.Host("pub/arklogs").c_str(), row.linkOwner, 0), 0);
      ASSERT_EQ(::chmod(host.dir.Host("pub/arklogs").c_str(),
                        std::string_view(row.arklogs) == "dir" ? 0755 : 0777),
                0);
    } else {
      LinkAs("../private", host.dir.Host("pub/arklogs"), row.linkOwner);
    }
    ASSERT_EQ(::chown(pub.c_str(), row.pubOwner, row.pubGroup), 0);
    ASSERT_EQ(::chmod(pub.c_str(), row.pubMode), 0);
    const std::string itself = "PUB\\ARKLOGS\\ (" + host.dir.Host("pub/arklogs") + ") ";
    const std::string_view refusal = row.refusal;
    const std::string wanted =
        refusal.starts_with(kItself)
            ? itself + std::string(refusal.substr(std::string_view(kItself).size()))
            : "the way to " + itself + "goes through " + host.dir.path() + std::string(refusal);
    const auto why = host.platform->WhyUnsafeDirectory("PUB\\ARKLOGS\\");
    if (*row.refusal == '\0') {
      EXPECT_EQ(why, std::nullopt) << row.what << ": " << why.value_or("");
      continue;
    }
    ASSERT_TRUE(why.has_value()) << row.what;
    EXPECT_EQ(why->rfind(wanted, 0), 0u) << row.what << ": " << *why;
  }
}

// Root's log behind a link: the way to the file it reads passes the same
// check as the directories, so nobody else chooses what root archives.
TEST(PosixPlatform, RootReadsTheLogOnlyThroughWhatNoOtherUserCouldChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "the check is root's";
  TestHost host;
  host.dir.MakeDirectory("pub");
  host.dir.WriteFile("pub/x.log", "x\r\n");
  ASSERT_EQ(::symlink("pub/x.log", host.dir.Host("A.LOG").c_str()), 0);
  EXPECT_EQ(ReadFirstLine(*host.platform, "A.LOG"), "x");
  ASSERT_EQ(::chmod(host.dir.Host("pub").c_str(), 0777), 0);
  EXPECT_NE(FailureText([&] {
              host.platform->OpenForReading("A.LOG");
            }).find(host.dir.Host("pub") + " may be written by others"),
            std::string::npos);
}

TEST(DeleteMatching, DeletesEveryMatchAndFailsOnNone) {
  TestHost host;
  host.dir.WriteFile("A.LOG", "");
  host.dir.WriteFile("B.LOG", "");
  host.dir.WriteFile("C.TXT", "");
  DeleteMatching(*host.platform, "*.LOG");
  EXPECT_EQ(host.dir.List(), "C.TXT");
  EXPECT_EQ(CodeOf([&] { DeleteMatching(*host.platform, "NONE.LOG"); }), kFileNotFound);
  EXPECT_EQ(CodeOf([&] { DeleteMatching(*host.platform, ""); }), kBadArgument);
}

}  // namespace
}  // namespace arkivate

namespace arkivate {
namespace {

// An owner is told as an operator knows them: by name, beside the number
// that is the whole truth where the system has no name for it.
TEST(UserText, NamesAUserBesideItsNumber) {
  EXPECT_EQ(posix::UserText(0), "user 0 (root)");
  EXPECT_EQ(posix::UserText(3999999999u), "user 3999999999");
}

}  // namespace
}  // namespace arkivate
