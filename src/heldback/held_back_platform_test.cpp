#include "heldback/held_back_platform.h"
#include "platform/shown_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "support/failure_of.h"
#include "support/test_platform.h"
#include "text/directory.h"

namespace arkivate {
namespace {

using testing::CodeOf;
using testing::PlaceOf;
using testing::TestHost;

// The places of the held-back platform's failures, as PlaceOf reports them.
constexpr int kOpen = static_cast<int>(Place::kHeldBackOpen);
constexpr int kMove = static_cast<int>(Place::kHeldBackMove);
constexpr int kUnkept = static_cast<int>(Place::kHeldBackUnkept);

// The count eight bytes at a time against one byte by byte, in texts made
// of line feeds and the bytes a word-wide test could take for one (0x8a has
// the line feed's low bits, 0x00 and 0xff the extremes), at every length
// and start, and in runs long enough to fill a lane.
TEST(CountLineFeeds, CountsWhatAByteByByteCountFinds) {
  std::mt19937 random(29);
  const char alphabet[] = {'\n', '\r', '\x8a', '\x0b', '\x09', '\x00', '\xff', 'A'};
  for (std::size_t size :
       {0, 1, 7, 8, 9, 15, 16, 17, 64, 255, 2040, 2047, 2048, 2049, 4096, 70000}) {
    for (int round = 0; round < 4; ++round) {
      std::string text(size + 8, ' ');
      for (char& c : text) c = alphabet[random() % (round == 3 ? 1 : sizeof alphabet)];
      for (std::size_t start = 0; start < 8; ++start) {
        const std::string_view part = std::string_view(text).substr(start, size);
        EXPECT_EQ(CountLineFeeds(part),
                  static_cast<std::uint64_t>(std::count(part.begin(), part.end(), '\n')))
            << "size " << size << ", start " << start << ", round " << round;
      }
    }
  }
}

const std::string kHostLog =
    "DL1ABC-5   via DB0XYZ 07/03/1997 10:15:02\r\nG4XYZ      via GB7ABC\r\n";
const std::string kLate = "SWITCH     via DB0XYZ 07/03/1997 11:00:00\r\n";
const std::string kNew = "DB0AAA-1   via DB0XYZ 07/03/1997 11:01:12\r\n";

// Everything under the host directory, names, links and bytes, so that a
// test can tell the dry run left the disk exactly as it found it.
std::string HostState(const TestHost& host) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(host.dir.path()))
    names.push_back(fs::relative(entry.path(), host.dir.path()).string());
  std::sort(names.begin(), names.end());
  std::string state = host.dir.List() + "\n";
  for (const std::string& name : names) {
    const fs::path path = host.dir.Host(name);
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      state += name + " -> " + fs::read_symlink(path).string() + "\n";
    } else if (fs::is_directory(status)) {
      state += name + "/\n";
    } else {
      state += name + ": " + host.dir.ReadFile(name) + "\n";
    }
  }
  return state;
}

// The recorded changes, one line each, to compare whole.
std::vector<std::string> ChangesOf(const HeldBackPlatform& held) {
  std::vector<std::string> lines;
  for (const HeldBackChange& change : held.Changes()) {
    switch (change.kind) {
      case HeldBackChange::kCreate:
        lines.push_back("create " + change.path + " " + std::to_string(change.bytes) + " bytes " +
                        std::to_string(change.lines) + " lines");
        break;
      case HeldBackChange::kReplace:
        lines.push_back("replace " + change.path + " " + std::to_string(change.bytes) + " bytes");
        break;
      case HeldBackChange::kAppend:
        lines.push_back("append " + change.path + " " + std::to_string(change.bytes) + " bytes");
        break;
      case HeldBackChange::kMove:
        lines.push_back("move " + change.path + " to " + change.to);
        break;
      case HeldBackChange::kRemove:
        lines.push_back("remove " + change.path);
        break;
    }
  }
  return lines;
}

