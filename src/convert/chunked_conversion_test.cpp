// The chunked pass against the plain serial reading (line by line through a
// TextFileReader) on random logs: chunk boundaries at many offsets, one to
// eight threads, a Ctrl-Z and a line too long in every chunk position,
// CR-only, LF-only and mixed line ends, starts in the middle of a log.
#include "convert/chunked_conversion.h"
#include "convert/log_conversion.h"

#include <gtest/gtest.h>

#include <random>

#include "config/built_in_settings.h"
#include "core/identity_texts.h"
#include "failure/failure.h"
#include "support/conversion_in_memory.h"
#include "support/memory_platform.h"
#include "support/test_platform.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

using testing::Case;
using testing::Convert;
using testing::Describe;
using testing::MemoryFiles;
using testing::Same;
using testing::Seen;

// The chunked pass with these chunk sizes and threads gives exactly what the
// line-by-line reading gives.
void ExpectSameEveryWay(const Case& c, const std::vector<std::size_t>& chunks,
                        const std::vector<unsigned>& threads, const std::string& what) {
  ConversionOptions plain;
  plain.lineByLine = true;
  const Seen expected = Convert(c, plain);
  for (const std::size_t chunk : chunks) {
    for (const unsigned n : threads) {
      ConversionOptions options;
      options.chunkBytes = chunk;
      options.threads = n;
      const Seen seen = Convert(c, options);
      ASSERT_TRUE(Same(seen, expected))
          << what << ", chunks of " << chunk << ", " << n << " threads:\n  chunked "
          << Describe(seen) << "\n  plain   " << Describe(expected);
    }
  }
}

// Random log text: lines of every kind, ended by CR, LF, CR LF or nothing.
class RandomLog {
 public:
  explicit RandomLog(std::uint32_t seed) : random_(seed) {}

  std::string Line() {
    switch (Below(12)) {
      case 0:
        return "";
      case 1:
        return std::string(Below(30), 'x');
      case 2:
        return "SWITCH     via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";
      case 3:
        return "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  00:00:30";
      case 4:
        return "DL1ABCDEFGHIJKL via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";
      case 5: {
        std::string bytes(Below(90), ' ');
        for (char& b : bytes) b = static_cast<char>(Below(256));
        return Clean(bytes);
      }
      default:
        return "DL" + std::to_string(Below(10)) + "ABC-" + std::to_string(Below(16)) +
               "   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:" + std::to_string(Below(60));
    }
  }

  std::string End() {
    switch (Below(ends_)) {
      case 0:
        return "\r";
      case 1:
        return "\n";
      default:
        return "\r\n";
    }
  }

  // `lines` lines; `ends` 1: CR only, 2: CR or LF, 3 or more: mostly CR LF.
  std::string Log(int lines, int ends) {
    ends_ = ends;
    std::string log;
    for (int i = 0; i < lines; ++i) log += Line() + End();
    if (Below(3) == 0) log += Line();  // a last line without a line end
    return log;
  }

  int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

 private:
  // No line ends and no Ctrl-Z inside a line, and no "-" first.
  static std::string Clean(std::string bytes) {
    for (char& b : bytes) {
      if (b == '\r' || b == '\n' || b == '\x1a') b = '.';
    }
    return bytes;
  }

  std::mt19937 random_;
  int ends_ = 3;
};

const std::vector<unsigned> kThreads = {1, 2, 3, 8};

TEST(ChunkedConversion, RandomLogsEveryChunkSize) {
  RandomLog random(7);
  for (int round = 0; round < 40; ++round) {
    Case c;
    // Chunks of a byte or two for short logs, of many lines for long ones.
    const bool small = round % 2 == 0;
    c.log = random.Log(1 + random.Below(small ? 30 : 400), 1 + round % 4);
    const auto chunk = static_cast<std::size_t>(1 + random.Below(small ? 40 : 700));
    const std::vector<std::size_t> chunks =
        small ? std::vector<std::size_t>{1, 2, 3, chunk, 64}
              : std::vector<std::size_t>{63, 64, 65, chunk, 4096, kChunkSize};
    ExpectSameEveryWay(c, chunks, kThreads, "round " + std::to_string(round));
  }
}

