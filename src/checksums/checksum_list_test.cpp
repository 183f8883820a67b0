#include "checksums/checksum_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "digest/sha256.h"
#include "failure/failure.h"
#include "support/deletion_case.h"
#include "support/test_platform.h"
#include "text/directory.h"

namespace arkivate {
namespace {

using namespace testing;

const std::string kDigestA(64, 'a');
const std::string kDigestB = std::string(63, 'b') + "0";
const std::string kLineA = kDigestA + "  19970301.LOG\n";
const std::string kLineB = kDigestB + "  19970302.LOG\n";

TEST(Sha256, GivesTheDigestSha256sumShows) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  pieces.Update("a");
  pieces.Update("bc");
  EXPECT_EQ(pieces.HexDigest(), Sha256Hex("abc"));
}

TEST(ReadChecksumList, TellsLinesATornLastLineAndADamagedOne) {
  struct Row {
    std::string text;
    std::size_t entries;
    std::size_t damagedLine;
    std::string torn;
  };
  const Row rows[] = {
      {"", 0, 0, ""},
      {kLineA, 1, 0, ""},
      {kLineA + kLineB, 2, 0, ""},
      {kLineA + kLineB.substr(0, 10), 1, 0, kLineB.substr(0, 10)},
      {kLineA + kLineB.substr(0, kLineB.size() - 1), 1, 0, kLineB.substr(0, kLineB.size() - 1)},
      {kDigestA + " *19970301.LOG\n", 1, 0, ""},
      {"hello\n" + kLineA, 1, 1, ""},
      {kLineA + "\n", 1, 2, ""},
      {kLineA + "zz", 1, 2, ""},
      {kDigestA + "  LOGS/19970301.LOG\n", 0, 1, ""},
      {kDigestA + "  \n", 0, 1, ""},
      {std::string(63, 'a') + "  19970301.LOG\n", 0, 1, ""},
      {kLineA.substr(0, 20) + "\r\n", 0, 1, ""},
  };
  for (const Row& row : rows) {
    const ChecksumListReading reading = ReadChecksumList(row.text);
    EXPECT_EQ(reading.entries.size(), row.entries) << row.text;
    EXPECT_EQ(reading.damagedLine, row.damagedLine) << row.text;
    EXPECT_EQ(reading.torn, row.torn) << row.text;
  }
}

TEST(ChecksumNote, ReadsBackWhatItWrites) {
  const ListedArchive archive{"19970314.LOG", kDigestB, 245, 2049, 1234};
  const auto back = ParseChecksumNote(FormatChecksumNote(archive));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, archive.name);
  EXPECT_EQ(back->digest, archive.digest);
  EXPECT_EQ(back->size, 245u);
  EXPECT_EQ(back->inode, 1234u);
  const std::string text = FormatChecksumNote(archive);
  for (std::size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_FALSE(ParseChecksumNote(text.substr(0, cut))) << cut;
}

// A list as the save directory holds it, and the archive's line the run
// then adds: what the list holds after, and whether stderr names it.
TEST(ListArchive, DamagedListsAreLeftAndTornLinesFinished) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> setUp;
    std::string after;  // the list's bytes after; "-" where it is no file to read
    bool said;
  };
  const auto list = [](std::string bytes) {
    return [bytes](const TempDir& dir) { dir.WriteFile("LOGS/.arkivate.sha256", bytes); };
  };
  const Row rows[] = {
      {"no list yet", [](const TempDir&) {}, kLineB, false},
      {"a list", list(kLineA), kLineA + kLineB, false},
      {"the line there already", list(kLineA + kLineB), kLineA + kLineB, false},
      {"this line torn", list(kLineA + kLineB.substr(0, 30)), kLineA + kLineB, false},
      {"this line without its end", list(kLineA + kLineB.substr(0, kLineB.size() - 1)),
       kLineA + kLineB, false},
      {"another line torn", list(kLineA + kLineA.substr(0, 30)), kLineA + kLineB, false},
      {"another whole line without its end", list(kLineA.substr(0, kLineA.size() - 1)),
       kLineA + kLineB, false},
      {"a line that is no checksum line", list("my notes\n" + kLineA), "my notes\n" + kLineA, true},
      {"a torn line that is no checksum line", list(kLineA + "notes"), kLineA + "notes", true},
      {"a list others may write",
       [](const TempDir& dir) {
         dir.WriteFile("LOGS/.arkivate.sha256", kLineA);
         ::chmod(dir.Host("LOGS/.arkivate.sha256").c_str(), 0666);
       },
       kLineA, true},
      {"a FIFO under the name",
       [](const TempDir& dir) { ::mkfifo(dir.Host("LOGS/.arkivate.sha256").c_str(), 0600); }, "-",
       true},
      {"a directory under the name",
       [](const TempDir& dir) { dir.MakeDirectory("LOGS/.arkivate.sha256"); }, "-", true},
      {"a link under the name",
       [](const TempDir& dir) {
         dir.WriteFile("LOGS/elsewhere", kLineA);
         ASSERT_EQ(::symlink("elsewhere", dir.Host("LOGS/.arkivate.sha256").c_str()), 0);
       },
       "-", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestHost host;
    host.dir.MakeDirectory("LOGS");
    row.setUp(host.dir);
    const ChecksumFiles files = ChecksumFilesIn("LOGS\\");
    const ListedArchive archive{"19970302.LOG", kDigestB, 10, 0, 0};
    ASSERT_TRUE(NoteArchive(*host.platform, files, archive));
    ListArchive(*host.platform, files, archive);
    struct stat st;
    ASSERT_EQ(::lstat(host.dir.Host("LOGS/.arkivate.sha256").c_str(), &st), 0);
    if (row.after != "-") {
      EXPECT_EQ(host.dir.ReadFile("LOGS/.arkivate.sha256"), row.after);
    } else {
      EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    if (std::string(row.name) == "a link under the name") {
      EXPECT_EQ(host.dir.ReadFile("LOGS/elsewhere"), kLineA);
    }
    EXPECT_EQ(host.err.find("19970302.LOG") != std::string::npos, row.said) << host.err;
    if (row.said) {
      EXPECT_NE(host.err.find(kDigestB + "  19970302.LOG"), std::string::npos);
    }
    EXPECT_FALSE(host.dir.Exists("LOGS/.arkivate.sha256-next"));
  }
}

TEST(ListArchive, AListAnotherUserOwnsIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the list to another user";
  TestHost host;
  host.dir.MakeDirectory("LOGS");
  host.dir.WriteFile("LOGS/.arkivate.sha256", kLineA);
  ASSERT_EQ(::chown(host.dir.Host("LOGS/.arkivate.sha256").c_str(), 1001, 1001), 0);
  const ChecksumFiles files = ChecksumFilesIn("LOGS\\");
  ListArchive(*host.platform, files, {"19970302.LOG", kDigestB, 10, 0, 0});
  EXPECT_EQ(host.dir.ReadFile("LOGS/.arkivate.sha256"), kLineA);
  EXPECT_NE(host.err.find("not listed"), std::string::npos) << host.err;
}

// A run stopped after the archive got its name, before its line was in the
// list: the next run lists it from the note, once.
TEST(FinishNotedArchive, ListsANamedArchiveOnceAndDropsANoteOfNone) {
  TestHost host;
  host.dir.MakeDirectory("LOGS");
  host.dir.WriteFile("LOGS/19970302.LOG", "0123456789");
  struct stat st;
  ASSERT_EQ(::stat(host.dir.Host("LOGS/19970302.LOG").c_str(), &st), 0);
  const ChecksumFiles files = ChecksumFilesIn("LOGS\\");
  const ListedArchive archive{"19970302.LOG", kDigestB, 10, static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(NoteArchive(*host.platform, files, archive));
    EXPECT_TRUE(HasChecksumNote(*host.platform, files));
    FinishNotedArchive(*host.platform, files);
    EXPECT_EQ(host.dir.ReadFile("LOGS/.arkivate.sha256"), kLineB) << run;
    EXPECT_FALSE(host.dir.Exists("LOGS/.arkivate.sha256-next"));
  }
  // Stopped before the name: no archive of that size (or another file
  // under the name): nothing listed.
  for (const ListedArchive& never :
       {ListedArchive{"19970303.LOG", kDigestA, 10, 0, 0},
        ListedArchive{"19970302.LOG", kDigestA, 11, 0, 0},
        ListedArchive{"19970302.LOG", kDigestA, 10, static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino) + 1}}) {
    ASSERT_TRUE(NoteArchive(*host.platform, files, never));
    FinishNotedArchive(*host.platform, files);
    EXPECT_EQ(host.dir.ReadFile("LOGS/.arkivate.sha256"), kLineB) << never.name;
    EXPECT_FALSE(host.dir.Exists("LOGS/.arkivate.sha256-next"));
  }
}