// The file read to its end with Read, a few bytes at a time, so that the
// reads cross from the host's bytes into the run's.
std::string ReadAll(Platform& platform, std::string_view path) {
  auto file = platform.OpenForReading(path);
  std::string bytes;
  char buffer[5];
  while (const std::size_t n = file->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

// The same with ReadAt from `offset` on.
std::string ReadAllFrom(Platform& platform, std::string_view path, std::uint64_t offset) {
  auto file = platform.OpenForReading(path);
  std::string bytes;
  char buffer[5];
  while (const std::size_t n = file->ReadAt(offset + bytes.size(), buffer, sizeof buffer))
    bytes.append(buffer, n);
  return bytes;
}

std::optional<std::uint64_t> SizeOf(Platform& platform, std::string_view path) {
  const auto identity = platform.Examine(path);
  if (!identity) return std::nullopt;
  return identity->size;
}

TEST(HeldBackPlatform, AnArchiveItMadeIsFoundUnderItsNameWithItsSize) {
  TestHost host;
  host.dir.MakeDirectory("logs");
  host.dir.WriteFile("logs/19970313.LOG", kHostLog);
  const std::string before = HostState(host);
  HeldBackPlatform held(*host.platform, *host.platform);

  auto archive = held.CreateArchive("LOGS\\19970314.LOG");
  archive->Write(kHostLog);
  archive->Write(kLate);
  // Nothing under the name until it is finished, as on the host.
  EXPECT_EQ(SizeOf(held, "LOGS\\19970314.LOG"), std::nullopt);
  EXPECT_EQ(held.MatchingNames("LOGS\\19970314.LOG"), std::vector<std::string>{});
  EXPECT_EQ(archive->Finish(), FinishResult::kDone);

  EXPECT_EQ(SizeOf(held, "LOGS\\19970314.LOG"), kHostLog.size() + kLate.size());
  EXPECT_TRUE(NameTaken(held, "LOGS\\19970314.LOG"));
  EXPECT_EQ(held.MatchingNames("LOGS\\19970314.LOG"), std::vector<std::string>{"19970314.LOG"});
  EXPECT_EQ(held.MatchingNames("LOGS\\19970313.LOG"), std::vector<std::string>{"19970313.LOG"});
  // Never named over another file: a second archive of the day finds it.
  auto again = held.CreateArchive("LOGS\\19970314.LOG");
  again->Write(kNew);
  EXPECT_EQ(again->Finish(), FinishResult::kNameTaken);
  EXPECT_EQ(SizeOf(held, "LOGS\\19970314.LOG"), kHostLog.size() + kLate.size());

  EXPECT_EQ(
      ChangesOf(held),
      std::vector<std::string>{"create LOGS\\19970314.LOG " +
                               std::to_string(kHostLog.size() + kLate.size()) + " bytes 3 lines"});
  EXPECT_EQ(HostState(host), before);
}

TEST(HeldBackPlatform, AReplacedFileReadsAsItsNewContent) {
  TestHost host;
  host.dir.WriteFile(".TSTHOST.JNL", "old journal\n");
  const std::string before = HostState(host);
  HeldBackPlatform held(*host.platform, *host.platform);

  held.ReplaceFile(".TSTHOST.JNL", ".TSTHOST.JNL-new", "first\n");
  held.ReplaceFile(".TSTHOST.JNL", ".TSTHOST.JNL-new", "second version\n");
  const OwnFile own = held.ReadOwnFile(".TSTHOST.JNL");
  EXPECT_EQ(own.kind, OwnFile::kOurs) << own.why;
  EXPECT_EQ(own.bytes, "second version\n");
  EXPECT_EQ(SizeOf(held, ".TSTHOST.JNL"), 15u);
  // Written under the temporary name and moved over within the call.
  EXPECT_FALSE(NameTaken(held, ".TSTHOST.JNL-new"));

  EXPECT_EQ(ChangesOf(held), (std::vector<std::string>{"replace .TSTHOST.JNL 6 bytes",
                                                       "replace .TSTHOST.JNL 15 bytes"}));
  EXPECT_EQ(HostState(host), before);
}

TEST(HeldBackPlatform, AnAppendReadsAfterTheHostsBytes) {
  TestHost host;
  host.dir.WriteFile("tsthost.log", kHostLog);
  const std::string before = HostState(host);
  HeldBackPlatform held(*host.platform, *host.platform);

  held.AppendToFile("TSTHOST.LOG", kLate);
  held.AppendToFile("TSTHOST.LOG", kNew);
  const std::string whole = kHostLog + kLate + kNew;
  // Under the name the run used and under the host's own.
  EXPECT_EQ(ReadAll(held, "TSTHOST.LOG"), whole);
  EXPECT_EQ(ReadAll(held, "tsthost.log"), whole);
  EXPECT_EQ(SizeOf(held, "TSTHOST.LOG"), whole.size());
  const std::size_t offsets[] = {0,
                                 3,
                                 kHostLog.size() - 1,
                                 kHostLog.size(),
                                 kHostLog.size() + 2,
                                 kHostLog.size() + kLate.size(),
                                 whole.size() - 1,
                                 whole.size(),
                                 whole.size() + 7};
  for (const std::uint64_t offset : offsets) {
    EXPECT_EQ(ReadAllFrom(held, "TSTHOST.LOG", offset),
              offset < whole.size() ? whole.substr(offset) : "")
        << "from " << offset;
  }

  EXPECT_EQ(ChangesOf(held), (std::vector<std::string>{
                                 "append TSTHOST.LOG " + std::to_string(kLate.size()) + " bytes",
                                 "append TSTHOST.LOG " + std::to_string(kNew.size()) + " bytes"}));
  EXPECT_EQ(HostState(host), before);
}

TEST(HeldBackPlatform, ARemovedNameIsMissing) {
  struct Row {
    const char* what;
    std::function<void(HeldBackPlatform&)> remove;
  };
  const Row rows[] = {
      {"RemoveName",
       [](HeldBackPlatform& held) { EXPECT_EQ(held.RemoveName("A.LOG"), std::nullopt); }},
      {"DeleteMatching", [](HeldBackPlatform& held) { DeleteMatching(held, "A.LOG"); }},
      {"a held file removed",
       [](HeldBackPlatform& held) {
         auto file = held.HoldFile("A.LOG");
         ASSERT_NE(file, nullptr);
         file->Remove();
       }},
  };
  for (const Row& row : rows) {
    TestHost host;
    host.dir.WriteFile("a.log", kHostLog);
    host.dir.WriteFile("b.log", kLate);
    const std::string before = HostState(host);
    HeldBackPlatform held(*host.platform, *host.platform);

    row.remove(held);
    EXPECT_EQ(SizeOf(held, "A.LOG"), std::nullopt) << row.what;
    EXPECT_FALSE(NameTaken(held, "A.LOG")) << row.what;
    EXPECT_EQ(PlaceOf([&] { held.OpenForReading("A.LOG"); }), kOpen) << row.what;
    EXPECT_EQ(held.MatchingNames("*.LOG"), std::vector<std::string>{"B.LOG"}) << row.what;
    EXPECT_EQ(held.MatchingNames("A.LOG"), std::vector<std::string>{}) << row.what;
    // Deleted once: a second delete finds nothing, as on the host.
    EXPECT_EQ(CodeOf([&] { DeleteMatching(held, "A.LOG"); }), kFileNotFound) << row.what;
    EXPECT_EQ(ReadAll(held, "B.LOG"), kLate) << row.what;

    EXPECT_EQ(ChangesOf(held), std::vector<std::string>{"remove A.LOG"}) << row.what;
    EXPECT_EQ(HostState(host), before) << row.what;
  }
}

// A host whose words for a missing name are its own, as Windows's are.
class OwnWordsHost : public testing::OverPosixHost {
 public:
  using testing::OverPosixHost::OverPosixHost;
  std::string WordsFor(NameError error) override {
    return error == NameError::kMissing ? "The system cannot find the file specified"
                                        : "Cannot create a file when that file already exists";
  }
};

// A name the run removed fails to open in the host's words, not in
// another host's.
TEST(HeldBackPlatform, ARemovedNameIsMissingInTheHostsOwnWords) {
  TestHost host;
  host.dir.WriteFile("a.log", kHostLog);
  HostOptions options;
  options.workingDirectory = host.dir.path();
  OwnWordsHost words(options);
  HeldBackPlatform held(words, words);
  ASSERT_EQ(held.RemoveName("A.LOG"), std::nullopt);
  for (const auto& open : std::vector<std::function<void()>>{[&] { held.OpenForReading("A.LOG"); },
                                                             [&] { held.HoldFile("A.LOG"); }}) {
    try {
      open();
      ADD_FAILURE() << "opened a removed name";
    } catch (const Failure& failure) {
      EXPECT_TRUE(
          std::string_view(failure.what()).ends_with(": The system cannot find the file specified"))
          << failure.what();
    }
  }
  // A move onto a taken name: the names as the host's moves show them.
  host.dir.WriteFile("b.log", kLate);
  host.dir.WriteFile("c.log", kNew);
  auto file = held.HoldFile("B.LOG");
  ASSERT_NE(file, nullptr);
  try {
    (void)file->MoveTo("C.LOG");
    ADD_FAILURE() << "moved onto a taken name";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot move " + ShownPath(words, "B.LOG") +
                  " to C.LOG: Cannot create a file when that file already exists");
  }
}

// A host that refuses to let one name go and to make another.
class RefusingHost : public testing::OverPosixHost {
 public:
  using testing::OverPosixHost::OverPosixHost;
  std::optional<std::string> WhyNameCannotGo(std::string_view path) override {
    if (path == "A.LOG") return "Operation not permitted";
    return OverPosixHost::WhyNameCannotGo(path);
  }
  std::optional<std::string> WhyNameCannotBeMade(std::string_view path) override {
    if (path == ".J-new") return "File name too long";
    return OverPosixHost::WhyNameCannotBeMade(path);
  }
};

// Each refusal the host foresees fails at a place of its own: a move, a
// removal, a replaced file's temporary name.
TEST(HeldBackPlatform, EachForeseenRefusalHasItsPlace) {
  TestHost host;
  host.dir.WriteFile("a.log", kHostLog);
  HostOptions options;
  options.workingDirectory = host.dir.path();
  RefusingHost refusing(options);
  HeldBackPlatform held(refusing, refusing);
  auto file = held.HoldFile("A.LOG");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PlaceOf([&] { (void)file->MoveTo("B.LOG"); }), kMove);
  EXPECT_EQ(PlaceOf([&] { file->Remove(); }), static_cast<int>(Place::kHeldBackRemove));
  EXPECT_EQ(PlaceOf([&] { held.ReplaceFile(".J", ".J-new", "journal"); }),
            static_cast<int>(Place::kHeldBackWrite));
  EXPECT_TRUE(held.Changes().empty());
}

