#include "app/program_flow.h"

#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/console_reports.h"
#include "app/dry_run.h"
#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "config/default_config.h"
#include "convert/archive_naming.h"
#include "convert/line_conversion.h"
#include "core/identity_texts.h"
#include "core/settings.h"
#include "deletion/source_deletion.h"
#include "schedule/day_selection.h"
#include "text/console.h"
#include "text/directory.h"
#include "text/failure.h"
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

// Everything from the day test on; every failure here is a conversion
// failure. The run date was read once, at start. Runs in one directory take
// turns from their first file change to their end (see source_deletion.h).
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
  const DeletionFiles files = DeletionFilesFor(paths);
  std::unique_ptr<RunLock> turn;
  const auto takeTurn = [&] {
    if (!turn) turn = platform.LockRun(ConfigPath(settings));
  };
  // What an earlier run left half done is finished first, whatever the day,
  // holding this directory's turn from then on.
  std::optional<EarlierRun> earlier;
  if (HasUnfinishedWork(platform, files)) {
    takeTurn();
    earlier = FinishEarlierRun(platform, files, settings.deleteSource);
  }
  // A default file that a stopped first run left half named goes too; no
  // later first run comes to remove it, since the configuration exists now.
  if (HasLeftoverDefaultConfig(platform, settings)) {
    takeTurn();
    RemoveLeftoverDefaultConfig(platform, settings);
  }
  if (!IsArchiveDay(settings.saveDays, runDate)) return endQuietly(MessageKind::kNotSelected);
  // A run beside this one may have left work while this one waited.
  if (!earlier) {
    takeTurn();
    earlier = FinishEarlierRun(platform, files, settings.deleteSource);
  }
  const bool already = IsAlreadyConverted(platform, paths);
  RemoveLeftoverArchive(platform, files);
  if (already) return endQuietly(MessageKind::kPreviouslyConverted);
  // The kept log, every record of it in earlier archives, was deleted just
  // now: converted before, not missing.
  if (earlier->deletedKeptLog && !platform.Examine(paths.sourcePath))
    return endQuietly(MessageKind::kPreviouslyConverted);
  if (settings.deleteSource && !earlier->finished) {
    Fail(kAccessDenied, Place::kUnfinishedDeletion,
         "cannot archive " + paths.sourcePath +
             ": an earlier run moved it aside to delete it, and a program still has it open");
  }

  // With KILL=YES each archive holds what the log got since the last one;
  // otherwise each holds the whole log.
  const ArchiveRange range =
      settings.deleteSource ? UnarchivedRange(platform, files) : ArchiveRange{};
  const std::uint64_t from = range.from;
  BeforeNaming record;
  if (settings.deleteSource) {
    record = [&](const ConvertResult& converted) {
      const auto& read = converted.source ? converted.source : converted.markedSource;
      if (read) RecordArchive(platform, files, *read, from, paths.archivePath, converted);
    };
  }
  ConvertResult result;
  try {
    result = ConvertLog(platform, paths, settings, layout, ids, from, record, range.until);
  } catch (const Failure& failure) {
    // A run beside this one (where runs cannot take turns) may have archived
    // the log and deleted it since the archive was looked for.
    if (failure.code() == kFileNotFound && IsAlreadyConverted(platform, paths)) {
      return endQuietly(MessageKind::kPreviouslyConverted);
    }
    if (failure.code() == kInputPastEnd && from > 0) {
      // A kept log that the terminal holds open on a quiet day: every record
      // is archived already. A read-only one stays a failure: it is never
      // deleted, and the operator has to see why.
      if (platform.IsReadOnly(paths.sourcePath)) {
        Fail(kAccessDenied, Place::kNothingNew,
             "cannot delete " + paths.sourcePath +
                 ": it is read-only, and has had no record added since the last archive, which "
                 "holds all it had; it is kept");
      }
      platform.WriteDiagnostic(
          Severity::kWarning,
          "arkivate: nothing to archive: " + paths.sourcePath +
              " has had no record added since the last archive" +
              (range.lastArchive.empty() ? std::string() : ", " + range.lastArchive) +
              ", which holds all it had; it is kept");
      return endQuietly(MessageKind::kPreviouslyConverted);
    }
    throw;
  }
  // Refused (the source is an archive), or the name was taken by an archive
  // made beside this run: either way this day is converted already.
  if (result.outcome != ConvertOutcome::kConverted) {
    if (result.outcome == ConvertOutcome::kNameTaken && settings.deleteSource)
      ForgetArchive(platform, files);
    return endQuietly(MessageKind::kPreviouslyConverted);
  }
  if (!settings.quiet) ShowSuccessReport(console, ids, paths);
  if (settings.deleteSource) {
    if (result.source) {
      DeleteSource(platform, files);
    } else {
      KeepAfterMark(platform, files);
    }
  }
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
