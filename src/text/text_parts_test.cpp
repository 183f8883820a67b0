/*
 * Checks the text functions at the edges of their ranges: cuts that reach past the end, counts of
 * zero and below, lengths on either side of the limit, and case mapping beyond ASCII. Results are
 * compared directly, while failures go through CodeOf, which turns a call into its failure code,
 * or 0 when it succeeds.
 */
#include "text/text_parts.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "support/failure_of.h"

namespace arkivate {
namespace {

using testing::CodeOf;

TEST(TextParts, CutsByBytePositions) {
  struct Row {
    const char* what;
    std::string_view got;
    std::string_view want;
  };
  // The views in these rows point into string literals, which last for the whole program, so they
  // can be stored and compared later.
  const Row rows[] = {
      {"Mid from 2 for 2", MidPart("ABCDE", 2, 2), "BC"},
      {"Mid past the end is empty", MidPart("ABC", 4, 2), ""},
      {"Mid for 0 is empty", MidPart("ABC", 1, 0), ""},
      {"Mid cut short by the end", MidPart("ABC", 2, 10), "BC"},
      {"Left longer than the text", LeftPart("ABC", 5), "ABC"},
      {"Left 0", LeftPart("ABC", 0), ""},
      {"Right 2", RightPart("ABCDE", 2), "DE"},
      {"Right longer than the text", RightPart("AB", 9), "AB"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
  EXPECT_EQ(RepeatChar("=x", 3), "===");
  EXPECT_EQ(RepeatChar("=", 0), "");
}

TEST(TextParts, ArgumentsOutOfRangeFailWithCode5) {
  EXPECT_EQ(CodeOf([] { MidPart("ABC", 0, 1); }), kBadArgument);
  EXPECT_EQ(CodeOf([] { MidPart("ABC", 1, -1); }), kBadArgument);
  EXPECT_EQ(CodeOf([] { LeftPart("ABC", -1); }), kBadArgument);
  EXPECT_EQ(CodeOf([] { RightPart("ABC", -1); }), kBadArgument);
  // The count is valid here; the empty text alone causes the failure.
  EXPECT_EQ(CodeOf([] { RepeatChar("", 1); }), kBadArgument);
  EXPECT_EQ(CodeOf([] { RepeatChar("=", -1); }), kBadArgument);
}

TEST(TextParts, TextsLongerThanTheLimitFailWithCode15) {
  // 16366 is kMaxTextLength itself and still passes; the next length is the first to fail. The
  // numbers are written out, so a change of the constant shows up here.
  EXPECT_EQ(CodeOf([] { RepeatChar("=", 16366); }), 0);
  EXPECT_EQ(CodeOf([] { RepeatChar("=", 16367); }), kTextTooLong);
  EXPECT_EQ(CodeOf([] { CheckTextLength(16367, Place::kArchivePathTooLong, "x"); }), kTextTooLong);
}

TEST(TextParts, CaseMapsAsciiAndTheCodePage437Pairs) {
  EXPECT_EQ(UpperCase("tsthost.log Q?"), "TSTHOST.LOG Q?");
  EXPECT_EQ(LowerCase("SWITCH 7"), "switch 7");
  // Both strings list the pairs in the same order, so byte k of one is the partner of byte k of
  // the other.
  const std::string upper = "\x8e\x99\x9a\x90\xa5\x8f\x80";
  const std::string lower = "\x84\x94\x81\x82\xa4\x86\x87";
  EXPECT_EQ(UpperCase(lower), upper);
  EXPECT_EQ(LowerCase(upper), lower);
  // Other accented letters have no partner here and stay as they are.
  EXPECT_EQ(UpperCase("\x85\xa0\xe1"), "\x85\xa0\xe1");
  EXPECT_EQ(LowerCase("\x92"), "\x92");
}

}  // namespace
}  // namespace arkivate
