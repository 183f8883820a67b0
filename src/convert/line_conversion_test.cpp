/*
 * Checks the conversion from the inside out: single lines through ConvertLine, the header's
 * arithmetic through ComputeHeaderLayout and SeparatorLine, then whole logs through ConvertLog.
 * The line and layout tests work on strings and numbers alone. The ConvertLog tests use
 * Conversion, which puts a log into a temporary directory; a test may change its settings before
 * the run, then compares the archive byte for byte with Header() plus the expected body. Failures
 * are checked by their code and by what they leave in LOGS.
 */
#include "convert/line_conversion.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"
#include "support/test_platform.h"
#include "text/failure.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

using Columns = std::array<ColumnSpec, kColumnCount>;

// A fresh copy for each caller to alter. The expectations below rest on these fields: 11
// characters from column 1, 11 from 23, 6 from 34 and 6 from 56, with the fifth off at length 0.
Columns BuiltInColumns() { return BuiltInSettings("C:\\TERM").columns; }

// A log line in the built-in layout.
const std::string kLogLine = "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";

TEST(ConvertLine, CutsTheFiveColumnsWithTheMarker) {
  Columns withFifth = BuiltInColumns();
  // Characters 43 to 47 of kLogLine are "to DB". They stand before the fourth field in the source
  // but after it in the archive line, since output follows the order of the columns.
  withFifth[4] = {43, 5, "MODE"};
  Columns fifthOffStartZero = BuiltInColumns();
  // A start of 0 would fail in an active column; with length 0 PrepareCuts never looks at it.
  fifthOffStartZero[4] = {0, 0, ""};
  Columns fifthNegative = BuiltInColumns();
  fifthNegative[4] = {0, -1, ""};
  Columns fractional = BuiltInColumns();
  fractional[0] = {1.5f, 2.5f, "X"};  // halves go to the even neighbour: start 2, length 2

  struct Row {
    const char* what;
    std::string line;
    Columns columns;
    // Empty would mean a dropped line; no row here expects that, as the calls pass no delete
    // strings.
    std::optional<std::string> out;
  };
  // Short lines are cut as far as they reach, and the marker is written regardless. The
  // 30-character line gives A to K, then characters 23 to 30, "WXYZ1234", and nothing for the
  // fields from 34 and 56.
  const Row rows[] = {
      {"a full line", kLogLine, BuiltInColumns(), "DL1ABC-5   12/03/1997 10:15:> 10:47:"},
      {"an empty line", "", BuiltInColumns(), "> "},
      {"a 30-character line", std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"), BuiltInColumns(),
       "ABCDEFGHIJKWXYZ1234> "},
      {"column 5 appended to column 4", kLogLine, withFifth,
       "DL1ABC-5   12/03/1997 10:15:> 10:47:to DB"},
      {"column 5 off with start 0", kLogLine, fifthOffStartZero,
       "DL1ABC-5   12/03/1997 10:15:> 10:47:"},
      {"column 5 with a negative length is off", kLogLine, fifthNegative,
       "DL1ABC-5   12/03/1997 10:15:> 10:47:"},
      {"fractional columns", "ABCDEF", fractional, "BC> "},
      {"tabs and high bytes are single characters", "\t\x81\xff", BuiltInColumns(), "\t\x81\xff> "},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ConvertLine(row.line, row.columns, {}), row.out) << row.what;
}

