/*
 * Checks the cutting rule one line at a time through ConvertLine, which runs PrepareCuts and then
 * CutFields on a padded copy of the line. Two tables give the text a kept line turns into and
 * whether a delete string drops it; a last test covers column values that PrepareCuts refuses. The
 * cases share no state: each starts from a fresh copy of the built-in columns and changes only
 * what it tests.
 */
#include "convert/line_conversion.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"
#include "failure/failure.h"
#include "support/test_platform.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

using Columns = std::array<ColumnSpec, kColumnCount>;

// By value, so that a test can change one column without touching another case. Column 5 is off in
// this layout, so a test that needs it sets a length above 0.
Columns BuiltInColumns() { return BuiltInSettings("C:\\TERM").columns; }

// A log line in the built-in layout.
const std::string kLogLine = "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";

TEST(ConvertLine, CutsTheFiveColumnsWithTheMarker) {
  Columns withFifth = BuiltInColumns();
  withFifth[4] = {43, 5, "MODE"};
  Columns fifthOffStartZero = BuiltInColumns();
  fifthOffStartZero[4] = {0, 0, ""};
  // A length of -1 fails in columns 1 to 4, but here it only makes column 5 inactive, and
  // PrepareCuts checks active columns alone.
  Columns fifthNegative = BuiltInColumns();
  fifthNegative[4] = {0, -1, ""};
  Columns fractional = BuiltInColumns();
  fractional[0] = {1.5f, 2.5f, "X"};  // halves go to the even neighbour: start 2, length 2

  struct Row {
    const char* what;
    std::string line;
    Columns columns;
    std::optional<std::string> out;
  };
  // The 30-character line shows a cut at the line's end: column 2 starts at 23 and gets the 8
  // characters left of its 11, and columns 3 and 4 start past the end and come out empty. The
  // marker is written even so.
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
  // Characters 43 to 47 of kLogLine are "to DB", so "to" begins a field only while this column is
  // active.
  withFifth[4] = {43, 5, "MODE"};
  struct Row {
    const char* what;
    std::string line;
    std::vector<std::string> deleteStrings;
    Columns columns;
    bool dropped;
  };
  const std::string switchLine = "SWITCH     via DB0XYZ 12/03/1997 10:15:02";
  // "DB0XYZ-10" and "DB0XYZ-12" agree in their first eight bytes, so the masked word test lets
  // both through and only the full comparison tells them apart.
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
  for (int k = 0; k < 4; ++k) {
    for (ColumnSpec bad : {ColumnSpec{0, 6, ""}, ColumnSpec{-1, 6, ""}, ColumnSpec{1, -1, ""}}) {
      Columns columns = BuiltInColumns();
      // One bad column at a time, so a failure can't come from another.
      columns[k] = bad;
      try {
        ConvertLine(kLogLine, columns, {});
        // Reached only when nothing was thrown; without it a missing failure would pass unnoticed.
        ADD_FAILURE() << "column " << k + 1 << " start " << bad.start << " length " << bad.length;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), kBadArgument);
      }
    }
  }
}

}  // namespace
}  // namespace arkivate
