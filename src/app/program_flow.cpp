#include "app/program_flow.h"

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/console_reports.h"
#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "config/default_config.h"
#include "convert/archive_naming.h"
#include "convert/line_conversion.h"
#include "convert/source_deletion.h"
#include "core/identity_texts.h"
#include "core/settings.h"
#include "schedule/day_selection.h"
#include "text/console.h"
#include "text/failure.h"
#include "text/host_texts.h"

namespace arkivate {
namespace {

constexpr int kPlaceUnfinished = 250;
constexpr int kPlaceNothingNew = 251;

void Diagnose(Platform& platform, const Failure& failure) {
  platform.WriteDiagnostic(std::string("arkivate: ") + failure.what());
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
  // What an earlier run left half done is finished first, whatever the day.
  if (HasUnfinishedWork(platform, files)) {
    takeTurn();
    FinishEarlierRun(platform, files, settings.deleteSource);
  }
  // A default file that a stopped first run left half named goes too; no
  // later first run comes to remove it, since the configuration exists now.
  if (HasLeftoverDefaultConfig(platform, settings)) {
    takeTurn();
    RemoveLeftoverDefaultConfig(platform, settings);
  }
  if (!IsArchiveDay(settings.saveDays, runDate)) return endQuietly(MessageKind::kNotSelected);
  takeTurn();
  // A run beside this one may have left work while this one waited.
  const bool finished = FinishEarlierRun(platform, files, settings.deleteSource);
  const bool already = IsAlreadyConverted(platform, paths);
  RemoveLeftoverArchive(platform, files);
  if (already) return endQuietly(MessageKind::kPreviouslyConverted);
  if (settings.deleteSource && !finished) {
    Fail(kAccessDenied, kPlaceUnfinished,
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
      if (converted.source) RecordArchive(platform, files, converted, from, paths.archivePath);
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
      Fail(kInputPastEnd, kPlaceNothingNew,
           "nothing to archive: " + paths.sourcePath +
               " has had no record added since the last archive, which holds all it had");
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
      platform.WriteDiagnostic("arkivate: kept " + paths.sourcePath +
                               ": it holds text after its end-of-file mark (Ctrl-Z)");
    }
  }
  return kExitOk;
}

}  // namespace

int RunProgram(Platform& platform) {
  const IdentityTexts ids = PrepareIdentityTexts();
  Console console(platform);
  try {
    Settings settings = BuiltInSettings(CurrentDirectoryText(platform));
    const std::string runDate = TodayText(platform);
    const std::string stamp = MakeArchiveStamp(runDate);

    if (ReadConfiguration(platform, ConfigPath(settings), settings) == ConfigOutcome::kCannotOpen) {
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
