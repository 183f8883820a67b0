// The command line. A tail whose first word begins with "-", or that holds a
// word beginning with "--", is read as options before anything else: a known
// one, standing alone, or a refusal. Otherwise at most one option, told by
// the last character of the upper-cased command tail, and nothing on it is
// an error.
#pragma once

#include <string>
#include <string_view>

namespace arkivate {

enum class CommandRequest { kNormal, kQuiet, kHelp };

// "Q" at the end asks for a quiet run, "H" or "?" for help; anything else,
// or nothing, is an ordinary run. "/" and any other prefix are ignored.
// A tail that begins with one of -q, -h and -? (in either case, alone, as
// ReadDashOption lets through) is read by that word, so that the blanks
// after it do not count.
CommandRequest ReadCommandLine(std::string_view commandTail);

enum class LongOption {
  kNone,     // no option word: the command line as above (-q, -h and -? too)
  kHelp,     // --help
  kVersion,  // --version
  kDryRun,   // --dry-run
  kVerify,   // --verify, alone or with /Q (or -q) after it
  kWrong,    // an unknown option word, or an option beside other arguments
};

struct LongOptionRequest {
  LongOption option = LongOption::kNone;
  // For kWrong: the diagnostic line, with the nearest option and the usage.
  std::string problem;
  // For kVerify: /Q or -q followed it.
  bool quiet = false;
};

// The arguments are the tail's words between blanks and tabs. The option
// word is the first word when it begins with "-", else the first word that
// begins with "--". It must be --help, --version, --dry-run, --verify, -q,
// -h or -? (letter case as the rest of the command line: any) and stand
// alone (--verify may have /Q or -q after it);
// anything else is kWrong, so that a mistyped option (-dry-run, -n) never
// starts a run that may delete the log.
LongOptionRequest ReadDashOption(std::string_view commandTail);

// The line that names every option.
inline constexpr std::string_view kUsageLine =
    "usage: arkivate [/Q | -q | /H | -h | /? | -? | --help | --version | --dry-run | "
    "--verify [/Q]]";

}  // namespace arkivate
