#include "convert/chunk_reader.h"

#include <gtest/gtest.h>

#include <optional>

#include "config/built_in_settings.h"
#include "support/memory_platform.h"
#include "text/text_file.h"

namespace arkivate {
namespace {

using testing::MemoryFileOptions;
using testing::MemoryInputFile;

// Archive lines into one buffer, large enough for the test's log.
struct TestSink {
  std::vector<char> bytes = std::vector<char>(1 << 16);
  std::size_t used = 0;
  std::size_t longest;
  char* Begin() { return bytes.data() + used; }
  char* Limit() { return bytes.data() + bytes.size() - kBufferSlack - longest; }
  void End(char* out) { used = static_cast<std::size_t>(out - bytes.data()); }
  std::string Lines() const { return std::string(bytes.data(), used); }
};

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\x1a') {
      shown += "^Z";
    } else {
      shown += c;
    }
  }
  return shown.size() > 60 ? shown.substr(0, 60) + "..." : shown;
}

// A chunk converts the lines that begin in it: the first one begins after
// the first line end from the byte before the chunk on, a CR LF taken whole.
TEST(ChunkReader, TheFirstLineOfAChunk) {
  struct Row {
    std::string log;
    std::uint64_t chunkStart;
    std::optional<std::uint64_t> first;  // none: no line begins before the limit
  };
  const std::vector<Row> rows = {
      {"AB\r\nCD\r\n", 1, 4},
      {"AB\r\nCD\r\n", 2, 4},
      {"AB\r\nCD\r\n", 3, 4},
      {"AB\r\nCD\r\n", 4, 4},
      {"AB\r\nCD\r\n", 5, 8},
      {"A\rB\r\n", 1, 2},
      {"A\n\rB\r\n", 2, 2},
      {"AB\x1a"
       "CD\r\n",
       1, std::nullopt},
      {"ABCD", 1, std::nullopt},
  };
  for (const Row& row : rows) {
    MemoryInputFile file(row.log, MemoryFileOptions{});
    const Geometry geometry{0, row.log.size(), row.log.size()};
    ChunkReader reader(file, "F", geometry);
    reader.Load(row.chunkStart - 1, row.log.size());
    const std::size_t first = reader.FirstLineStart();
    const std::optional<std::uint64_t> seen =
        first == kNoIndex ? std::nullopt : std::optional(reader.Offset(first));
    EXPECT_EQ(seen, row.first) << "\"" << Shown(row.log) << "\" from " << row.chunkStart;
  }
}

// A walk's lines and how it ends: every line end, a Ctrl-Z, a line too
// long, a line whose end lies past what the first read held, and lines the
// delete string "DR" drops, short and whole, ended and last.
TEST(ChunkReader, AWalkAndHowItEnds) {
  const std::string tooLong(kMaxTextLength + 1, 'L');
  const std::string longest(kMaxTextLength, 'L');
  const std::string whole = "DRAKE-5    via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";
  struct Row {
    std::string log;
    std::uint64_t held;              // bytes the first read holds
    std::vector<std::string> lines;  // those kept
    Ending ending;
    std::uint64_t linesEnd;
    std::uint64_t mark;
    std::uint64_t records;
    std::uint64_t dropped;
  };
  const std::vector<Row> rows = {
      {"A\r\nB\r\n", 6, {"A", "B"}, Ending::kDone, 6, 0, 2, 0},
      {"A\r\nB", 4, {"A", "B"}, Ending::kDone, 3, 0, 2, 0},
      {"A\n\rB\r\r\n", 7, {"A", "", "B", ""}, Ending::kDone, 7, 0, 4, 0},
      {"A\r\nB\x1a"
       "C\r\n",
       8,
       {"A", "B"},
       Ending::kAtMark,
       3,
       4,
       2,
       0},
      {"A\r\n\x1a", 4, {"A"}, Ending::kAtMark, 3, 3, 1, 0},
      {"A\r\n" + tooLong + "\r\nB\r\n", 100, {"A"}, Ending::kTooLong, 3, 0, 1, 0},
      {"A\r\n" + longest + "\r\nB\r\n",
       100,
       {"A", longest, "B"},
       Ending::kDone,
       kMaxTextLength + 8,
       0,
       3,
       0},
      {"ABCDEFGH\r\nB\r\n", 4, {"ABCDEFGH", "B"}, Ending::kDone, 13, 0, 2, 0},
      {"DROP\r\n" + whole + "\r\nA\r\nDRAFT", 200, {"A"}, Ending::kDone, 74, 0, 4, 3},
      {"A\r\n" + whole, 200, {"A"}, Ending::kDone, 3, 0, 2, 1},
  };
  const Settings settings = BuiltInSettings("C:\\TERM");
  const std::vector<std::string> strings = {"DR"};
  const ColumnCuts cuts = PrepareCuts(settings.columns, strings);
  const LineCutter cutter(cuts);
  for (const Row& row : rows) {
    MemoryInputFile file(row.log, MemoryFileOptions{});
    const Geometry geometry{0, row.log.size(), row.log.size()};
    ChunkReader reader(file, "F", geometry);
    reader.Load(0, row.held);
    TestSink sink{.longest = cutter.maxOutput()};
    const ChunkResult result = reader.Walk(0, reader.Index(row.log.size()), cutter, sink);
    std::string expected;
    for (const std::string& line : row.lines)
      expected += *ConvertLine(line, settings.columns, {}) + "\r\n";
    const std::string what = "\"" + Shown(row.log) + "\"";
    EXPECT_EQ(sink.Lines(), expected) << what;
    EXPECT_EQ(result.ending, row.ending) << what;
    EXPECT_EQ(result.linesEnd, row.linesEnd) << what;
    EXPECT_EQ(result.records, row.records) << what;
    EXPECT_EQ(result.dropped, row.dropped) << what;
    if (row.ending == Ending::kAtMark) {
      EXPECT_EQ(result.mark, row.mark) << what;
    }
  }
}

// What follows a Ctrl-Z decides whether the log was read whole.
TEST(ChunkReader, WhatFollowsTheMark) {
  struct Row {
    std::string log;
    std::uint64_t from;
    std::uint64_t past;
  };
  const std::vector<Row> rows = {
      {"A\x1a", 1, 2},
      {"A\x1a\x1a\x1a\x1a\x1a", 1, 6},
      {"A\x1a\x1a\x1a"
       "B",
       1, 4},
      {"A\x1a\x1a\x1a\x1a\x1a"
       "B",
       1, 6},
      {"A\x1aZ", 1, 2},
  };
  for (const Row& row : rows) {
    MemoryInputFile file(row.log, MemoryFileOptions{});
    const Geometry geometry{0, row.log.size(), 2};  // marks in more than one chunk
    ChunkReader reader(file, "F", geometry);
    EXPECT_EQ(reader.PastMarks(row.from), row.past) << "\"" << Shown(row.log) << "\"";
  }
}

}  // namespace
}  // namespace arkivate