TEST(ChunkedConversion, EveryEndingOfTheFirstLine) {
  const std::string longest(kMaxTextLength, 'L');
  const std::string tooLong(kMaxTextLength + 1, 'L');
  const std::vector<std::string> logs = {
      "",
      "\x1a",
      "\x1a"
      "A\r\n",
      "-",
      "- an archive\r\nDL1ABC\r\n",
      "\r\n-\r\n",
      "A",
      "A\r",
      "A\r\n",
      "A\n\r",
      "A\r\r\n",
      "\r",
      "\n",
      "\r\n",
      "A\x1a",
      "A\r\x1a",
      "A\r\x1a\x1a",
      "A\r\n\x1a"
      "B",
      longest,
      longest + "\r\n" + longest,
      tooLong,
      tooLong + "\r\n",
      longest + "\x1a" + tooLong,
      "A\r\n" + tooLong,
      "A\r\n" + longest + "\r" + "\n" + tooLong + "\x1a",
  };
  for (const std::string& log : logs) {
    Case c;
    c.log = log;
    ExpectSameEveryWay(c, {1, 2, 5, 64, 16367, kChunkSize}, kThreads,
                       "log of " + std::to_string(log.size()) + " bytes");
  }
}

TEST(ChunkedConversion, ACtrlZInEveryChunkPosition) {
  RandomLog random(11);
  const std::string log = random.Log(30, 3);
  for (std::size_t at = 0; at <= log.size(); at += 1 + at % 11) {
    for (const std::string& after :
         {std::string(), std::string("\x1a\x1a"), std::string("TEXT\r\n")}) {
      Case c;
      c.log = log.substr(0, at) + "\x1a" + after + log.substr(at);
      if (after.empty()) c.log = log.substr(0, at) + "\x1a";
      ExpectSameEveryWay(
          c, {7, 64, 301}, {1, 1 + static_cast<unsigned>(at % 3)},
          "Ctrl-Z at " + std::to_string(at) + " then " + std::to_string(after.size()));
    }
  }
}

TEST(ChunkedConversion, ALineTooLongInEveryChunkPosition) {
  RandomLog random(13);
  const std::string before = random.Log(40, 3);
  const std::string after = random.Log(40, 2);
  for (const std::size_t length : {kMaxTextLength, kMaxTextLength + 1, kMaxTextLength + 700}) {
    const std::string line(length, 'Q');
    for (std::size_t cut = 0; cut < before.size(); cut += 97) {
      Case c;
      c.log = before.substr(0, cut) + "\r\n" + line + "\r\n" + after;
      ExpectSameEveryWay(c, {500, 4096, 16368}, {1, 4},
                         "a line of " + std::to_string(length) + " after " + std::to_string(cut));
    }
    Case last;
    last.log = before + line;  // the last line, without a line end
    ExpectSameEveryWay(last, {500, 4096, 16368}, {1, 4},
                       "a last line of " + std::to_string(length));
  }
}

TEST(ChunkedConversion, CrOnlyLfOnlyAndMixedLineEnds) {
  RandomLog random(17);
  const std::string crLf = random.Log(300, 3);
  std::string crOnly, lfOnly, mixed;
  for (std::size_t i = 0; i < crLf.size(); ++i) {
    const bool pair = crLf[i] == '\r' && i + 1 < crLf.size() && crLf[i + 1] == '\n';
    crOnly += crLf[i] == '\n' && i > 0 && crLf[i - 1] == '\r' ? "" : std::string(1, crLf[i]);
    lfOnly += pair ? "" : std::string(1, crLf[i]);
    mixed += crLf[i];
    if (pair && i % 3 == 0) mixed += "\r";  // CR CR LF: an empty line between
  }
  for (const std::string* log : std::vector<const std::string*>{&crLf, &crOnly, &lfOnly, &mixed}) {
    Case c;
    c.log = *log;
    ExpectSameEveryWay(c, {3, 64, 65, 127, 1000}, kThreads, "line ends");
  }
}