// A move onto a name fails where the host's rename would, judged by the
// names as the run left them: the same calls on a twin host made for real
// give the outcome to match.
TEST(HeldBackPlatform, AMoveFailsOnlyOntoANameTheRunLeftTaken) {
  struct Row {
    const char* what;
    std::function<void(Platform&)> before;  // on the twin too
  };
  const Row rows[] = {
      {"a free name", [](Platform&) {}},
      {"a host file has it", [](Platform&) {}},
      {"the run made it", [](Platform& platform) { platform.AppendToFile("TSTHOST.OLD", kNew); }},
      {"the run removed the host's file",
       [](Platform& platform) { EXPECT_EQ(platform.RemoveName("TSTHOST.OLD"), std::nullopt); }},
      {"the run moved the host's file away",
       [](Platform& platform) {
         auto other = platform.HoldFile("TSTHOST.OLD");
         ASSERT_NE(other, nullptr);
         EXPECT_TRUE(other->MoveTo("TSTHOST.1"));
       }},
  };
  for (const Row& row : rows) {
    TestHost host;
    TestHost twin;
    for (const TestHost* each : {&host, &twin}) {
      each->dir.WriteFile("tsthost.log", kHostLog);
      if (std::string_view(row.what) != "a free name") each->dir.WriteFile("TSTHOST.OLD", kLate);
    }
    const std::string before = HostState(host);
    HeldBackPlatform held(*host.platform, *host.platform);
    row.before(held);
    row.before(*twin.platform);
    const auto changesBefore = ChangesOf(held);
    const auto oldSize = SizeOf(held, "TSTHOST.OLD");

    auto real = twin.platform->HoldFile("TSTHOST.LOG");
    ASSERT_NE(real, nullptr) << row.what;
    bool realMoved = false;
    const int realCode = CodeOf([&] { realMoved = real->MoveTo("TSTHOST.OLD"); });
    auto file = held.HoldFile("TSTHOST.LOG");
    ASSERT_NE(file, nullptr) << row.what;
    bool moved = false;
    const int code = CodeOf([&] { moved = file->MoveTo("TSTHOST.OLD"); });
    EXPECT_EQ(code, realCode) << row.what;
    EXPECT_EQ(moved, realMoved) << row.what;

    auto changes = changesBefore;
    if (code != 0) {
      EXPECT_EQ(PlaceOf([&] { (void)file->MoveTo("TSTHOST.OLD"); }), kMove) << row.what;
      // Nothing moved: the log and what has the name are as they were.
      EXPECT_EQ(ReadAll(held, "TSTHOST.LOG"), kHostLog) << row.what;
      EXPECT_EQ(SizeOf(held, "TSTHOST.OLD"), oldSize) << row.what;
    } else {
      changes.push_back("move TSTHOST.LOG to TSTHOST.OLD");
      EXPECT_EQ(SizeOf(held, "TSTHOST.LOG"), std::nullopt) << row.what;
      EXPECT_EQ(PlaceOf([&] { held.OpenForReading("TSTHOST.LOG"); }), kOpen) << row.what;
      EXPECT_EQ(ReadAll(held, "TSTHOST.OLD"), kHostLog) << row.what;
      EXPECT_EQ(SizeOf(held, "TSTHOST.OLD"), kHostLog.size()) << row.what;
      // The held file is the file itself under its new name.
      char buffer[64] = {};
      EXPECT_EQ(std::string(buffer, file->ReadAt(0, buffer, sizeof buffer)),
                kHostLog.substr(0, sizeof buffer))
          << row.what;
    }
    EXPECT_EQ(ChangesOf(held), changes) << row.what;
    EXPECT_EQ(HostState(host), before) << row.what;
  }
}

