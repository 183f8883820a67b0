#include "app/program_flow.h"

#include <string>

#include "app/command_line.h"
#include "app/console_reports.h"
#include "app/dry_run.h"
#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "config/default_config.h"
#include "convert/archive_naming.h"
#include "convert/log_conversion.h"
#include "core/identity_texts.h"
#include "core/settings.h"
#include "deletion/source_deletion.h"
#include "failure/failure.h"
#include "schedule/day_selection.h"
#include "text/console.h"
#include "text/directory.h"
#include "text/host_texts.h"

namespace arkivate {
namespace {

// A run with every right acts only in directories that no other user could
// have laid files in: refused before anything there is read or written.
void RefuseUnsafeDirectory(Platform& platform, std::string_view directory) {
  if (const auto why = platform.WhyUnsafeDirectory(directory)) {
    Fail(kAccessDenied, Place::kUnsafeDirectory, "refusing to run as root: " + *why);
  }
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
void NothingNew(Platform& platform, const std::string& log, const ArchiveRange& range) {
  if (platform.IsReadOnly(log)) {
    Fail(kAccessDenied, Place::kNothingNew,
         "cannot delete " + log +
             ": it is read-only, and has had no record added since the last archive, which "
             "holds all it had; it is kept");
  }
  platform.WriteDiagnostic(
      Severity::kWarning,
      "arkivate: nothing to archive: " + log + " has had no record added since the last archive" +
          (range.lastArchive.empty() ? std::string() : ", " + range.lastArchive) +
          ", which holds all it had; it is kept");
}

// Everything from the day test on; every failure here is a conversion
// failure. The run date was read once, at start. The deletion's steps come
// in the order that makes each durable before the next (source_deletion.h).
int ConversionStage(Platform& platform, Console& console, const Settings& settings,
                    const IdentityTexts& ids, const HeaderLayout& layout,
                    const std::string& runDate, const std::string& stamp) {
  // The two ordinary endings that the quiet option silences.
  const auto endQuietly = [&](MessageKind kind) {
    if (!settings.quiet) ShowMessageBlock(console, kind, ids);
    return kExitOk;
  };
  const ArchivePaths paths = MakeArchivePaths(stamp, settings.currentDir, settings.logName,
                                              settings.savePath, settings.savePathAsWritten);
  SourceDeletion deletion(platform, paths, ConfigPath(settings), settings.deleteSource);
  // What an earlier run left half done is finished first, whatever the day.
  deletion.FinishLeftWork();
  // A default file that a stopped first run left half named goes too; no
  // later first run comes to remove it, since the configuration exists now.
  if (HasLeftoverDefaultConfig(platform, settings)) {
    deletion.TakeTurn();
    RemoveLeftoverDefaultConfig(platform, settings);
  }
  if (!IsArchiveDay(settings.saveDays, runDate)) return endQuietly(MessageKind::kNotSelected);
  const EarlierRun& earlier = deletion.BeginArchiving();
  const bool already = IsAlreadyConverted(platform, paths);
  deletion.RemoveLeftoverArchive();
  if (already) return endQuietly(MessageKind::kPreviouslyConverted);
  // The kept log, every record of it in earlier archives, was deleted just
  // now: converted before, not missing.
  if (earlier.deletedKeptLog && !platform.Examine(paths.sourcePath))
    return endQuietly(MessageKind::kPreviouslyConverted);

  const ArchiveRange range = deletion.Range();
  FinishResult named = FinishResult::kDone;
  try {
    PendingArchive pending =
        ConvertLog(platform, paths, settings, layout, ids, range.from, range.until);
    // Refused: the source is an archive, so this day is converted already.
    if (pending.result.outcome == ConvertOutcome::kRefused)
      return endQuietly(MessageKind::kPreviouslyConverted);
    named = deletion.Commit(pending);
  } catch (const Failure& failure) {
    // A run beside this one (where runs cannot take turns) may have archived
    // the log and deleted it since the archive was looked for.
    if (failure.code() == kFileNotFound && IsAlreadyConverted(platform, paths)) {
      return endQuietly(MessageKind::kPreviouslyConverted);
    }
    if (failure.code() == kInputPastEnd && range.from > 0) {
      NothingNew(platform, paths.sourcePath, range);
      return endQuietly(MessageKind::kPreviouslyConverted);
    }
    throw;
  }
  // The name was taken by an archive made beside this run: converted already.
  if (named == FinishResult::kNameTaken) {
    deletion.Forget();
    return endQuietly(MessageKind::kPreviouslyConverted);
  }
  if (!settings.quiet) ShowSuccessReport(console, ids, paths);
  deletion.Finish();
  return kExitOk;
}

}  // namespace

int RunProgram(Platform& platform) {
  const IdentityTexts ids = PrepareIdentityTexts();
  Console console(platform);
  // Before anything is read: a mistyped long option must not be taken for
  // an ordinary run (which may delete the log) or write the default file.
  const LongOptionRequest longOption = ReadLongOption(CommandTail(platform));
  switch (longOption.option) {
    case LongOption::kWrong:
      platform.WriteDiagnostic(Severity::kFailure, longOption.problem);
      return kExitUsage;
    case LongOption::kVersion:
      ShowVersion(console);
      return kExitOk;
    default:
      break;
  }
  try {
    Settings settings = BuiltInSettings(CurrentDirectoryText(platform));
    RefuseUnsafeDirectory(platform, settings.currentDir);
    const std::string runDate = TodayText(platform);
    const std::string stamp = MakeArchiveStamp(runDate);

    const ConfigOutcome config = ReadConfiguration(platform, ConfigPath(settings), settings);
    // The log's directory, when LOG= names another, and the save directory.
    const ArchivePaths named =
        MakeArchivePaths(stamp, settings.currentDir, settings.logName, settings.savePath);
    RefuseUnsafeDirectory(platform, SplitLastPart(named.sourcePath).directory);
    RefuseUnsafeDirectory(platform, SplitLastPart(named.archivePath).directory);
    if (longOption.option == LongOption::kDryRun) {
      return DryRun(platform, {settings, config == ConfigOutcome::kRead, runDate, stamp}, ids);
    }
    if (longOption.option == LongOption::kHelp) {
      // Never the default file: help changes nothing, and says what it shows.
      if (config == ConfigOutcome::kCannotOpen) {
        platform.WriteDiagnostic(Severity::kNote,
                                 "arkivate: " + ConfigPath(settings) +
                                     " cannot be opened, so the settings shown are the built-in "
                                     "ones; a run without a long option writes them there as the "
                                     "default file");
      }
      ShowUsageReport(console, settings, ids);
      ShowLongOptions(console);
      return kExitOk;
    }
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

    try {
      return ConversionStage(platform, console, settings, ids, layout, runDate, stamp);
    } catch (const Failure& failure) {
      ShowMessageBlock(console, MessageKind::kSourceNotFound, ids);
      Diagnose(platform, failure);
      return kExitConversionFailed;
    }
  } catch (const Failure& failure) {
    return FatalEnding(platform, console, failure);
  }
}

}  // namespace arkivate