TEST(ChunkedConversion, FromAnyOffset) {
  RandomLog random(19);
  Case c;
  c.log = random.Log(50, 2);
  for (std::uint64_t from = 0; from <= c.log.size() + 2; from += 1 + from % 11) {
    c.from = from;
    ExpectSameEveryWay(c, {5, 64, 999}, {1, 2 + static_cast<unsigned>(from % 2)},
                       "from " + std::to_string(from));
  }
}

// A run that finishes an earlier one reads up to where the earlier archive
// ended: an end inside a line, between the CR and LF of a line end, or past
// the log's size.
TEST(ChunkedConversion, UpToAnyOffset) {
  RandomLog random(23);
  Case c;
  c.log = random.Log(50, 2);
  for (std::uint64_t until = 1; until <= c.log.size() + 2; until += 1 + until % 7) {
    c.from = until % 3 == 0 ? until / 3 : 0;
    c.until = until;
    ExpectSameEveryWay(c, {5, 64, 999}, {1, 2 + static_cast<unsigned>(until % 2)},
                       "from " + std::to_string(c.from) + " until " + std::to_string(until));
  }
}

TEST(ChunkedConversion, ColumnsAndDeleteStringsOfEveryKind) {
  RandomLog random(23);
  Case c;
  c.log = random.Log(200, 3);
  c.columns[4] = {40, 9, "OTHER"};
  c.deleteStrings = {"to DB0AAA-1", "via", "12/03/1997 10:15:02", "x"};
  ExpectSameEveryWay(c, {3, 200}, {1, 2}, "column 5 and long delete strings");
  c.columns[1] = {12, 30, "OVERLAP"};  // fields that overlap and touch
  c.columns[2] = {42, 5, "NEXT"};
  ExpectSameEveryWay(c, {3, 200}, {1, 2}, "overlapping fields");
  c.columns[0].length = 0;
  c.deleteStrings = {};
  ExpectSameEveryWay(c, {3, 200}, {1, 2}, "an empty field, no delete strings");
  c.columns[2].start = 0;  // code 5, before anything is created
  ExpectSameEveryWay(c, {3, 200}, {1, 2}, "a start of 0");

  // Fields long enough for more 16-byte moves than the straight code of a
  // line holds, fields that the moves of the field before already cover,
  // and delete strings that all fit the vector lanes.
  Case wide;
  for (int i = 0; i < 200; ++i) {
    const int parts = 1 + i % 6;
    for (int k = 0; k < parts; ++k) wide.log += random.Line();
    wide.log += "\r\n";
  }
  wide.columns = {{{1, 150, "A"}, {151, 1, "B"}, {152, 20, "C"}, {10, 5, "D"}, {250, 9, "E"}}};
  wide.deleteStrings = {"SW", "00"};
  ExpectSameEveryWay(wide, {3, 200, 5000}, {1, 2}, "many moves");
  wide.columns = {{{1, 60, "A"}, {61, 1, "B"}, {62, 3, "C"}, {70, 50, "D"}, {0, 0, "E"}}};
  ExpectSameEveryWay(wide, {3, 200, 5000}, {1, 2}, "eight moves, four lanes");
}

// The built-in columns take a walk of their own, with every place in the
// code: each count of delete strings it is built for and one more, strings
// that fit every field, only the two long ones (so two lanes test nothing)
// or none, and strings longer than eight bytes.
TEST(ChunkedConversion, TheBuiltInColumnsWithEveryCountOfDeleteStrings) {
  RandomLog random(31);
  Case c;
  c.log = random.Log(300, 3);
  const std::vector<std::vector<std::string>> strings = {
      {},
      {"00:00"},
      {"SWITCH", "10:47"},
      {"DL1ABC-5", "via DB0", "12/03/1997"},
      {"12/03/1997", "DB0AAA-1", "SWITCH     v", "10"},
      {"SW", "DL2", "00:00", "10:47:3", "12/03/1997"},
  };
  for (const std::vector<std::string>& row : strings) {
    c.deleteStrings = row;
    std::string what = "delete strings:";
    for (const std::string& d : row) what += " \"" + d + "\"";
    ExpectSameEveryWay(c, {3, 300, kChunkSize}, {1, 2}, what);
  }
}

