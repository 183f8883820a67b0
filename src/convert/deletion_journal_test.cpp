/*
 * Formats a deletion journal to text and parses it back to check both halves of that contract: a
 * whole record returns field by field, and damaged or senseless text yields no record. Both tests
 * start from Sample() and alter copies of it or of its text.
 */
#include "convert/deletion_journal.h"

#include <gtest/gtest.h>

namespace arkivate {
namespace {

JournalRecord Sample() {
  JournalRecord r;
  r.phase = JournalRecord::Phase::kCommitting;
  r.device = 2049;
  r.inode = 1234567;
  r.from = 10;
  r.to = 300;
  // The length 19 is given because the text holds a zero byte, where a plain C string would end.
  r.tail = std::string("ends with CR LF\r\n\0\xff", 19);
  r.archivePath = "C:\\HAM\\LOGS\\\\19970314.LOG";
  r.archiveSize = 250;
  r.joined = 310;
  r.joinFrom = 310;
  r.joinTo = 400;
  r.joinLogSize = 77;
  return r;
}

TEST(DeletionJournal, EveryFieldSurvivesTheRoundTrip) {
  const JournalRecord r = Sample();
  const auto back = ParseJournal(FormatJournal(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->phase, r.phase);
  EXPECT_EQ(back->device, r.device);
  EXPECT_EQ(back->inode, r.inode);
  EXPECT_EQ(back->from, r.from);
  EXPECT_EQ(back->to, r.to);
  EXPECT_EQ(back->tail, r.tail);
  EXPECT_EQ(back->archivePath, r.archivePath);
  EXPECT_EQ(back->archiveSize, r.archiveSize);
  EXPECT_EQ(back->joined, r.joined);
  EXPECT_EQ(back->joinFrom, r.joinFrom);
  EXPECT_EQ(back->joinTo, r.joinTo);
  EXPECT_EQ(back->joinLogSize, r.joinLogSize);

  // Sample() carries kCommitting, so kKept needs a round trip of its own.
  JournalRecord kept = r;
  kept.phase = JournalRecord::Phase::kKept;
  EXPECT_EQ(ParseJournal(FormatJournal(kept))->phase, JournalRecord::Phase::kKept);
}

TEST(DeletionJournal, AnythingButACompleteJournalIsRefused) {
  const std::string text = FormatJournal(Sample());
  std::string changed = text;
  // The range 10 to 300 becomes 10 to 400, still in order, so its bounds give no ground for the
  // refusal.
  changed[changed.find("to 300") + 3] = '4';
  JournalRecord backwards = Sample();
  // 301 to 300 in otherwise whole text: the refusal has to come from comparing the bounds.
  backwards.from = backwards.to + 1;
  const std::pair<const char*, std::string> rows[] = {
      {"empty", ""},
      {"cut short", text.substr(0, text.size() / 2)},
      {"without its last line end", text.substr(0, text.size() - 1)},
      {"a byte changed", changed},
      {"another heading", "arkivate journal 2" + text.substr(text.find('\n'))},
      {"a range that ends before it begins", FormatJournal(backwards)},
  };
  for (const auto& [what, bytes] : rows) EXPECT_FALSE(ParseJournal(bytes)) << what;
}

}  // namespace
}  // namespace arkivate
