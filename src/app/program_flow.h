// One run from start to end: settings, configuration, command line, day
// test, naming, conversion, report and deletion, in that order, each at most
// once, and never back.
#pragma once

#include "app/command_line.h"
#include "app/run_account.h"
#include "platform/platform.h"

namespace arkivate {

// Exit statuses: every ordinary ending (converted, not selected, previously
// converted, help, version, a dry run that finds nothing wrong, default file
// written) gives 0.
inline constexpr int kExitOk = 0;
inline constexpr int kExitConversionFailed = 1;  // the "Source LOG File Not Found" ending
inline constexpr int kExitFatal = 2;             // "Error N at pgm-ctr: M"
inline constexpr int kExitUsage = 2;             // a long option that is not one

// The long option of the command line, read before anything else is: main
// chooses the dry run by it, and hands the run the rest.
LongOptionRequest LongOptionOf(Platform& platform);

struct RunResult {
  int status = kExitFatal;
  RunAccount account;  // what the run decided and did, as far as it got
};

// Runs the program against the platform, with the long option main read
// (--dry-run is main's to choose, never the run's); `rootPolicy` says which
// directories a run as root may act in. A failure in the
// configuration stage, or while an ending is carried out, ends with the
// fatal message; from the day test on, with the SourceNotFound block.
// Either way one diagnostic line goes to stderr.
RunResult RunProgram(Platform& platform, RootPolicy& rootPolicy,
                     const LongOptionRequest& longOption);

// The run on a host, its long option read from the host's command tail, as
// main starts it for a command tail without --dry-run; the exit status.
int RunProgram(Host& host);

}  // namespace arkivate
