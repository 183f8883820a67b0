#include "app/program_flow.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "app/command_line.h"
#include "app/console_reports.h"
#include "app/run_account.h"
#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "config/default_config.h"
#include "convert/archive_naming.h"
#include "convert/log_conversion.h"
#include "core/identity_texts.h"
#include "core/settings.h"
#include "deletion/source_deletion.h"
#include "failure/failure.h"
#include "platform/shown_path.h"
#include "schedule/day_selection.h"
#include "text/console.h"
#include "text/directory.h"
#include "text/host_texts.h"
#include "verify/verify.h"

namespace arkivate {
namespace {

// A run with every right acts only in directories that no other user could
// have laid files in: refused before anything there is read or written.
void RefuseUnsafeDirectory(RootPolicy& policy, std::string_view directory) {
  if (const auto why = policy.WhyUnsafeDirectory(directory)) {
    Fail(kAccessDenied, Place::kUnsafeDirectory, "refusing to run as root: " + *why);
  }
}

// The log's and the archive's paths, the same for every use a run makes of
// them: the save directory in the letter case PATH= was written in.
ArchivePaths RunPaths(const Settings& settings, const std::string& stamp) {
  return MakeArchivePaths(stamp, settings.currentDir, settings.logName, settings.savePath,
                          settings.savePathAsWritten);
}

void Diagnose(Platform& platform, const Failure& failure) {
  platform.WriteDiagnostic(Severity::kFailure, std::string("arkivate: ") + failure.what());
}

// "Error", the code, " at pgm-ctr:" and the place, with no line end after.
int FatalEnding(Platform& platform, Console& console, const Failure& failure) {
  console.EndLine();
  console.Write("Error " + std::to_string(failure.code()));
  console.Write(" at pgm-ctr: " + std::to_string(failure.place()));
  Diagnose(platform, failure);
  return kExitFatal;
}

// A kept log that the terminal holds open on a quiet day: every record is
// archived already. A read-only one stays a failure: it is never deleted,
// and the operator has to see why.
void NothingNew(Platform& platform, const std::string& log, const ArchiveRange& range,
                RunAccount& account) {
  if (platform.IsReadOnly(log)) {
    account.log = LogFinding::kReadOnly;
    Fail(kAccessDenied, Place::kNothingNew,
         "cannot delete " + ShownPath(platform, log) +
             ": it is read-only, and has had no record added since the last archive, which "
             "holds all it had; it is kept");
  }
  platform.WriteDiagnostic(
      Severity::kWarning,
      "arkivate: nothing to archive: " + ShownPath(platform, log) +
          " has had no record added since the last archive" +
          (range.lastArchive.empty() ? std::string()
                                     : ", " + ShownPath(platform, range.lastArchive)) +
          ", which holds all it had; it is kept");
  account.log = LogFinding::kNothingNew;
}

// Work the day does not need, done where it can be: whatever stops it (a
// name that cannot be formed or read, a host that refuses) is said on
// stderr and left for the next run, and the day's own report stands.
template <class Work>
void DoOrLeaveForNextRun(Platform& platform, Work work) {
  try {
    work();
  } catch (const Failure& failure) {
    platform.WriteDiagnostic(Severity::kWarning,
                             std::string("arkivate: left for the next run: ") + failure.what());
  }
}

// What an earlier run left is finished; a default file that a stopped first
// run left half named goes too (no later first run comes to remove it,
// since the configuration exists now). Both hold the directory's turn.
// The account notes the state the deletion's files were in before, for the
// dry run's report.
void FinishLeftWork(Platform& platform, const Settings& settings, SourceDeletion& deletion,
                    RunAccount& account) {
  account.earlier = deletion.LookAtState();
  deletion.FinishLeftWork();
  if (HasLeftoverDefaultConfig(platform, settings)) {
    deletion.TakeTurn();
    RemoveLeftoverDefaultConfig(platform, settings);
  }
}

// Everything from the day test on; every failure here is a conversion
// failure. The run date was read once, at start. The day's outcome comes
// in the order the reports promise: not selected, converted already, then
// the conversion; what an earlier run left is finished on every day, but
// only a day that converts depends on it. The deletion's steps come in the
// order that makes each durable before the next (source_deletion.h).
int ConversionStage(Platform& platform, Console& console, const Settings& settings,
                    const IdentityTexts& ids, const HeaderLayout& layout,
                    const std::string& runDate, const std::string& stamp, RunAccount& account) {
  // The two ordinary endings that the quiet option silences.
  const auto endQuietly = [&](MessageKind kind) {
    if (!settings.quiet) ShowMessageBlock(console, kind, ids);
    return kExitOk;
  };
  const bool archiveDay = IsArchiveDay(settings.saveDays, runDate);
  account.archiveDay = archiveDay;
  if (!archiveDay) {
    DoOrLeaveForNextRun(platform, [&] {
      const ArchivePaths paths = RunPaths(settings, stamp);
      CheckSourcePath(paths);
      SourceDeletion deletion(platform, paths, ConfigPath(settings), settings.deleteSource);
      FinishLeftWork(platform, settings, deletion, account);
      account.earlierAfter = deletion.LookAtState();
    });
    return endQuietly(MessageKind::kNotSelected);
  }

  const ArchivePaths paths = RunPaths(settings, stamp);
  account.paths = paths;
  SourceDeletion deletion(platform, paths, ConfigPath(settings), settings.deleteSource);
  // Looked for holding the turn: a run beside this one may be making it.
  deletion.TakeTurn();
  bool already = false;
  try {
    already = IsAlreadyConverted(platform, paths);
  } catch (const Failure&) {
    // The day fails (no save directory, say); what an earlier run left
    // beside the log is still finished where its files can be named.
    DoOrLeaveForNextRun(platform, [&] {
      CheckSourcePath(paths);
      FinishLeftWork(platform, settings, deletion, account);
      account.earlierAfter = deletion.LookAtState();
    });
    throw;
  }
  account.alreadyConverted = already;
  if (already) {
    DoOrLeaveForNextRun(platform, [&] {
      CheckSourcePath(paths);
      FinishLeftWork(platform, settings, deletion, account);
      deletion.BeginArchiving();
      account.earlierAfter = deletion.LookAtState();
    });
    return endQuietly(MessageKind::kPreviouslyConverted);
  }
  CheckSourcePath(paths);
  account.earlier = deletion.LookAtState();
  const EarlierRun& earlier = deletion.BeginArchiving();
  if (HasLeftoverDefaultConfig(platform, settings)) RemoveLeftoverDefaultConfig(platform, settings);
  account.earlierAfter = deletion.LookAtState();
  // The kept log, every record of it in earlier archives, was deleted just
  // now: converted before, not missing.
  if (earlier.deletedKeptLog && !platform.Examine(paths.sourcePath)) {
    account.log = LogFinding::kMissing;
    return endQuietly(MessageKind::kPreviouslyConverted);
  }

  const ArchiveRange range = deletion.Range();
  account.range = range;
  FinishResult naming = FinishResult::kDone;
  try {
    PendingArchive pending =
        ConvertLog(platform, paths, settings, layout, ids, range.from, range.until);
    account.converted = pending.result;
    // Refused: the source is an archive, so this day is converted already.
    if (pending.result.outcome == ConvertOutcome::kRefused)
      return endQuietly(MessageKind::kPreviouslyConverted);
    naming = deletion.Commit(pending);
  } catch (const Failure& failure) {
    if (failure.code() == kFileNotFound) {
      // A run beside this one (where runs cannot take turns) may have
      // archived the log and deleted it since the archive was looked for.
      if (IsAlreadyConverted(platform, paths)) return endQuietly(MessageKind::kPreviouslyConverted);
      account.log = LogFinding::kMissing;
    }
    // No line where the reading began: past the last archive, nothing new;
    // at the log's start, a terminal that made its log and wrote nothing yet.
    if (IsReadPastEnd(failure) && range.from > 0) {
      NothingNew(platform, paths.sourcePath, range, account);
      return endQuietly(MessageKind::kPreviouslyConverted);
    }
    if (IsReadPastEnd(failure)) {
      const auto log = platform.Examine(paths.sourcePath);
      const bool marked = log && log->size > 0;
      account.log = marked ? LogFinding::kNothingBeforeMark : LogFinding::kEmpty;
      Fail(kInputPastEnd, Place::kEmptyLog,
           "nothing was archived: " + ShownPath(platform, paths.sourcePath) +
               (marked ? " holds no record before its end-of-file mark (Ctrl-Z)" : " is empty"));
    }
    throw;
  }
  account.named = naming == FinishResult::kDone;
  // The name was taken by an archive made beside this run: converted already.
  if (naming == FinishResult::kNameTaken) return endQuietly(MessageKind::kPreviouslyConverted);
  if (!settings.quiet) ShowSuccessReport(console, ids, paths);
  try {
    account.logDeleted = deletion.Finish();
  } catch (const Failure& failure) {
    if (failure.RaisedAt(Place::kReadOnlyLog)) account.log = LogFinding::kReadOnly;
    throw;
  }
  return kExitOk;
}

// The run, filling `account` as it decides; the exit status.
int Run(Platform& platform, RootPolicy& rootPolicy, const LongOptionRequest& longOption,
        RunAccount& account) {
  const IdentityTexts ids = PrepareIdentityTexts();
  Console console(platform);
  // Before anything is read: a mistyped option must not be taken for an
  // ordinary run (which may delete the log) or write the default file.
  switch (longOption.option) {
    case LongOption::kWrong:
      platform.WriteDiagnostic(Severity::kFailure, longOption.problem);
      return kExitUsage;
    case LongOption::kVersion:
      ShowVersion(console);
      return kExitOk;
    case LongOption::kDryRun:
      // main runs the dry run instead: a run is never started for one.
      throw std::logic_error("--dry-run is not an option of the run itself");
    case LongOption::kNone:
    case LongOption::kHelp:
    case LongOption::kVerify:
      break;
  }
  try {
    Settings settings = BuiltInSettings(CurrentDirectoryText(platform));
    RefuseUnsafeDirectory(rootPolicy, settings.currentDir);
    const std::string runDate = TodayText(platform);
    account.runDate = runDate;
    const std::string stamp = MakeArchiveStamp(runDate);

    const ConfigOutcome config = ReadConfiguration(platform, ConfigPath(settings), settings);
    account.configurationRead = config == ConfigOutcome::kRead;
    account.settings = settings;
    // The log's directory, when LOG= names another, and the save directory;
    // paths that cannot be formed are refused where a day needs them.
    std::optional<ArchivePaths> paths;
    try {
      paths = RunPaths(settings, stamp);
    } catch (const Failure&) {
    }
    if (paths) {
      RefuseUnsafeDirectory(rootPolicy, SplitLastPart(paths->sourcePath).directory);
      RefuseUnsafeDirectory(rootPolicy, SplitLastPart(paths->archivePath).directory);
    }
    if (longOption.option == LongOption::kHelp) {
      // Never the default file: help changes nothing, and says what it shows.
      if (config == ConfigOutcome::kCannotOpen) {
        platform.WriteDiagnostic(Severity::kNote,
                                 "arkivate: " + ShownPath(platform, ConfigPath(settings)) +
                                     " cannot be opened, so the settings shown are the built-in "
                                     "ones; a run without a long option writes them there as the "
                                     "default file");
      }
      ShowUsageReport(console, settings, ids);
      ShowLongOptions(console);
      return kExitOk;
    }
    if (longOption.option == LongOption::kVerify)
      return RunVerify(platform, console, settings, runDate, longOption.quiet);
    if (config == ConfigOutcome::kCannotOpen) {
      ShowMessageBlock(console, MessageKind::kConfigurationMissing, ids);
      WriteDefaultConfig(platform, console, settings, ids);
      return kExitOk;
    }
    const HeaderLayout layout = ComputeHeaderLayout(settings.columns);
    switch (ReadCommandLine(CommandTail(platform))) {
      case CommandRequest::kHelp:
        ShowUsageReport(console, settings, ids);
        return kExitOk;
      case CommandRequest::kQuiet:
        settings.quiet = true;
        break;
      case CommandRequest::kNormal:
        break;
    }

    account.settings = settings;
    try {
      return ConversionStage(platform, console, settings, ids, layout, runDate, stamp, account);
    } catch (const Failure& failure) {
      ShowMessageBlock(console, MessageKind::kSourceNotFound, ids);
      Diagnose(platform, failure);
      return kExitConversionFailed;
    }
  } catch (const Failure& failure) {
    return FatalEnding(platform, console, failure);
  }
}

}  // namespace

LongOptionRequest LongOptionOf(Platform& platform) { return ReadDashOption(CommandTail(platform)); }

int RunProgram(Host& host) { return RunProgram(host, host, LongOptionOf(host)).status; }

RunResult RunProgram(Platform& platform, RootPolicy& rootPolicy,
                     const LongOptionRequest& longOption) {
  RunResult result;
  result.status = Run(platform, rootPolicy, longOption, result.account);
  return result;
}

}  // namespace arkivate