// A KILL=NO run on the log beside `d`: converted, noted, named and listed.
ConvertResult KeepingRun(Deletion& d) {
  SourceDeletion deletion(*d.host.platform, d.paths, ConfigPath(d.settings), false);
  PendingArchive pending = d.ConvertUnnamed(deletion);
  deletion.Commit(pending);
  return pending.result;
}

// A KILL=NO run stopped after its archive got its name, before the line
// was in the list, left the note: the next run lists the archive from it,
// with the digest of the bytes it holds.
TEST(SourceDeletionListing, TheNextRunListsWhatAStoppedRunNoted) {
  Deletion d(kA);
  const ConvertResult made = KeepingRun(d);
  ASSERT_TRUE(made.archive);
  const ChecksumFiles files = ChecksumFilesIn(SplitLastPart(d.paths.archivePath).directory);
  ASSERT_TRUE(NoteArchive(
      *d.host.platform, files,
      {"19970314.LOG", made.digest, made.archiveSize, made.archive->device, made.archive->inode}));
  ASSERT_EQ(std::remove(d.host.dir.Host("LOGS/.arkivate.sha256").c_str()), 0);

  SourceDeletion next(*d.host.platform, d.paths, ConfigPath(d.settings), false);
  next.FinishLeftWork();
  const std::string archive = d.host.dir.ReadFile("LOGS/19970314.LOG");
  EXPECT_EQ(d.host.dir.ReadFile("LOGS/.arkivate.sha256"),
            ChecksumLine(Sha256Hex(archive), "19970314.LOG"));
  EXPECT_FALSE(d.host.dir.Exists("LOGS/.arkivate.sha256-next"));
}

