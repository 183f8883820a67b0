/*
 * Pins both readings of the command line with tables of tails and expected answers. The
 * ReadCommandLine table shows that the final byte decides, the ReadLongOption table which words
 * count as long options and which complaint comes first. A mismatch names its tail and the
 * remaining rows still run, so a new case is one more row.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace arkivate {
namespace {

TEST(ReadCommandLine, OnlyTheLastCharacterCounts) {
  struct Row {
    const char* tail;
    CommandRequest request;
  };
  // "/QUIET" ends in T and "/HELP" in P, so neither is an option, and one blank or tab after "/Q"
  // hides the Q.
  const Row rows[] = {
      {"", CommandRequest::kNormal},         {"/Q", CommandRequest::kQuiet},
      {"Q", CommandRequest::kQuiet},         {"q", CommandRequest::kQuiet},
      {"-Q", CommandRequest::kQuiet},        {"XQ", CommandRequest::kQuiet},
      {"/H", CommandRequest::kHelp},         {"h", CommandRequest::kHelp},
      {"/?", CommandRequest::kHelp},         {"?", CommandRequest::kHelp},
      {"/Q /H", CommandRequest::kHelp},      {"/H /Q", CommandRequest::kQuiet},
      {"/QUIET", CommandRequest::kNormal},   {"/HELP", CommandRequest::kNormal},
      {"/Q ", CommandRequest::kNormal},      {"/Q\t", CommandRequest::kNormal},
      {"anything", CommandRequest::kNormal},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ReadCommandLine(row.tail), row.request) << "\"" << row.tail << "\"";
}

// Long options are read first; everything else stays with the last
// character. The arguments reach the program joined by blanks.
TEST(ReadLongOption, OnlyArgumentsBeginningWithTwoDashes) {
  using enum LongOption;
  struct Row {
    const char* tail;
    LongOption option;
    // Just the middle of the line: the check below adds the "arkivate: " prefix and the usage.
    const char* problem;  // for kWrong
  };
  // "a-- b" has its dashes at the end of a word, so it is no long option, while "---help" begins
  // with two dashes and is therefore unknown rather than ignored. With "--help --version" the
  // first is the one named.
  const Row rows[] = {
      {"", kNone, ""},
      {"/Q", kNone, ""},
      {"-Q", kNone, ""},
      {"/HELP", kNone, ""},
      {"junk", kNone, ""},
      {"XQ", kNone, ""},
      {"-H", kNone, ""},
      {"a-- b", kNone, ""},
      {"--help", kHelp, ""},
      {"--HELP", kHelp, ""},
      {"  --version ", kVersion, ""},
      {"--Version", kVersion, ""},
      {"--dry-run", kDryRun, ""},
      {"\"--dry-run\"", kDryRun, ""},
      {"\"--dry-run", kDryRun, ""},
      {"\"--hepl\"", kWrong, "unknown option \"--hepl\""},
      {"\"/Q\"", kNone, ""},
      {"\t--dry-run", kDryRun, ""},
      {"--", kWrong, "unknown option --"},
      {"--hepl", kWrong, "unknown option --hepl"},
      {"--help=1", kWrong, "unknown option --help=1"},
      {"--dry_run", kWrong, "unknown option --dry_run"},
      {"---help", kWrong, "unknown option ---help"},
      {"/Q --quiet", kWrong, "unknown option --quiet"},
      {"--help /Q", kWrong, "--help takes no other argument beside it"},
      {"/Q --dry-run", kWrong, "--dry-run takes no other argument beside it"},
      {"--help --version", kWrong, "--help takes no other argument beside it"},
      {"--bogus --help", kWrong, "unknown option --bogus"},
  };
  for (const auto& row : rows) {
    // Names the tail in every failure of this row, as none of the checks below prints it.
    SCOPED_TRACE("\"" + std::string(row.tail) + "\"");
    const LongOptionRequest request = ReadLongOption(row.tail);
    EXPECT_EQ(request.option, row.option);
    if (row.option == kWrong) {
      EXPECT_EQ(request.problem,
                "arkivate: " + std::string(row.problem) + "; " + std::string(kUsageLine));
    } else {
      EXPECT_EQ(request.problem, "");
    }
  }
}

}  // namespace
}  // namespace arkivate
