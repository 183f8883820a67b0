// The command line. An argument that begins with "--" is a long option, read
// before anything else; otherwise at most one option, told by the last
// character of the upper-cased command tail, and nothing on it is an error.
#pragma once

#include <string>
#include <string_view>

namespace arkivate {

enum class CommandRequest { kNormal, kQuiet, kHelp };

// "Q" at the end asks for a quiet run, "H" or "?" for help; anything else,
// or nothing, is an ordinary run. "/" and any other prefix are ignored.
CommandRequest ReadCommandLine(std::string_view commandTail);

enum class LongOption {
  kNone,     // no argument begins with "--": the command line as above
  kHelp,     // --help
  kVersion,  // --version
  kDryRun,   // --dry-run
  kWrong,    // an unknown long option, or a long option beside other arguments
};

struct LongOptionRequest {
  LongOption option = LongOption::kNone;
  // For kWrong: the diagnostic line, with the usage.
  std::string problem;
};

// The arguments are the tail's words between blanks and tabs. A long option
// must stand alone; its name may be in any letter case, as the rest of the
// command line may. Anything else that begins with "--" is kWrong, so that
// a mistyped option never starts a run that may delete the log.
LongOptionRequest ReadLongOption(std::string_view commandTail);

// The line that names every option.
inline constexpr std::string_view kUsageLine =
    "usage: arkivate [/Q | /H | /? | --help | --version | --dry-run]";

}  // namespace arkivate
