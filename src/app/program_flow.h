// One run from start to end: settings, configuration, command line, day
// test, naming, conversion, report and deletion, in that order, each at most
// once, and never back.
#pragma once

#include "platform/platform.h"

namespace arkivate {

// Exit statuses: every ordinary ending (converted, not selected, previously
// converted, help, version, a dry run that finds nothing wrong, default file
// written) gives 0.
inline constexpr int kExitOk = 0;
inline constexpr int kExitConversionFailed = 1;  // the "Source LOG File Not Found" ending
inline constexpr int kExitFatal = 2;             // "Error N at pgm-ctr: M"
inline constexpr int kExitUsage = 2;             // a long option that is not one

// Runs the program against the platform and returns the exit status. A
// failure in the configuration stage, or while an ending is carried out,
// ends with the fatal message; from the day test on, with the
// SourceNotFound block. Either way one diagnostic line goes to stderr.
int RunProgram(Platform& platform);

// The same run, telling `account` what it decided as it decides (the dry
// run's report reads it); nothing when `account` is null.
struct RunAccount;
int RunProgram(Platform& platform, RunAccount* account);

}  // namespace arkivate