// The deletion's path: the log moved aside, its late records joined to
// the moved file, and the terminal's next records in a new log under the
// live name.
TEST(HeldBackPlatform, AppendsAfterAMoveAsideReadBackAndAreTheChangedFiles) {
  TestHost host;
  host.dir.WriteFile("tsthost.log", kHostLog);
  host.dir.WriteFile("TSTHOST.BAK", kLate);
  const std::string before = HostState(host);
  HeldBackPlatform held(*host.platform, *host.platform);

  auto log = held.HoldFile("TSTHOST.LOG");
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->MoveTo("TSTHOST.OLD"));
  held.AppendToFile("TSTHOST.OLD", kLate);
  held.AppendToFile("TSTHOST.LOG", kNew);
  EXPECT_EQ(held.RemoveName("TSTHOST.BAK"), std::nullopt);

  EXPECT_EQ(ReadAll(held, "TSTHOST.OLD"), kHostLog + kLate);
  EXPECT_EQ(ReadAllFrom(held, "TSTHOST.OLD", kHostLog.size() - 2), "\r\n" + kLate);
  EXPECT_EQ(SizeOf(held, "TSTHOST.OLD"), kHostLog.size() + kLate.size());
  // A new file: none of the host's bytes that were under the name.
  EXPECT_EQ(ReadAll(held, "TSTHOST.LOG"), kNew);
  EXPECT_EQ(ReadAllFrom(held, "TSTHOST.LOG", 0), kNew);
  EXPECT_EQ(SizeOf(held, "TSTHOST.LOG"), kNew.size());

  const std::map<std::string, std::optional<std::uint64_t>> changed = {
      {host.dir.Host("TSTHOST.BAK"), std::nullopt},
      {host.dir.Host("TSTHOST.OLD"), kHostLog.size() + kLate.size()},
      {host.dir.Host("tsthost.log"), kNew.size()},
  };
  EXPECT_EQ(held.ChangedFiles(), changed);
  EXPECT_EQ(ChangesOf(held), (std::vector<std::string>{
                                 "move TSTHOST.LOG to TSTHOST.OLD",
                                 "append TSTHOST.OLD " + std::to_string(kLate.size()) + " bytes",
                                 "append TSTHOST.LOG " + std::to_string(kNew.size()) + " bytes",
                                 "remove TSTHOST.BAK",
                             }));
  EXPECT_EQ(HostState(host), before);
}

