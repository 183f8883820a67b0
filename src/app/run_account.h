// What a run decided, told by the run as it decides it, for the dry run's
// report: the report says what the run did, never works it out again. A
// run without an account (every real one) tells nothing.
#pragma once

#include <optional>

#include "convert/archive_naming.h"
#include "convert/log_conversion.h"
#include "core/settings.h"
#include "deletion/source_deletion.h"

namespace arkivate {

struct RunAccount {
  // The settings as the configuration and the command line left them.
  std::optional<Settings> settings;
  std::optional<bool> configurationRead;  // false: the default file is written
  std::optional<bool> archiveDay;
  std::optional<ArchivePaths> paths;
  std::optional<bool> alreadyConverted;
  // What an earlier run had left, before this one finished it.
  std::optional<DeletionState> earlier;
  std::optional<ArchiveRange> range;
  std::optional<ConvertResult> converted;  // the archive written (refused or named)
  std::optional<bool> named;               // false: a run beside it named one first
  std::optional<bool> logDeleted;          // after the archive was named
};

}  // namespace arkivate