TEST(ConvertLine, DeleteStringsMustStartACutField) {
  Columns withFifth = BuiltInColumns();
  withFifth[4] = {43, 5, "MODE"};
  struct Row {
    const char* what;
    std::string line;
    std::vector<std::string> deleteStrings;
    Columns columns;
    bool dropped;
  };
  // 41 characters, short of the 61 that hold every built-in column whole, so CutFields takes its
  // bounds-checked branch; kLogLine, with 63, takes the other one.
  const std::string switchLine = "SWITCH     via DB0XYZ 12/03/1997 10:15:02";
  // The last two rows reach past the quick test, which compares eight bytes at most: "DB0XYZ-10"
  // and "DB0XYZ-12" share "DB0XYZ-1", so only the exact comparison that follows tells them apart.
  // In "outside every column", SWITCH stands at 16 to 21, between the first field and the second.
  const Row rows[] = {
      {"field 1 begins with it", switchLine, {"SWITCH"}, BuiltInColumns(), true},
      {"letter case counts", switchLine, {"switch"}, BuiltInColumns(), false},
      {"a leading blank counts", " SWITCH", {"SWITCH"}, BuiltInColumns(), false},
      {"one character never deletes", switchLine, {"S"}, BuiltInColumns(), false},
      {"an empty string never deletes", switchLine, {""}, BuiltInColumns(), false},
      {"outside every column", "DL1ABC     via SWITCH", {"SWITCH"}, BuiltInColumns(), false},
      {"field 2", kLogLine, {"12/03"}, BuiltInColumns(), true},
      {"field 3, after others that do not match",
       kLogLine,
       {"xx", "10:15"},
       BuiltInColumns(),
       true},
      {"field 4", kLogLine, {"10:4"}, BuiltInColumns(), true},
      {"field 5 only when active", kLogLine, {"to"}, BuiltInColumns(), false},
      {"field 5 when active", kLogLine, {"to"}, withFifth, true},
      {"a field shorter than the string", "DL1", {"DL1ABC"}, BuiltInColumns(), false},
      {"an empty line cannot be dropped", "", {"??"}, BuiltInColumns(), false},
      {"wildcard characters are plain", "??:??", {"??"}, BuiltInColumns(), true},
      {"past eight bytes every byte counts",
       "DB0XYZ-12  via",
       {"DB0XYZ-10"},
       BuiltInColumns(),
       false},
      {"past eight bytes, equal", "DB0XYZ-12  via", {"DB0XYZ-12"}, BuiltInColumns(), true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(!ConvertLine(row.line, row.columns, row.deleteStrings).has_value(), row.dropped)
        << row.what;
  }
}

TEST(ConvertLine, BadStartsAndLengthsFailWithCode5) {
  // The first four columns are always active and so always checked. The fifth is left out because
  // a negative length there merely turns it off.
  for (int k = 0; k < 4; ++k) {
    for (ColumnSpec bad : {ColumnSpec{0, 6, ""}, ColumnSpec{-1, 6, ""}, ColumnSpec{1, -1, ""}}) {
      Columns columns = BuiltInColumns();
      columns[k] = bad;
      try {
        ConvertLine(kLogLine, columns, {});
        // Reached only when ConvertLine returns; PrepareCuts should have thrown before any
        // cutting.
        ADD_FAILURE() << "column " << k + 1 << " start " << bad.start << " length " << bad.length;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), kBadArgument);
      }
    }
  }
}

TEST(ComputeHeaderLayout, LabelColumnsAndSeparator) {
  const HeaderLayout builtIn = ComputeHeaderLayout(BuiltInColumns());
  // Each label follows from the one before: 3, 3 + 11 = 14, 14 + 11 = 25, 25 + 6 + 2 for the
  // marker = 33, 33 + 6 = 39. The separator is 11 + 11 + 6 + 6 + 0 + 3 = 37.
  EXPECT_EQ(builtIn.labelColumns, (std::array<float, 5>{3, 14, 25, 33, 39}));
  EXPECT_EQ(SeparatorLine(builtIn), std::string(37, '='));

  Columns wide = BuiltInColumns();
  wide[4] = {40, 5, "MODE"};
  EXPECT_EQ(SeparatorLine(ComputeHeaderLayout(wide)), std::string(42, '='));
  Columns inactiveNegative = BuiltInColumns();
  // The sum takes in the fifth length even when that column is off: 34 - 9 + 3 = 28.
  inactiveNegative[4] = {0, -9, ""};
  EXPECT_EQ(SeparatorLine(ComputeHeaderLayout(inactiveNegative)), std::string(28, '='));
  Columns negative = BuiltInColumns();
  negative[0].length = -9;
  negative[1].length = -9;
  negative[2].length = -9;
  negative[3].length = -9;
  // 4 * -9 + 3 = -33, and a length that is not above 0 gives an empty line.
  EXPECT_EQ(SeparatorLine(ComputeHeaderLayout(negative)), "");
}

// A conversion in a temporary directory, as the run makes it.
struct Conversion {
  testing::TestHost host;
  Settings settings;
  ArchivePaths paths;

  // The order matters: the settings are built on the directory's DOS name, and the paths on the
  // settings. The paths are fixed here, so a test that changes logName afterwards must make them
  // again.
  explicit Conversion(std::string_view log) {
    host.dir.MakeDirectory("LOGS");
    host.dir.WriteFile("TSTHOST.LOG", log);
    settings = BuiltInSettings(host.dir.Dos());
    paths = MakeArchivePaths("19970314", settings.currentDir, settings.logName, settings.savePath);
  }
  // The layout is computed at the call, so columns changed after construction still reach the
  // header. The default options send the pass through ConvertLogInChunks, not the line-by-line
  // reading.
  ConvertResult Run() {
    return ConvertLog(*host.platform, paths, settings, ComputeHeaderLayout(settings.columns),
                      PrepareIdentityTexts());
  }
  std::string Archive() const { return host.dir.ReadFile("LOGS/19970314.LOG"); }
};

