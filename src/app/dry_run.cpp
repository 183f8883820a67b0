#include "app/dry_run.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "app/program_flow.h"
#include "app/run_account.h"
#include "config/config_reader.h"
#include "failure/failure.h"
#include "heldback/held_back_platform.h"
#include "platform/diagnostic_line.h"
#include "text/console.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

// The report's lines: a label in a column of its own, then the text.
class Report {
 public:
  explicit Report(Platform& platform) : platform_(platform) {}

  void Title(std::string_view text) { platform_.WriteConsole(std::string(text) + "\n"); }

  // An empty label continues the line before.
  void Line(std::string_view label, std::string_view text) {
    std::string line(label);
    if (!line.empty()) line += ':';
    line.resize(kTextColumn, ' ');
    platform_.WriteConsole(line + std::string(text) + "\n");
  }

  // A DOS path, and beside it the host's name for it where that differs.
  // Control bytes are shown escaped, as in a diagnostic.
  std::string Path(std::string_view dosPath) {
    std::string shown = Text(dosPath);
    const std::string host = platform_.HostPath(dosPath);
    if (host != dosPath) shown += " (" + EscapeControlBytes(host) + ")";
    return shown;
  }

  static std::string Text(std::string_view dosText) {
    return Cp437ToUtf8(EscapeControlBytes(dosText));
  }

 private:
  static constexpr std::size_t kTextColumn = 15;
  Platform& platform_;
};

