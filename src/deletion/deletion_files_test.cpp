#include "deletion/deletion_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <functional>

#include "deletion/deletion_journal.h"
#include "failure/failure.h"
#include "support/deletion_case.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

// The log, its records and what the archive makes of them.
using namespace testing;

TEST(JournalProblem, ValuesNoRunWritesAreProblems) {
  Deletion d(kA);
  d.Convert();
  const JournalRecord good = *d.Journal();
  EXPECT_EQ(JournalProblem(good, d.files), std::nullopt);
  struct Row {
    const char* what;
    std::function<void(JournalRecord&)> change;
  };
  const std::vector<Row> rows = {
      {"a tail longer than the range", [](JournalRecord& r) { r.tail += "x"; }},
      {"a tail shorter than 64 bytes of a longer log",
       [](JournalRecord& r) { r.tail.erase(0, 1); }},
      {"join-to below join-from",
       [](JournalRecord& r) {
         r.joinFrom = r.to + 10;
         r.joinTo = r.to + 5;
       }},
      {"a piece larger than any written",
       [](JournalRecord& r) {
         r.joinFrom = r.to;
         r.joinTo = r.to + (2u << 20);
       }},
      {"a piece before the archived end",
       [](JournalRecord& r) {
         r.joinFrom = r.to - 1;
         r.joinTo = r.to + 1;
       }},
      {"joined past the piece",
       [](JournalRecord& r) {
         r.joinFrom = r.to;
         r.joinTo = r.to + 5;
         r.joined = r.to + 3;
       }},
      {"a join start without a piece", [](JournalRecord& r) { r.joinFrom = r.to; }},
      {"an archive on another drive", [](JournalRecord& r) { r.archivePath = "D:\\X.LOG"; }},
      {"the log itself as the archive", [&](JournalRecord& r) { r.archivePath = d.files.log; }},
      {"a hidden name in the save directory",
       [&](JournalRecord& r) { r.archivePath = d.files.saveTemporary; }},
      {"an empty archive", [](JournalRecord& r) { r.archiveSize = 0; }},
  };
  for (const Row& row : rows) {
    JournalRecord r = good;
    row.change(r);
    EXPECT_NE(JournalProblem(r, d.files), std::nullopt) << row.what;
  }
  // The save directory in other letter case is the same directory.
  JournalRecord other = good;
  for (char& c : other.archivePath) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(JournalProblem(other, d.files), std::nullopt);
}
}  // namespace
}  // namespace arkivate