// The default labels stand at columns 3, 14, 25 and 33. The three blanks at the end come from the
// tab to column 39 for the fifth label, which adds no text.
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
  // The Ctrl-Z literal is split because a hex escape takes every hex digit that follows: "\x1aB"
  // would be read as one number and not as the mark and a B.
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

TEST(ConvertLog, DropsLinesAndPushesLongLabelsOntoNewLines) {
  Conversion c("SWITCH     x\r\nDL1ABC\r\n");
  c.settings.deleteStrings = {"SWITCH"};
  c.settings.columns[0].label = "A VERY LONG CALLSIGN LABEL";
  // Columns may overlap: this one takes characters 1 and 2, which the first field holds too, so
  // DL1ABC ends in "DL". The separator grows to 34 + 2 + 3 = 39.
  c.settings.columns[4] = {1, 2, "MODE"};
  ASSERT_EQ(c.Run().outcome, ConvertOutcome::kConverted);
  // Label 2 belongs in column 14, which label 1 has passed: a new line.
  const std::string labels =
      "  A VERY LONG CALLSIGN LABEL\r\n" + std::string(13, ' ') + "DATE       START   END   MODE";
  EXPECT_EQ(c.Archive(), Header(labels, std::string(39, '=')) + "DL1ABC> DL\r\n");
}

TEST(ConvertLog, RefusesASourceThatIsAnArchive) {
  // The leading "-" alone decides. A refusal is an outcome and not a Failure, and it must leave
  // LOGS empty and the source as it was.
  Conversion c("- ARKIVATE v0.1.0 - an archive\r\nDL1ABC\r\n");
  EXPECT_EQ(c.Run().outcome, ConvertOutcome::kRefused);
  EXPECT_EQ(c.host.dir.List("LOGS"), "");
  EXPECT_EQ(c.host.dir.ReadFile("TSTHOST.LOG"), "- ARKIVATE v0.1.0 - an archive\r\nDL1ABC\r\n");
}

TEST(ConvertLog, FailuresLeaveNoArchive) {
  struct Row {
    const char* what;
    std::string log;
    std::function<void(Conversion&)> setUp;
    int code;
  };
  // One character above the limit that the longest line in WritesTheHeaderThenEveryKeptLine just
  // meets. It stands on the second line, after one that reads well.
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
    // Taken after setUp, because one row itself puts a directory into LOGS; an empty list would be
    // the wrong thing to expect there.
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
  // The separators come to 20000 + 20000 + 6 + 6 + 3 = 40015, above 32767, and to 20000 + 11 + 6 +
  // 6 + 3 = 20026, which fits 16 bits but not a text. In the last row 60012 - 59990 + 3 = 25 is
  // harmless, while the third label falls at 3 + 30000 + 30000 = 60003.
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
    // Computed apart from the conversion and not through Run(), which would hide which of the two
    // had thrown.
    EXPECT_NO_THROW(layout = ComputeHeaderLayout(c.settings.columns)) << row.what;
    try {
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
  ConvertResult seen;
  const ConvertResult result =
      ConvertLog(*c.host.platform, c.paths, c.settings, ComputeHeaderLayout(c.settings.columns),
                 PrepareIdentityTexts(), 3, [&](const ConvertResult& r) {
                   // Before the name: nothing is visible yet.
                   EXPECT_EQ(c.host.dir.List("LOGS"), "");
                   seen = r;
                 });
  // Offset 3 skips "A" and its CR LF, so the body begins with B.
  EXPECT_EQ(c.Archive(), Header() + "B> \r\nC> \r\n");
  ASSERT_TRUE(seen.source);
  // Three lines of three bytes: the size is counted from the start of the log, not from the offset
  // where reading began.
  EXPECT_EQ(seen.source->size, 9u);
  EXPECT_EQ(seen.archiveSize, c.Archive().size());
  EXPECT_EQ(result.archiveSize, seen.archiveSize);

  // Text after an end-of-file mark was never archived: no identity to delete.
  Conversion marked(
      std::string("A\r\n\x1a"
                  "B\r\n"));
  EXPECT_FALSE(marked.Run().source);
  // Marks with nothing after them still count as read to the end, so the identity is there.
  Conversion marksOnly(std::string("A\r\n\x1a\x1a"));
  EXPECT_TRUE(marksOnly.Run().source);
}

}  // namespace
}  // namespace arkivate