std::string Count(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// What the state an earlier run left means, as docs/deletion.md names it.
std::string Earlier(DeletionState state) {
  switch (state) {
    case DeletionState::kNothing:
      return "left nothing unfinished";
    case DeletionState::kArchiveUnnamed:
      return "an archive a stopped run left under its temporary name; the run removes it";
    case DeletionState::kCommittingUnnamed:
      return "a journal whose archive never got its name; the run undoes it";
    case DeletionState::kCommittingNamed:
      return "an archive named, its records not yet out of the log; the run takes them out";
    case DeletionState::kMovedAside:
    case DeletionState::kJoiningLateTail:
      return "the log moved aside to be deleted; the run joins what was added to it to the log "
             "and removes it";
    case DeletionState::kKept:
      return "the log was kept after its last archive; the next archive starts where that one "
             "ended";
  }
  return "";
}

std::string Change(Report& report, const HeldBackChange& change) {
  switch (change.kind) {
    case HeldBackChange::kCreate:
      return "create " + report.Path(change.path) + ": " + Count(change.bytes, "byte", "bytes") +
             ", " + Count(change.lines, "line", "lines");
    case HeldBackChange::kReplace:
      return "write " + report.Path(change.path) + ": " + Count(change.bytes, "byte", "bytes");
    case HeldBackChange::kAppend:
      return "append to " + report.Path(change.path) + ": " + Count(change.bytes, "byte", "bytes");
    case HeldBackChange::kMove:
      return "move " + report.Path(change.path) + " to " + report.Path(change.to);
    case HeldBackChange::kRemove:
      return "remove " + report.Path(change.path);
  }
  return "";
}

// What the run decided, a line each, as far as it got.
void Decisions(Report& report, Platform& host, const RunAccount& account) {
  if (account.settings) {
    report.Line("Configuration", report.Path(ConfigPath(*account.settings)) +
                                     (account.configurationRead.value_or(true)
                                          ? ", read"
                                          : " cannot be opened: the run writes the default "
                                            "configuration there"));
  } else if (account.configurationRead == false) {
    report.Line("Configuration",
                "ARKIVATE.CFG cannot be opened: the run writes the default configuration there");
  }
  if (!account.settings || !account.archiveDay) return;
  const Settings& settings = *account.settings;
  const bool everyDay = settings.saveDays.starts_with('*') || settings.saveDays == "ALL";
  report.Line("Today",
              host.TodayText() +
                  (*account.archiveDay ? " is an archiving day" : " is not an archiving day") +
                  " (" + (everyDay ? "every day" : "DAYS=" + Report::Text(settings.saveDays)) +
                  ")");
  if (account.earlier) report.Line("Earlier runs", Earlier(*account.earlier));
  if (!account.paths) return;
  const ArchivePaths& paths = *account.paths;
  if (account.alreadyConverted) {
    report.Line("Archive", report.Path(paths.archivePath) +
                               (*account.alreadyConverted ? ", there already" : ", not there yet"));
  }
  if (account.alreadyConverted.value_or(true)) return;

  std::string log = report.Path(paths.sourcePath);
  try {
    const FileLink link = host.ExamineLink(paths.sourcePath);
    if (link.kind == FileLink::kLinkInSameDirectory)
      log += ", a link to " + report.Path(link.target);
    if (link.kind == FileLink::kLinkElsewhere) log += ", a link to a file in another directory";
  } catch (const Failure&) {
    // The run says what is wrong with it.
  }
  report.Line("Log", log);
  if (!account.converted) return;
  const ConvertResult& converted = *account.converted;
  if (converted.outcome == ConvertOutcome::kRefused) {
    report.Line("Records", "its first line begins with \"-\": it is an archive itself");
    return;
  }
  const std::string past = converted.from > 0 ? " past byte " + std::to_string(converted.from) +
                                                    ", where the last archive ended"
                                              : "";
  report.Line("Records", Count(converted.records, "record", "records") + past + ": " +
                             std::to_string(converted.dropped) +
                             " dropped by the delete strings, " +
                             std::to_string(converted.records - converted.dropped) + " archived");
  if (!converted.source && converted.markedSource) {
    report.Line("", "it holds text after its end-of-file mark (Ctrl-Z), which is not archived");
  }
  if (!account.named.value_or(false)) return;
  if (!settings.deleteSource) {
    report.Line("The log", "kept: KILL=NO");
  } else if (account.logDeleted.value_or(false)) {
    report.Line("The log", "deleted");
  } else if (account.logDeleted) {
    report.Line("The log", "kept (stderr below says why)");
  }
}

// Text shown line by line under a label, the label on the first.
void Lines(Report& report, std::string_view label, std::string_view text) {
  if (text.empty()) {
    report.Line(label, "(none)");
    return;
  }
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    report.Line(first ? label : "", "| " + std::string(text.substr(0, end)));
    first = false;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

std::string_view WithoutName(std::string_view line) {
  constexpr std::string_view kName = "arkivate: ";
  return line.starts_with(kName) ? line.substr(kName.size()) : line;
}

}  // namespace

int DryRun(Platform& platform) {
  HeldBackPlatform held(platform);
  RunAccount account;
  const int status = RunProgram(held, &account);

  Report report(platform);
  report.Title("arkivate --dry-run: what a run would do now; nothing is changed");
  Decisions(report, platform, account);
  if (held.Changes().empty()) report.Line("Changes", "none");
  bool first = true;
  for (const HeldBackChange& change : held.Changes()) {
    report.Line(first ? "Changes" : "", Change(report, change));
    first = false;
  }
  Lines(report, "Console", held.ConsoleText());
  std::string err;
  for (const auto& diagnostic : held.Diagnostics()) err += diagnostic.line + "\n";
  Lines(report, "Stderr", err);
  report.Line("Outcome", "exit status " + std::to_string(status) +
                             (status == kExitOk ? "" : ": a run would fail"));
  if (status != kExitOk) {
    std::string why;
    for (const auto& diagnostic : held.Diagnostics()) {
      if (diagnostic.severity == Severity::kFailure) why = WithoutName(diagnostic.line);
    }
    platform.WriteDiagnostic(Severity::kFailure, "arkivate: a run would fail (exit status " +
                                                     std::to_string(status) + ")" +
                                                     (why.empty() ? "" : ": " + why));
  }
  return status;
}

}  // namespace arkivate
