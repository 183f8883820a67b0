#include "convert/log_conversion.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/built_in_settings.h"
#include "failure/failure.h"
#include "support/test_platform.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

using Columns = std::array<ColumnSpec, kColumnCount>;

// A log line in the built-in layout.
const std::string kLogLine = "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";

// A conversion in a temporary directory, as the run makes it.
struct Conversion {
  testing::TestHost host;
  Settings settings;
  ArchivePaths paths;

  explicit Conversion(std::string_view log) {
    host.dir.MakeDirectory("LOGS");
    host.dir.WriteFile("TSTHOST.LOG", log);
    settings = BuiltInSettings(host.dir.Dos());
    paths = MakeArchivePaths("19970314", settings.currentDir, settings.logName, settings.savePath);
  }
  // Converted and named, as a run names it.
  ConvertResult Run(std::uint64_t from = 0, const ConversionOptions& options = {}) {
    PendingArchive pending =
        ConvertLog(*host.platform, paths, settings, ComputeHeaderLayout(settings.columns),
                   PrepareIdentityTexts(), from, kWholeFile, options);
    if (pending.archive) NameArchive(pending);
    return pending.result;
  }
  std::string Archive() const { return host.dir.ReadFile("LOGS/19970314.LOG"); }
};

std::string Header(const std::string& labels = "  CALLSIGN   DATE       START   END   ",
                   const std::string& separator = std::string(37, '=')) {
  return "-" + PrepareIdentityTexts().nameSeparator + PrepareIdentityTexts().titleLine + "\r\n" +
         labels + "\r\n" + separator + "\r\n";
}

TEST(ConvertLog, WritesTheHeaderThenEveryKeptLine) {
  struct Row {
    const char* what;
    std::string log;
    std::string body;
  };
  const std::string longest(kMaxTextLength, 'L');
  const Row rows[] = {
      {"lines with CR LF", kLogLine + "\r\nSWITCH\r\n" + kLogLine + "\r\n",
       "DL1ABC-5   12/03/1997 10:15:> 10:47:\r\nSWITCH> \r\nDL1ABC-5   12/03/1997 10:15:> "
       "10:47:\r\n"},
      {"no line end after the last line", "A\r\nB", "A> \r\nB> \r\n"},
      {"empty lines", "\r\n\r\nX\r\n", "> \r\n> \r\nX> \r\n"},
      {"Ctrl-Z ends the reading",
       std::string("A\r\n\x1a"
                   "B\r\n"),
       "A> \r\n"},
      {"LF-only line ends, as a Linux terminal writes them", "ABC\nDEF\n", "ABC> \r\nDEF> \r\n"},
      {"CR, LF and CR LF mixed", "A\rB\nC\r\nD", "A> \r\nB> \r\nC> \r\nD> \r\n"},
      {"the longest line", longest + "\r\n",
       std::string(11, 'L') + std::string(11, 'L') + std::string(6, 'L') + "> " +
           std::string(6, 'L') + "\r\n"},
  };
  for (const auto& row : rows) {
    Conversion c(row.log);
    EXPECT_EQ(c.Run().outcome, ConvertOutcome::kConverted) << row.what;
    EXPECT_EQ(c.Archive(), Header() + row.body) << row.what;
  }
}

