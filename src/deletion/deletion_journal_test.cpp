#include "deletion/deletion_journal.h"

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
  // The length is given because the text holds a zero byte, where a plain literal would end.
  r.tail = std::string("ends with CR LF\r\n\0\xff", 19);
  r.archivePath = "C:\\HAM\\LOGS\\\\19970314.LOG";
  r.archiveSize = 250;
  r.joined = 310;
  r.joinFrom = 310;
  r.joinTo = 400;
  r.joinLogSize = 77;
  r.archiveDevice = 2050;
  r.archiveInode = 7654321;
  return r;
}

// The format on disk, pinned: a journal that an installed version left
// must read the same after an upgrade.
const std::string kSampleText =
    "arkivate journal 1\n"
    "phase committing\n"
    "device 2049\n"
    "inode 1234567\n"
    "from 10\n"
    "to 300\n"
    "tail 656e64732077697468204352204c460d0a00ff\n"
    "archive 433a5c48414d5c4c4f47535c5c31393937303331342e4c4f47\n"
    "archive-size 250\n"
    "archive-device 2050\n"
    "archive-inode 7654321\n"
    "joined 310\n"
    "join-from 310\n"
    "join-to 400\n"
    "join-log-size 77\n";

TEST(DeletionJournal, EveryFieldSurvivesTheRoundTrip) {
  const JournalRecord r = Sample();
  const auto back = ParseJournal(FormatJournal(r));
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == r);
  const std::string text = FormatJournal(r);
  // Compared without the checksum line, which kSampleText leaves out.
  EXPECT_EQ(text.substr(0, text.rfind("end ")), kSampleText);

  JournalRecord kept = r;
  kept.phase = JournalRecord::Phase::kKept;
  EXPECT_EQ(ParseJournal(FormatJournal(kept))->phase, JournalRecord::Phase::kKept);
}

TEST(DeletionJournal, AJournalWrittenBeforeTheArchiveHadAnIdentityStillReads) {
  std::string text = kSampleText;
  // Cuts both archive identity lines, up to the "joined" line.
  text.erase(text.find("archive-device"), text.find("joined ") - text.find("archive-device"));
  // FNV-1a, as the format's last line has it.
  std::uint64_t hash = 14695981039346656037u;
  // Worked out here because Checksum is local to its own source file.
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  const auto old = ParseJournal(text + "end " + std::to_string(hash) + "\n");
  ASSERT_TRUE(old);
  JournalRecord expected = Sample();
  expected.archiveDevice = expected.archiveInode = 0;
  EXPECT_TRUE(*old == expected);
}

TEST(DeletionJournal, AnythingButACompleteJournalIsRefused) {
  const std::string text = FormatJournal(Sample());
  std::string changed = text;
  // Makes "to 300" into "to 400": still a valid range after 10, so only the checksum can tell.
  changed[changed.find("to 300") + 3] = '4';
  JournalRecord backwards = Sample();
  // 301 to 300, written with a correct checksum, so the refusal has to come from the range test.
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

namespace arkivate {
namespace {

// The archive's digest, for its line in the checksum list, is carried
// through; a journal without one (an earlier version's) or with anything
// but 64 lowercase hex digits there has none, and is a journal all the same.
TEST(DeletionJournal, CarriesTheArchivesDigest) {
  JournalRecord r = Sample();
  r.digest = std::string(63, 'a') + "9";
  const std::string text = FormatJournal(r);
  EXPECT_NE(text.find("\ndigest " + r.digest + "\n"), std::string::npos);
  const auto back = ParseJournal(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->digest, r.digest);
  for (const std::string& bad :
       {std::string(63, 'a'), std::string(64, 'A'), std::string(65, 'a')}) {
    JournalRecord odd = r;
    odd.digest = bad;
    const auto read = ParseJournal(FormatJournal(odd));
    ASSERT_TRUE(read) << bad;
    EXPECT_EQ(read->digest, "") << bad;
  }
}

}  // namespace
}  // namespace arkivate
