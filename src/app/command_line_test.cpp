/*
 * Checks how a raw command tail turns into a request, by tables of tails set against the expected
 * answer. The ReadCommandLine tables cover the reading by last character and by a leading dash
 * word; the ReadDashOption tables cover which tails are options, which are refused and which are
 * left alone. The two readers meet at kNone: a tail that ReadDashOption leaves alone is one
 * ReadCommandLine may then decide. The rows are independent of each other and checked with EXPECT,
 * so one wrong row does not hide the next.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace arkivate {
namespace {

// With two options the later one wins, since it owns the last character: "/Q /H" is help and "/H
// /Q" is quiet. "/QUIET" ends in T and "/HELP" in P, so both are ordinary runs, and a blank or tab
// after "/Q" is itself the last character.
TEST(ReadCommandLine, OnlyTheLastCharacterCounts) {
  struct Row {
    const char* tail;
    CommandRequest request;
  };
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
  // The tail is printed between quotes on a failure, so that a row differing just by a trailing
  // blank can be told apart.
  for (const auto& row : rows)
    EXPECT_EQ(ReadCommandLine(row.tail), row.request) << "\"" << row.tail << "\"";
}

// A tail that begins with -q, -h or -? (all ReadDashOption lets through of
// that form) means what /Q, /H and /? mean, whatever blanks follow it.
TEST(ReadCommandLine, TheUnixFormIsReadByItsWord) {
  struct Row {
    const char* tail;
    CommandRequest request;
  };
  // "/Q " and "-Q " part ways here: the first ends in a blank and is ordinary, the second is read
  // by its word. In "x -q " the dash word is not the first, so the closing blank decides. Quotes
  // around the word do not hide it.
  const Row rows[] = {
      {"-q", CommandRequest::kQuiet},      {"-Q", CommandRequest::kQuiet},
      {"-Q ", CommandRequest::kQuiet},     {"-q\t", CommandRequest::kQuiet},
      {"\"-q\" ", CommandRequest::kQuiet}, {"-h", CommandRequest::kHelp},
      {"-H ", CommandRequest::kHelp},      {"-? ", CommandRequest::kHelp},
      {"\t-h ", CommandRequest::kHelp},    {"/Q ", CommandRequest::kNormal},
      {"Q ", CommandRequest::kNormal},     {"x -q ", CommandRequest::kNormal},

  };
  for (const auto& row : rows)
    EXPECT_EQ(ReadCommandLine(row.tail), row.request) << "\"" << row.tail << "\"";
}

// Long options are read first; everything else that does not begin with
// "-" stays with the last character. The arguments reach the program joined
// by blanks.
TEST(ReadDashOption, LongOptionsAnywhere) {
  using enum LongOption;
  struct Row {
    const char* tail;
    LongOption option;
    // Holds just the middle of the message; the loop below adds the program name before it and the
    // usage line after it.
    const char* problem;  // for kWrong
  };
  // "a-- b" has dashes inside a word, not at its start, so it is no option. A quote left open
  // still gives --dry-run. In "--bogus --help" the first option word is the one reported, and in
  // "/Q --quiet" it is found behind another argument.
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
      {"\"--hepl\"", kWrong, "unknown option \"--hepl\" (did you mean --help?)"},
      {"\"/Q\"", kNone, ""},
      {"\t--dry-run", kDryRun, ""},
      {"--", kWrong, "unknown option -- (did you mean --help?)"},
      {"--hepl", kWrong, "unknown option --hepl (did you mean --help?)"},
      {"--help=1", kWrong, "unknown option --help=1 (did you mean --help?)"},
      {"--dry_run", kWrong, "unknown option --dry_run (did you mean --dry-run?)"},
      {"---help", kWrong, "unknown option ---help (did you mean --help?)"},
      {"/Q --quiet", kWrong, "unknown option --quiet (did you mean -q?)"},
      {"--help /Q", kWrong, "--help takes no other argument beside it"},
      {"/Q --dry-run", kWrong, "--dry-run takes no other argument beside it"},
      {"--help --version", kWrong, "--help takes no other argument beside it"},
      {"--bogus --help", kWrong, "unknown option --bogus (did you mean --help?)"},
  };
  for (const auto& row : rows) {
    // Names the row in a failure, since the checks in this loop share their source lines.
    SCOPED_TRACE("\"" + std::string(row.tail) + "\"");
    const LongOptionRequest request = ReadDashOption(row.tail);
    EXPECT_EQ(request.option, row.option);
    if (row.option == kWrong) {
      EXPECT_EQ(request.problem,
                "arkivate: " + std::string(row.problem) + "; " + std::string(kUsageLine));
    } else {
      EXPECT_EQ(request.problem, "");
    }
  }
}

// A tail whose first word begins with "-" is an option or refused: a request
// for a look (-dry-run, -n) must never become a run that may delete.
TEST(ReadDashOption, AFirstWordBeginningWithADash) {
  using enum LongOption;
  struct Row {
    const char* tail;
    LongOption option;
    const char* problem;  // for kWrong
  };
  // A single dash counts in the first word alone: "-x" is refused, while "/Q -x" is left to its
  // last character. Without the refusal "-dry-run" would end in N and start an ordinary run. The
  // blank after "-Q " is no second argument, but "/H" in "-Q /H" is. The word is repeated in the
  // message as typed, with its case and quotes.
  const Row rows[] = {
      {"-q", kNone, ""},
      {"-Q ", kNone, ""},
      {"-h", kNone, ""},
      {"-H", kNone, ""},
      {"-?", kNone, ""},
      {"\"-?\"", kNone, ""},
      {"\t-q", kNone, ""},
      {"-dry-run", kWrong, "unknown option -dry-run (did you mean --dry-run?)"},
      {"-DRY-RUN", kWrong, "unknown option -DRY-RUN (did you mean --dry-run?)"},
      {"\"-dry-run\"", kWrong, "unknown option \"-dry-run\" (did you mean --dry-run?)"},
      {"-dryrun", kWrong, "unknown option -dryrun (did you mean --dry-run?)"},
      {"-n", kWrong, "unknown option -n (did you mean --dry-run?)"},
      {"-d", kWrong, "unknown option -d (did you mean --dry-run?)"},
      {"-help", kWrong, "unknown option -help (did you mean --help?)"},
      {"-hepl", kWrong, "unknown option -hepl (did you mean --help?)"},
      {"-v", kWrong, "unknown option -v (did you mean --version?)"},
      {"-verison", kWrong, "unknown option -verison (did you mean --version?)"},
      {"-quiet", kWrong, "unknown option -quiet (did you mean -q?)"},
      {"-x", kWrong, "unknown option -x (did you mean -h?)"},
      {"-", kWrong, "unknown option - (did you mean --help?)"},
      {"-/Q", kWrong, "unknown option -/Q (did you mean -q?)"},
      {"-Q /H", kWrong, "-Q takes no other argument beside it"},
      {"-h q", kWrong, "-h takes no other argument beside it"},
      {"-q --help", kWrong, "-q takes no other argument beside it"},
      {"-x --help", kWrong, "unknown option -x (did you mean -h?)"},
      {"/Q -x", kNone, ""},
      {"x -dry-run", kNone, ""},
      {"/X", kNone, ""},
      {"help", kNone, ""},
      {"/Q ", kNone, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("\"" + std::string(row.tail) + "\"");
    const LongOptionRequest request = ReadDashOption(row.tail);
    EXPECT_EQ(request.option, row.option);
    if (row.option == kWrong) {
      EXPECT_EQ(request.problem,
                "arkivate: " + std::string(row.problem) + "; " + std::string(kUsageLine));
    } else {
      // A tail that is not refused must leave no message behind, whatever option it gave.
      EXPECT_EQ(request.problem, "");
    }
  }
}

}  // namespace
}  // namespace arkivate