// What the conversion tells of the log it read, the same from every pass:
// every line from `from` to where the reading stopped, the last one without
// its line end too, and those of them a delete string dropped.
TEST(ConvertLog, CountsTheRecordsReadAndDropped) {
  struct Row {
    const char* what;
    std::string log;
    std::vector<std::string> deleteStrings;
    std::uint64_t from;
    std::uint64_t records;
    std::uint64_t dropped;
  };
  // Large enough for the threaded ring, every fourth line dropped.
  const std::string dropLine = "SWITCH     via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";
  std::string large;
  constexpr std::uint64_t kLargeLines = 80000;
  for (std::uint64_t i = 0; i < kLargeLines; ++i)
    large += (i % 4 == 1 ? dropLine : kLogLine) + "\r\n";
  ASSERT_GT(large.size(), kParallelLogSize + kChunkSize);
  const Row rows[] = {
      {"a plain log", "A\r\nB\r\nC\r\n", {}, 0, 3, 0},
      {"empty lines", "\r\n\r\nX\r\n", {"SWITCH"}, 0, 3, 0},
      {"a delete string drops lines",
       kLogLine + "\r\nSWITCH\r\n" + kLogLine + "\r\n" + dropLine + "\r\n",
       {"SWITCH"},
       0,
       4,
       2},
      {"the last line without a line end", "A\r\nB", {}, 0, 2, 0},
      {"a dropped last line without a line end", "A\r\nSWITCH", {"SWITCH"}, 0, 2, 1},
      {"text after a Ctrl-Z",
       "A\r\nSWITCH\r\n\x1a"
       "B\r\nSWITCH\r\n",
       {"SWITCH"},
       0,
       2,
       1},
      {"a last line ended by the Ctrl-Z", "A\r\nB\x1a\x1a", {}, 0, 2, 0},
      {"from an offset", "A\r\nB\r\nC\r\n", {}, 3, 2, 0},
      {"from an offset, a drop before it", "SWITCH\r\nB\r\nSWITCH\r\n", {"SWITCH"}, 8, 2, 1},
      {"a log for the threaded ring", large, {"SWITCH"}, 0, kLargeLines, kLargeLines / 4},
      {"an archive already: refused", "- an archive\r\nSWITCH\r\n", {"SWITCH"}, 0, 0, 0},
  };
  // The line-by-line reading, the serial pass, small chunks on threads, and
  // the default (the threaded ring for the large log).
  const ConversionOptions passes[] = {{1, 0, true}, {1, 0}, {3, 64}, {4, 0}};
  for (const auto& row : rows) {
    for (const ConversionOptions& options : passes) {
      Conversion c(row.log);
      c.settings.deleteStrings = row.deleteStrings;
      const ConvertResult result = c.Run(row.from, options);
      const std::string what = std::string(row.what) + ", " + std::to_string(options.threads) +
                               " threads, chunks of " + std::to_string(options.chunkBytes) +
                               (options.lineByLine ? ", line by line" : "");
      EXPECT_EQ(result.records, row.records) << what;
      EXPECT_EQ(result.dropped, row.dropped) << what;
    }
  }
}

TEST(ConvertLog, DropsLinesAndPushesLongLabelsOntoNewLines) {
  Conversion c("SWITCH     x\r\nDL1ABC\r\n");
  c.settings.deleteStrings = {"SWITCH"};
  c.settings.columns[0].label = "A VERY LONG CALLSIGN LABEL";
  c.settings.columns[4] = {1, 2, "MODE"};
  ASSERT_EQ(c.Run().outcome, ConvertOutcome::kConverted);
  // Label 2 belongs in column 14, which label 1 has passed: a new line.
  const std::string labels =
      "  A VERY LONG CALLSIGN LABEL\r\n" + std::string(13, ' ') + "DATE       START   END   MODE";
  EXPECT_EQ(c.Archive(), Header(labels, std::string(39, '=')) + "DL1ABC> DL\r\n");
}

TEST(ConvertLog, RefusesASourceThatIsAnArchive) {
  Conversion c("- ARKIVATE v0.1.0 - an archive\r\nDL1ABC\r\n");
  EXPECT_EQ(c.Run().outcome, ConvertOutcome::kRefused);
  EXPECT_EQ(c.host.dir.List("LOGS"), "");
  EXPECT_EQ(c.host.dir.ReadFile("TSTHOST.LOG"), "- ARKIVATE v0.1.0 - an archive\r\nDL1ABC\r\n");
}

// Whether a log is an archive is told by its first line, whichever pass
// reads it and wherever the archive starts: a kept log's next record that
// begins with "-" is archived like any other.
TEST(ConvertLog, TheLogsFirstLineAloneTellsAnArchive) {
  struct Row {
    const char* what;
    const char* log;
    std::uint64_t from;
    ConvertOutcome outcome;
  };
  const Row rows[] = {
      {"a record after the last archive begins with -", "A\r\n--- session 2\r\n", 3,
       ConvertOutcome::kConverted},
      {"the first line begins with -, read from its start", "- X\r\nB\r\n", 0,
       ConvertOutcome::kRefused},
      {"the first line begins with -, read after it", "- X\r\nB\r\n", 5, ConvertOutcome::kRefused},
  };
  const ConversionOptions passes[] = {{1, 0, true}, {1, 0}, {3, 4}};
  for (const Row& row : rows) {
    for (const ConversionOptions& options : passes) {
      Conversion c(row.log);
      const std::string what = std::string(row.what) + (options.lineByLine ? ", line by line" : "");
      EXPECT_EQ(c.Run(row.from, options).outcome, row.outcome) << what;
      if (row.outcome == ConvertOutcome::kConverted) {
        EXPECT_NE(c.Archive().find("--- sessi"), std::string::npos) << what;
      }
    }
  }
}

