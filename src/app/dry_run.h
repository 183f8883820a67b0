// --dry-run: what a run would do now, told on the console, with nothing
// changed in either directory. It reads what the run reads, in the run's
// order, through the platform's read-only calls alone (Examine,
// ExamineLink, IsReadOnly, MatchingNames, OpenForReading, NameTaken, ReadOwnFile,
// HostPath): no journal, no recovery, no lock, no temporary file and no
// default configuration is written.
//
// It is a look at this moment, taken without waiting for a run that may be
// busy in the same directory.
#pragma once

#include <string>

#include "core/identity_texts.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace arkivate {

struct DryRunInput {
  const Settings& settings;        // as the configuration left them
  bool configurationRead = false;  // false: ARKIVATE.CFG could not be opened
  std::string runDate;             // "MM-DD-YYYY"
  std::string stamp;               // the archive's "YYYYMMDD"
};

// Writes the report to the console and returns the exit status: 0, or 1
// where the run would fail (the report and one stderr line say why).
int DryRun(Platform& platform, const DryRunInput& input, const IdentityTexts& ids);

}  // namespace arkivate
