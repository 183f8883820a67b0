/*
 * Checks the parsing of the stream name against one fixed device and inode, then the prefixes as
 * the platform writes them. The second test sets the journal option directly and captures the
 * lines, so its result does not depend on where the test's own stderr goes.
 */
#include "hosts/journal_stream.h"

#include <gtest/gtest.h>

#include "hosts/posix_platform.h"
#include "support/temp_dir.h"

namespace arkivate {
namespace {

TEST(JournalStreamNames, OnlyExactlyThisDeviceAndInode) {
  struct Row {
    const char* value;
    bool names;
  };
  // The last row is 2^64 + 131: a parser that wrapped around would read it as 131 and wrongly
  // match.
  const Row rows[] = {
      {"2049:131", true},    {"2049:1310", false},
      {"2049:13", false},    {"2048:131", false},
      {"2049:131\n", false}, {" 2049:131", false},
      {"2049: 131", false},  {"2049:+131", false},
      {"2049:-131", false},  {"2049", false},
      {":131", false},       {"2049:", false},
      {"2049:131:1", false}, {"", false},
      {"0x801:131", false},  {"2049:18446744073709551747", false},  // past 64 bits
  };
  for (const auto& row : rows) {
    EXPECT_EQ(JournalStreamNames(row.value, 2049, 131), row.names) << "\"" << row.value << "\"";
  }
  // The largest 64-bit device and a zero inode are both ordinary values, not markers for a missing
  // number.
  EXPECT_TRUE(JournalStreamNames("18446744073709551615:0", UINT64_MAX, 0));
}

// The level goes before each line only where stderr is the journal.
TEST(PosixPlatform, DiagnosticsBeginWithTheirLevelOnlyForTheJournal) {
  for (bool journal : {false, true}) {
    testing::TempDir dir;
    std::string err;
    HostOptions options;
    options.workingDirectory = dir.path();
    options.writeOut = [](std::string_view) {};
    options.writeErr = [&](std::string_view line) { err += std::string(line) + "\n"; };
    options.journalPriorities = journal;
    PosixPlatform platform(std::move(options));
    platform.WriteDiagnostic(Severity::kFailure, "arkivate: failed");
    // The line break inside the message must come out as a backslash and "n", in both modes;
    // otherwise "<3>" would begin a line and be read as a level.
    platform.WriteDiagnostic(Severity::kWarning, "arkivate: warned\n<3>");
    platform.WriteDiagnostic(Severity::kNote, "arkivate: noted");
    // A second warning after the note shows that the level follows each message's own severity.
    platform.WriteDiagnostic(Severity::kWarning, "arkivate: kept");
    EXPECT_EQ(err, journal ? "<3>arkivate: failed\n<4>arkivate: warned\\n<3>\n<6>arkivate: noted\n"
                             "<4>arkivate: kept\n"
                           : "arkivate: failed\narkivate: warned\\n<3>\narkivate: noted\n"
                             "arkivate: kept\n");
  }
}

}  // namespace
}  // namespace arkivate