TEST(ConvertLog, FailuresLeaveNoArchive) {
  struct Row {
    const char* what;
    std::string log;
    std::function<void(Conversion&)> setUp;
    int code;
  };
  const std::string tooLong(kMaxTextLength + 1, 'L');
  const Row rows[] = {
      {"an empty source", "", [](Conversion&) {}, kInputPastEnd},
      {"a source starting with Ctrl-Z",
       "\x1a"
       "A\r\n",
       [](Conversion&) {}, kInputPastEnd},
      {"no source", "",
       [](Conversion& c) {
         c.settings.logName = "NONE.LOG";
         c.paths =
             MakeArchivePaths("19970314", c.settings.currentDir, "NONE.LOG", c.settings.savePath);
       },
       kFileNotFound},
      {"a line longer than the longest text", "A\r\n" + tooLong + "\r\n", [](Conversion&) {},
       kTextTooLong},
      {"column 3 starting at 0", "A\r\n", [](Conversion& c) { c.settings.columns[2].start = 0; },
       kBadArgument},
      {"a directory in the archive's place", "A\r\n",
       [](Conversion& c) { c.host.dir.MakeDirectory("LOGS/19970314.LOG"); }, kAccessDenied},
  };
  for (const auto& row : rows) {
    Conversion c(row.log);
    row.setUp(c);
    const std::string before = c.host.dir.List("LOGS");
    try {
      c.Run();
      ADD_FAILURE() << row.what << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), row.code) << row.what;
    }
    EXPECT_EQ(c.host.dir.List("LOGS"), before) << row.what;
  }
}

// Columns too wide for the header fail in one place, the conversion, so the
// run ends the same way whichever part of the sum breaks; the layout itself,
// computed while the configuration stage is in force, never fails.
TEST(ComputeHeaderLayout, ColumnsTooWideForTheHeaderFailTheConversion) {
  struct Row {
    const char* what;
    std::function<void(Columns&)> widen;
    int code;
  };
  const Row rows[] = {
      {"a separator beyond 16 bits", [](Columns& c) { c[0].length = c[1].length = 20000; },
       kOverflow},
      {"a separator beyond the longest text", [](Columns& c) { c[0].length = 20000; },
       kTextTooLong},
      {"a label column beyond 16 bits, the separator within",
       [](Columns& c) {
         c[0].length = c[1].length = 30000;
         c[4] = {0, -59990, ""};  // off, and the separator 25 long
       },
       kOverflow},
  };
  for (const auto& row : rows) {
    Conversion c("A\r\n");
    row.widen(c.settings.columns);
    HeaderLayout layout;
    EXPECT_NO_THROW(layout = ComputeHeaderLayout(c.settings.columns)) << row.what;
    try {
      PendingArchive pending =
          ConvertLog(*c.host.platform, c.paths, c.settings, layout, PrepareIdentityTexts());
      ADD_FAILURE() << row.what << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), row.code) << row.what;
    }
    EXPECT_EQ(c.host.dir.List("LOGS"), "") << row.what;
  }
}

TEST(ConvertLog, ReadsFromAnOffsetAndTellsWhatItWrote) {
  Conversion c("A\r\nB\r\nC\r\n");
  PendingArchive pending =
      ConvertLog(*c.host.platform, c.paths, c.settings, ComputeHeaderLayout(c.settings.columns),
                 PrepareIdentityTexts(), 3);
  // Written whole, and still nothing visible before the name.
  EXPECT_EQ(c.host.dir.List("LOGS"), "");
  const ConvertResult result = pending.result;
  EXPECT_EQ(NameArchive(pending), FinishResult::kDone);
  EXPECT_EQ(c.Archive(), Header() + "B> \r\nC> \r\n");
  ASSERT_TRUE(result.source);
  EXPECT_EQ(result.source->size, 9u);
  EXPECT_EQ(result.archiveSize, c.Archive().size());

  // An archive that never gets its name leaves nothing.
  {
    Conversion unnamed("A\r\n");
    PendingArchive dropped =
        ConvertLog(*unnamed.host.platform, unnamed.paths, unnamed.settings,
                   ComputeHeaderLayout(unnamed.settings.columns), PrepareIdentityTexts());
    dropped = PendingArchive{};
    EXPECT_EQ(unnamed.host.dir.List("LOGS"), "");
  }

  // Text after an end-of-file mark was never archived: no identity to delete.
  Conversion marked(
      std::string("A\r\n\x1a"
                  "B\r\n"));
  EXPECT_FALSE(marked.Run().source);
  Conversion marksOnly(std::string("A\r\n\x1a\x1a"));
  EXPECT_TRUE(marksOnly.Run().source);
}

}  // namespace
}  // namespace arkivate
