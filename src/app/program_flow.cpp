#include "app/program_flow.h"

#include <string>

#include "app/command_line.h"
#include "app/console_reports.h"
#include "app/identity_texts.h"
#include "app/settings.h"
#include "config/config_reader.h"
#include "config/default_config.h"
#include "convert/archive_naming.h"
#include "convert/line_conversion.h"
#include "schedule/day_selection.h"
#include "text/console.h"
#include "text/failure.h"
#include "text/host_texts.h"

namespace arkivate {
namespace {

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
// failure. The run date was read once, at start.
int ConversionStage(Platform& platform, Console& console, const Settings& settings,
                    const IdentityTexts& ids, const HeaderLayout& layout,
                    const std::string& runDate, const std::string& stamp) {
  // The two ordinary endings that the quiet option silences.
  const auto endQuietly = [&](MessageKind kind) {
    if (!settings.quiet) ShowMessageBlock(console, kind, ids);
    return kExitOk;
  };
  if (!IsArchiveDay(settings.saveDays, runDate)) return endQuietly(MessageKind::kNotSelected);
  const ArchivePaths paths =
      MakeArchivePaths(stamp, settings.currentDir, settings.logName, settings.savePath);
  if (IsAlreadyConverted(platform, paths)) return endQuietly(MessageKind::kPreviouslyConverted);
  ConvertResult result;
  try {
    result = ConvertLog(platform, paths, settings, layout, ids);
  } catch (const Failure& failure) {
    // A run beside this one may have archived the log and deleted it since
    // the archive was looked for: then this day is converted already.
    if (failure.code() != kFileNotFound || !IsAlreadyConverted(platform, paths)) throw;
    result.outcome = ConvertOutcome::kNameTaken;
  }
  // Refused (the source is an archive), or a run beside this one named the
  // archive first: either way this day is converted already.
  if (result.outcome != ConvertOutcome::kConverted)
    return endQuietly(MessageKind::kPreviouslyConverted);
  if (!settings.quiet) ShowSuccessReport(console, ids, paths);
  if (settings.deleteSource) DeleteSource(platform, paths.sourcePath, result.source);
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