// A KILL=YES run stopped between its journal and its archive's name: the
// journal's digest is of an archive that is nowhere. The log grows, and the
// next run archives all of it under the same name: only that archive's
// line is listed.
TEST(SourceDeletionListing, AJournalsArchiveThatNeverGotItsNameIsNotListed) {
  Deletion d(kA);
  try {
    d.Convert([] { Fail(kDeviceError, Place::kPosixWrite, "killed"); });
  } catch (const Failure&) {
  }
  ASSERT_TRUE(d.Journal());
  d.host.platform->AppendToFile("TSTHOST.LOG", kB);
  d.Convert();
  const std::string archive = d.host.dir.ReadFile("LOGS/19970314.LOG");
  EXPECT_EQ(d.Body(), kConvertedA + kConvertedB);
  EXPECT_EQ(d.host.dir.ReadFile("LOGS/.arkivate.sha256"),
            ChecksumLine(Sha256Hex(archive), "19970314.LOG"));
}

// The host renames the note into place and then fails to make the rename
// durable: the run fails before its archive has a name, and leaves nothing
// in the save directory, the note included.
class NoteNotDurable : public OverPosixHost {
 public:
  using OverPosixHost::OverPosixHost;
  void ReplaceFile(std::string_view path, std::string_view temporaryPath,
                   std::string_view bytes) override {
    OverPosixHost::ReplaceFile(path, temporaryPath, bytes);
    if (path.ends_with(".arkivate.sha256-next"))
      Fail(kDeviceError, Place::kPosixSync, "cannot write: Input/output error");
  }
};

TEST(SourceDeletionListing, ARunThatFailsBeforeTheNameLeavesNoNote) {
  Deletion d(kA);
  HostOptions options;
  options.today = "03-15-1997";
  options.workingDirectory = d.host.dir.path();
  options.writeOut = [](std::string_view) {};
  options.writeErr = [](std::string_view) {};
  d.host.platform = std::make_unique<NoteNotDurable>(std::move(options));
  EXPECT_THROW(KeepingRun(d), Failure);
  EXPECT_EQ(d.host.dir.List("LOGS"), "");
  EXPECT_EQ(d.host.dir.ReadFile("TSTHOST.LOG"), kA);
}

}  // namespace
}  // namespace arkivate