// A log that is a link to a file beside it: the run changes the file, and
// reads through either name see the same file as the run left it.
TEST(HeldBackPlatform, ALinkBesideTheLogReadsTheFileAsTheRunLeftIt) {
  TestHost host;
  host.dir.WriteFile("tsthost.dat", kHostLog);
  ASSERT_EQ(::symlink("tsthost.dat", host.dir.Host("TSTHOST.LOG").c_str()), 0);
  const std::string before = HostState(host);
  HeldBackPlatform held(*host.platform, *host.platform);

  const FileLink link = held.ExamineLink("TSTHOST.LOG");
  ASSERT_EQ(link.kind, FileLink::kLinkInSameDirectory);
  held.AppendToFile(link.target, kLate);
  EXPECT_EQ(ReadAll(held, "TSTHOST.LOG"), kHostLog + kLate);
  EXPECT_EQ(ReadAllFrom(held, "TSTHOST.LOG", kHostLog.size()), kLate);
  EXPECT_EQ(SizeOf(held, "TSTHOST.LOG"), kHostLog.size() + kLate.size());
  EXPECT_EQ(ReadAll(held, "TSTHOST.DAT"), kHostLog + kLate);
  // Never appended through the link, as the host refuses to.
  EXPECT_EQ(CodeOf([&] { held.AppendToFile("TSTHOST.LOG", kNew); }),
            CodeOf([&] { host.platform->AppendToFile("TSTHOST.LOG", kNew); }));

  // The file moved aside: the link names nothing until a new file has its
  // target's name.
  auto file = held.HoldFile(link.target);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->MoveTo("TSTHOST.OLD"));
  EXPECT_EQ(SizeOf(held, "TSTHOST.LOG"), std::nullopt);
  EXPECT_EQ(PlaceOf([&] { held.OpenForReading("TSTHOST.LOG"); }), kOpen);
  held.AppendToFile(link.target, kNew);
  EXPECT_EQ(ReadAll(held, "TSTHOST.LOG"), kNew);
  EXPECT_EQ(ReadAll(held, "TSTHOST.OLD"), kHostLog + kLate);

  // Removing the link's name leaves the file it named.
  EXPECT_EQ(held.RemoveName("TSTHOST.LOG"), std::nullopt);
  EXPECT_EQ(SizeOf(held, "TSTHOST.LOG"), std::nullopt);
  EXPECT_EQ(ReadAll(held, link.target), kNew);

  EXPECT_EQ(ChangesOf(held),
            (std::vector<std::string>{
                "append " + link.target + " " + std::to_string(kLate.size()) + " bytes",
                "move " + link.target + " to TSTHOST.OLD",
                "append " + link.target + " " + std::to_string(kNew.size()) + " bytes",
                "remove TSTHOST.LOG",
            }));
  EXPECT_EQ(HostState(host), before);
}

