// --dry-run: the run itself, on a platform that changes nothing
// (heldback/held_back_platform.h), then a report of what it did there: the
// decisions it took, each change it would make, the console text it would
// print, its stderr lines and its exit status. Nothing in either directory
// is changed and no lock is taken; the log is held only for the moment the
// host takes to say whether another program has it open, as a run holds it.
#pragma once

#include "app/program_flow.h"
#include "heldback/held_back_platform.h"
#include "platform/platform.h"

namespace arkivate {

// Writes the report to the console and returns the run's exit status; where
// it is not 0, one stderr line says the run would fail and why.
int DryRun(Host& host);

// The report of a run made on `held`, on the console of `host` beneath it:
// what DryRun shows once the run is done.
void ReportDryRun(Platform& host, HeldBackPlatform& held, const RunResult& run);

}  // namespace arkivate