TEST(ChunkedConversion, ALogCutShortWhileItIsRead) {
  RandomLog random(29);
  Case c;
  c.log = random.Log(300, 3);
  for (const std::uint64_t missing : {1, 2, 100, 5000}) {
    c.file.reportedSize = c.log.size() + missing;
    ExpectSameEveryWay(c, {64, 1000, kChunkSize}, {1, 4}, "cut short");
    const Seen seen = Convert(c, ConversionOptions{4, 1000});
    EXPECT_EQ(seen.failure.substr(0, 3), "62 ") << seen.failure;
    EXPECT_NE(seen.failure.find("cut short"), std::string::npos) << seen.failure;
    EXPECT_FALSE(seen.archive);
  }
}

TEST(ChunkedConversion, ReadsInPiecesAndAFailingRead) {
  RandomLog random(31);
  Case c;
  c.log = random.Log(300, 3);
  c.file.readPiece = 7;
  ExpectSameEveryWay(c, {64, 1000}, {1, 3}, "reads of 7 bytes");
  for (int failing = 1; failing < 12; ++failing) {
    c.file.failingRead = failing;
    for (const unsigned threads : {1u, 3u}) {
      const Seen seen = Convert(c, ConversionOptions{threads, 500});
      EXPECT_EQ(seen.failure, "57 cannot read F: Input/output error") << failing;
      EXPECT_FALSE(seen.archive);
    }
  }
}

TEST(ChunkedConversion, TheHostSizesThePass) {
  RandomLog random(37);
  Case c;
  // A log big enough for threads, when the host offers them.
  while (c.log.size() < kParallelLogSize + kChunkSize) c.log += random.Log(1000, 3);
  c.file.concurrentReaders = 5;
  ExpectSameEveryWay(c, {0}, {0}, "a large log");
  c.log.resize(kParallelLogSize / 2);
  ExpectSameEveryWay(c, {0}, {0}, "a small log");
}

// The real host: positional reads of a file on disk, from several threads.
TEST(ChunkedConversion, OnTheHost) {
  RandomLog random(41);
  const std::string log = random.Log(3000, 2);
  std::optional<std::string> expected;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> expectedCounts;  // records, dropped
  for (const ConversionOptions& options :
       {ConversionOptions{1, 0, true}, ConversionOptions{1, 1000}, ConversionOptions{4, 1000},
        ConversionOptions{0, 0}}) {
    testing::TestHost host;
    host.dir.MakeDirectory("LOGS");
    host.dir.WriteFile("TSTHOST.LOG", log);
    Settings settings = BuiltInSettings(host.dir.Dos());
    settings.deleteStrings = {"SWITCH"};
    const ArchivePaths paths =
        MakeArchivePaths("19970314", settings.currentDir, settings.logName, settings.savePath);
    PendingArchive pending =
        ConvertLog(*host.platform, paths, settings, ComputeHeaderLayout(settings.columns),
                   PrepareIdentityTexts(), 0, kWholeFile, options);
    const ConvertResult result = pending.result;
    ASSERT_EQ(NameArchive(pending), FinishResult::kDone);
    ASSERT_TRUE(result.source);
    EXPECT_EQ(result.source->size, log.size());
    const std::string archive = host.dir.ReadFile("LOGS/19970314.LOG");
    if (!expected) expected = archive;
    EXPECT_EQ(archive, *expected) << options.threads << " threads, chunks of "
                                  << options.chunkBytes;
    const std::pair counts{result.records, result.dropped};
    if (!expectedCounts) expectedCounts = counts;
    EXPECT_EQ(counts, *expectedCounts)
        << options.threads << " threads, chunks of " << options.chunkBytes;
  }
}

}  // namespace
}  // namespace arkivate