// The bytes the process holds on the heap, where the C library tells.
std::optional<std::size_t> HeapInUse() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return std::nullopt;
#endif
}

TEST(HeldBackPlatform, AnArchiveIsKeptAsItsSizeAndLinesOnly) {
  TestHost host;
  host.dir.MakeDirectory("logs");
  const std::string before = HostState(host);
  HeldBackPlatform held(*host.platform, *host.platform);
  std::string chunk;
  while (chunk.size() < 64 * 1024) chunk += kHostLog;
  constexpr int kChunks = 64;  // a few MiB
  const std::uint64_t lines = CountLineFeeds(chunk) * kChunks;

  const auto heapBefore = HeapInUse();
  {
    auto archive = held.CreateArchive("LOGS\\19970314.LOG");
    for (int i = 0; i < kChunks; ++i) archive->Write(chunk);
    // Neither while it is written nor once it is named.
    if (const auto heapWritten = HeapInUse(); heapBefore && heapWritten) {
      EXPECT_LT(*heapWritten, *heapBefore + chunk.size())
          << "held " << *heapWritten - *heapBefore << " bytes while written";
    }
    ASSERT_EQ(archive->Finish(), FinishResult::kDone);
  }
  if (const auto heapAfter = HeapInUse(); heapBefore && heapAfter) {
    EXPECT_LT(*heapAfter, *heapBefore + chunk.size())
        << "held " << *heapAfter - *heapBefore << " bytes once named";
  }

  ASSERT_EQ(held.Changes().size(), 1u);
  EXPECT_EQ(held.Changes()[0].kind, HeldBackChange::kCreate);
  EXPECT_EQ(held.Changes()[0].bytes, chunk.size() * kChunks);
  EXPECT_EQ(held.Changes()[0].lines, lines);
  EXPECT_EQ(SizeOf(held, "LOGS\\19970314.LOG"), chunk.size() * kChunks);
  EXPECT_EQ(PlaceOf([&] { held.OpenForReading("LOGS\\19970314.LOG"); }), kUnkept);
  const OwnFile own = held.ReadOwnFile("LOGS\\19970314.LOG");
  EXPECT_NE(own.kind, OwnFile::kOurs);
  EXPECT_EQ(own.bytes, "");
  EXPECT_EQ(HostState(host), before);
}

