// What a run decided and did, filled by the run as it goes and handed back
// with its exit status: the dry run's report reads it, and says what the run
// did, never works it out again. A field the run did not reach stays empty.
#pragma once

#include <optional>
#include <string>

#include "convert/archive_naming.h"
#include "convert/log_conversion.h"
#include "core/settings.h"
#include "deletion/source_deletion.h"

namespace arkivate {

// What the run found the log to be, where that decided what it did with it.
enum class LogFinding {
  kMissing,            // not there: nothing is archived
  kEmpty,              // no byte in it: nothing is archived, it is kept
  kNothingBeforeMark,  // its first byte an end-of-file mark (Ctrl-Z): as empty
  kNothingNew,         // no record past the last archive: it is kept
  kReadOnly,           // read-only, so never deleted: it is kept
};

struct RunAccount {
  std::string runDate;  // "MM-DD-YYYY", as the host gave it at the start
  // The settings as the configuration and the command line left them.
  std::optional<Settings> settings;
  bool configurationRead = false;  // false: the default file is written
  std::optional<bool> archiveDay;
  std::optional<ArchivePaths> paths;
  std::optional<bool> alreadyConverted;
  // What an earlier run had left, before this one finished it, and what
  // was left of it once this one had finished what it could.
  std::optional<DeletionState> earlier;
  std::optional<DeletionState> earlierAfter;
  std::optional<ArchiveRange> range;
  std::optional<LogFinding> log;
  std::optional<ConvertResult> converted;  // the archive written (refused or named)
  std::optional<bool> named;               // false: a run beside it named one first
  std::optional<bool> logDeleted;          // after the archive was named
};

}  // namespace arkivate
