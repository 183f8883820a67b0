/*
 * Holds the number conversions to tables of inputs and exact expected results, chosen mostly
 * around the places where the form, the sign or the outcome changes. Each row carries its value or
 * text into the failure message, so that a broken case can be told from its neighbours.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include "failure/failure.h"

namespace arkivate {
namespace {

TEST(NumberToText, SevenSignificantDigitsInPlainOrExponentForm) {
  struct Row {
    float value;
    const char* text;
  };
  // Pairs sit on both sides of each limit: 9999999 and 10000000 for seven integer digits,
  // 0.0000001 and 0.00000001 for seven places after the point.
  const Row rows[] = {
      {5, " 5"},
      {2040, " 2040"},
      {0, " 0"},
      {-0.0f, " 0"},
      {11, " 11"},
      {2.5f, " 2.5"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {-3, "-3"},
      {0.0000001f, " .0000001"},
      {9999999, " 9999999"},
      {10000000, " 1E+7"},
      {12345678, " 1.234568E+7"},
      {0.00000001f, " 1E-8"},
      {0.01234567f, " 1.234567E-2"},
      // An eighth digit of 5 rounds up, also where the nearest even would not.
      {12345665, " 1.234567E+7"},
      {1234568.5f, " 1234569"},
      {0.01f, " .01"},  // held as .0099999997...: the carry runs through every digit
      {1.1f, " 1.1"},
      {-1234567, "-1234567"},
      {123.4567f, " 123.4567"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(NumberToText(row.value), row.text) << "value " << row.value;
  // The blank in front is the sign position and the one behind is added by PrintForm, so a
  // negative number keeps only the latter.
  EXPECT_EQ(PrintForm(6), " 6 ");
  EXPECT_EQ(PrintForm(-3), "-3 ");
  EXPECT_EQ(PrintForm(9999999), " 9999999 ");
  EXPECT_EQ(PrintForm(10000000), " 1E+7 ");
}

TEST(TextToNumber, ReadsWhatFitsAndGivesZeroForNoDigit) {
  struct Row {
    const char* text;
    float value;
  };
  // Several rows fix where reading stops: a carriage return is not skipped as a line feed is, a
  // blank after the sign leaves no digit, and "EVERY" has no digits before its E.
  const Row rows[] = {
      {"12", 12},
      {" 7", 7},
      {"05", 5},
      {"5x", 5},
      {"x5", 0},
      {"", 0},
      {"1.2.3", 1.2f},
      {"- 5", 0},
      {"2E1", 20},
      {"EVERY", 0},
      {" 10", 10},
      {"07,", 7},
      {"\t\n 3", 3},
      {"\r3", 0},
      {"-1", -1},
      {"+4", 4},
      {".5", 0.5f},
      {"5.", 5},
      {".", 0},
      {"-", 0},
      {"2e-1", 0.2f},
      {"2D2", 200},
      {"2d+1", 20},
      {"2E", 2},
      {"2E+", 2},
      {"3 4", 3},
      {"1E99", 3.4028235e38f},
      {"-1E99", -3.4028235e38f},
      // Whole numbers in other bases, as signed 16 bits.
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&H10000", 0},
      {"&B101", 5},
      {"&O17", 15},
      {"&Q17", 15},
      {"&17", 15},
      {"&o8", 0},
      {"&H", 0},
      {"&", 0},
      {" &H10", 16},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&H0000000001", 1},
  };
  for (const auto& row : rows) {
    // Compared without tolerance: the float read must equal the literal exactly.
    EXPECT_EQ(TextToNumber(row.text), row.value) << "text \"" << row.text << "\"";
  }
}

TEST(ToWholeNumber, RoundsHalvesToEvenWithinSixteenBits) {
  struct Row {
    float value;
    int whole;
  };
  // 2.5 and 3.5 tell halves-to-even apart from rounding up, which would give 3 and 4.
  const Row rows[] = {{2.5f, 2}, {3.5f, 4},   {-2.5f, -2},    {0.5f, 0},        {1.5f, 2},
                      {1.4f, 1}, {-0.6f, -1}, {32767, 32767}, {-32768, -32768}, {32767.4f, 32767}};
  for (const auto& row : rows)
    EXPECT_EQ(ToWholeNumber(row.value), row.whole) << "value " << row.value;
  // 32767.5 is the nearest failing half: its even neighbour, 32768, is already out of range.
  for (float outside : {32767.5f, 32768.0f, -32768.6f, 1e9f}) {
    try {
      ToWholeNumber(outside);
      // Reached only if nothing was thrown; it records the error and lets the loop go on to the
      // other values.
      ADD_FAILURE() << "no failure for " << outside;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kOverflow) << "value " << outside;
    }
  }
}

}  // namespace
}  // namespace arkivate