// One of the program's own files that the run appended to reads as the
// host's bytes then the appended ones, as OpenForReading and Examine see it.
TEST(HeldBackPlatform, AnOwnFileReadsWithWhatTheRunAppended) {
  TestHost host;
  host.dir.WriteFile(".TSTHOST.JNL", "host journal\n");
  HeldBackPlatform held(*host.platform, *host.platform);
  held.AppendToFile(".TSTHOST.JNL", "appended\n");
  const OwnFile own = held.ReadOwnFile(".TSTHOST.JNL");
  EXPECT_EQ(own.kind, OwnFile::kOurs) << own.why;
  EXPECT_EQ(own.bytes, "host journal\nappended\n");
}

// The host's ReplaceFile removes a temporary a stopped run left under the
// temporary name before it writes its own: the name is free afterwards, and
// its removal is a change the dry run lists.
TEST(HeldBackPlatform, AReplaceTakesTheLeftoverTemporaryAway) {
  TestHost host;
  host.dir.WriteFile(".TSTHOST.JNL-new", "left by a killed run\n");
  const std::string before = HostState(host);
  HeldBackPlatform held(*host.platform, *host.platform);
  held.ReplaceFile(".TSTHOST.JNL", ".TSTHOST.JNL-new", "journal\n");
  EXPECT_FALSE(NameTaken(held, ".TSTHOST.JNL-new"));
  EXPECT_EQ(SizeOf(held, ".TSTHOST.JNL-new"), std::nullopt);
  EXPECT_EQ(held.ChangedFiles().count(host.dir.Host(".TSTHOST.JNL-new")), 1u);
  EXPECT_EQ(HostState(host), before);
}

}  // namespace
}  // namespace arkivate
