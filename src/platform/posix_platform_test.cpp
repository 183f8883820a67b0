/*
 * Runs the POSIX Platform against a directory on disk that TestHost sets up, to check how DOS
 * paths find files, how new files get their names and when a file may be deleted. Most tests place
 * files through host.dir, act on them through host.platform with DOS paths, and then look at the
 * directory again through host.dir. Expected failures pass through CodeOf, so that one comparison
 * shows both that a call failed and with which code.
 */
#include "platform/posix_platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/test_platform.h"
#include "text/directory.h"
#include "text/failure.h"
#include "text/host_texts.h"
#include "text/text_file.h"

namespace arkivate {
namespace {

using testing::TestHost;

// A call that returns normally gives 0. Exceptions other than Failure pass through and fail the
// test.
int CodeOf(auto&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

// The line is copied into a string, so it stays valid after the local reader is gone. Where files
// hold different texts, it tells which file the path reached.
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
  // Only blanks are stripped: the tab stops the stripping and stays, as does the blank at the end.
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
  // Neither name in upper case exists, so byte order decides: "Tsthost.log" comes before
  // "tsthost.log" because 'T' (0x54) is less than 't' (0x74).
  EXPECT_EQ(ReadFirstLine(*host.platform, "TSTHOST.LOG"), "mixed");
  // Directory parts are matched without regard to case too.
  EXPECT_EQ(ReadFirstLine(*host.platform, "LOGS\\TSTHOST.LOG"), "lower");
  EXPECT_EQ(ReadFirstLine(*host.platform, host.dir.Dos() + "\\LOGS\\TSTHOST.LOG"), "lower");
  // Slashes work as separators, may be mixed with backslashes, and may be doubled.
  EXPECT_EQ(ReadFirstLine(*host.platform, host.dir.Dos() + "/logs//tsthost.log"), "lower");
}

TEST(PosixPlatform, MissingFilesAndDirectories) {
  TestHost host;
  host.dir.WriteFile("PLAIN", "x");
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("NONE.LOG"); }), kFileNotFound);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("NODIR\\X.LOG"); }), kPathNotFound);
  // A plain file in the place of a directory counts as a missing path, not as a missing file.
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("PLAIN\\X.LOG"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("D:\\X.LOG"); }), kPathNotFound);
  // A search without a match is an empty answer, not a failure; only the missing directory below
  // makes it throw.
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
  // A symbolic link to a regular file counts as a regular file.
  EXPECT_EQ(FirstMatchingName(*host.platform, "link.log"), "LINK.LOG");
  // The hidden file, the directory and the FIFO would all sort before LINK.LOG, so this answer
  // shows that each was left out.
  EXPECT_EQ(FirstMatchingName(*host.platform, "*.LOG"), "LINK.LOG");
  // A pattern that ends in a separator lists the whole directory; the two names are the link and
  // real.log.
  EXPECT_EQ(host.platform->MatchingNames(host.dir.Dos() + "\\").size(), 2u);
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("19970314.LOG"); }), kAccessDenied);
  // A FIFO is refused at once instead of waiting for a writer.
  EXPECT_EQ(CodeOf([&] { host.platform->OpenForReading("FIFO.LOG"); }), kAccessDenied);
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
  // The existing directory is found without regard to case, while the new file keeps the mixed
  // case it was given.
  EXPECT_EQ(WriteWhole(*host.platform, "LOGS\\New.CFG", "abc"), FinishResult::kDone);
  EXPECT_EQ(host.dir.List("logs"), "New.CFG");
  // A name that differs only in letter case is taken, and the old content stays.
  EXPECT_EQ(WriteWhole(*host.platform, "logs\\new.cfg", "xyz"), FinishResult::kNameTaken);
  EXPECT_EQ(host.dir.List("logs"), "New.CFG");
  EXPECT_EQ(host.dir.ReadFile("logs/New.CFG"), "abc");
}

// Both ways of writing an archive: unnamed, and under a hidden temporary name.
class ArchiveProtocol : public ::testing::TestWithParam<bool> {};

TEST_P(ArchiveProtocol, AnArchiveAppearsOnlyWhenFinished) {
  // The parameter picks the way of writing: true is unnamed, false is the hidden temporary name.
  TestHost host("03-15-1997", "", GetParam());
  host.dir.MakeDirectory("logs");
  {
    auto archive = host.platform->CreateArchive("LOGS\\\\19970314.LOG");
    archive->Write("part");
    // The bytes are written but not finished, so a search must not find the archive yet.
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
  // The file appears after CreateArchive, so only Finish can notice that the name is gone.
  host.dir.WriteFile("logs/19970316.LOG", "first");
  EXPECT_EQ(late->Finish(), FinishResult::kNameTaken);
  // Destroyed before the listing below, so that its cleanup has run by then.
  late.reset();
  host.dir.WriteFile("logs/19970317.log", "first");
  EXPECT_EQ(WriteWhole(*host.platform, "LOGS\\19970317.LOG", "second"), FinishResult::kNameTaken);
  EXPECT_EQ(host.dir.List("logs"), "19970314.LOG 19970316.LOG 19970317.log");
  EXPECT_EQ(host.dir.ReadFile("logs/19970316.LOG"), "first");

  // A directory of that name is no archive, and cannot become one.
  host.dir.MakeDirectory("logs/19970318.LOG");
  // Refused by CreateArchive itself, before a byte is written; a name taken by a file is a result
  // of Finish instead.
  EXPECT_EQ(CodeOf([&] { host.platform->CreateArchive("LOGS\\19970318.LOG"); }), kAccessDenied);

  EXPECT_EQ(CodeOf([&] { host.platform->CreateArchive("NODIR\\19970314.LOG"); }), kPathNotFound);
}

INSTANTIATE_TEST_SUITE_P(PosixPlatform, ArchiveProtocol, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "HiddenName"; });

TEST(PosixPlatform, DeletesOnlyAnUnchangedFile) {
  TestHost host;
  host.dir.WriteFile("TSTHOST.LOG", "one\r\n");
  FileIdentity identity;
  {
    TextFileReader reader(*host.platform, "TSTHOST.LOG");
    reader.ReadLine();
    ASSERT_TRUE(reader.AtEnd());
    // Taken once the reader is at the end, so that it stands for the content the test has read.
    identity = reader.IdentityAsRead();
  }
  // The file grows from 5 to 10 bytes, so the identity taken above no longer fits.
  host.dir.WriteFile("TSTHOST.LOG", "one\r\ntwo\r\n");
  EXPECT_EQ(host.platform->DeleteIfUnchanged("tsthost.log", identity), DeleteResult::kChanged);
  EXPECT_TRUE(host.dir.Exists("TSTHOST.LOG"));

  {
    TextFileReader reader(*host.platform, "TSTHOST.LOG");
    while (!reader.AtEnd()) reader.ReadLine();
    // A new identity is needed, because the first one describes the shorter file.
    identity = reader.IdentityAsRead();
  }
  {
    // Held open by another program, which may still write to it: kept.
    TextFileReader writer(*host.platform, "TSTHOST.LOG");
    // The open handle belongs to a mere reader in this same process, and that is enough for
    // kInUse.
    EXPECT_EQ(host.platform->DeleteIfUnchanged("tsthost.log", identity), DeleteResult::kInUse);
    EXPECT_EQ(host.dir.List(), "TSTHOST.LOG");
  }
  // With the handle closed, the same identity now lets the file go.
  EXPECT_EQ(host.platform->DeleteIfUnchanged("tsthost.log", identity), DeleteResult::kDeleted);
  EXPECT_FALSE(host.dir.Exists("TSTHOST.LOG"));
}

TEST(DeleteMatching, DeletesEveryMatchAndFailsOnNone) {
  TestHost host;
  host.dir.WriteFile("A.LOG", "");
  host.dir.WriteFile("B.LOG", "");
  host.dir.WriteFile("C.TXT", "");
  DeleteMatching(*host.platform, "*.LOG");
  EXPECT_EQ(host.dir.List(), "C.TXT");
  // No match is a failure here, unlike in FirstMatchingName.
  EXPECT_EQ(CodeOf([&] { DeleteMatching(*host.platform, "NONE.LOG"); }), kFileNotFound);
  // An empty pattern is refused rather than taken to mean the whole directory.
  EXPECT_EQ(CodeOf([&] { DeleteMatching(*host.platform, ""); }), kBadArgument);
}

}  // namespace
}  // namespace arkivate
