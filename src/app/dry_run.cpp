/*
 * Runs the program on a platform that holds its changes back, then tells on the real console what
 * that run did. DryRun makes the held-back platform and passes it to RunProgram; the run's account
 * and status come back in a RunResult, while the changes, console text and diagnostics stay in the
 * held-back platform. ReportDryRun reads both, so it has to come after the run. Many fields of the
 * account are optional, and an empty one means the run never got that far, which is where the
 * decisions stop. The Report class gives the lines their common layout and shows paths.
 */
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
#include "platform/run_turn.h"
#include "text/console.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

// The report's lines: a label in a column of its own, then the text.
class Report {
 public:
  explicit Report(Platform& platform) : platform_(platform) {}

  // Lets Decisions look at the log's link on the real host, beneath the held-back one.
  Platform& Host() { return platform_; }

  void Title(std::string_view text) { platform_.WriteConsole(std::string(text) + "\n"); }

  // An empty label continues the line before.
  void Line(std::string_view label, std::string_view text) {
    std::string line(label);
    if (!line.empty()) line += ':';
    // Pads the label to the text column: "Today:" gets nine blanks after it. "Configuration:" is
    // 14 characters and leaves one. A longer label would be cut here, because resize also
    // shortens.
    line.resize(kTextColumn, ' ');
    platform_.WriteConsole(line + std::string(text) + "\n");
  }

  // A DOS path, and beside it the host's name for it where that differs.
  // Control bytes are shown escaped, as in a diagnostic.
  std::string Path(std::string_view dosPath) {
    std::string shown = Text(dosPath);
    const std::string host = platform_.HostPath(dosPath);
    // The host's name is escaped but not converted from code page 437, as the DOS path is.
    if (host != dosPath) shown += " (" + EscapeControlBytes(host) + ")";
    return shown;
  }

  static std::string Text(std::string_view dosText) {
    // Escaping works on the single DOS bytes, so it comes before they turn into UTF-8 sequences.
    return Cp437ToUtf8(EscapeControlBytes(dosText));
  }

 private:
  static constexpr std::size_t kTextColumn = 15;
  Platform& platform_;
};

// Zero takes the plural: "0 bytes", "1 byte", "2 bytes".
std::string Count(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The state of the deletion's files, as docs/deletion.md names it.
std::string StateText(DeletionState state) {
  // Each text is a phrase that can follow "left" or "the run leaves", as EarlierText and Finishing
  // use it; keep that form when changing one.
  switch (state) {
    case DeletionState::kNothing:
      return "nothing unfinished";
    case DeletionState::kArchiveUnnamed:
      return "an archive a stopped run left under its temporary name";
    case DeletionState::kCommittingUnnamed:
      return "a journal whose archive never got its name";
    case DeletionState::kCommittingNamed:
      return "an archive named, its records not yet out of the log";
    case DeletionState::kMovedAside:
      return "the log moved aside to be deleted";
    case DeletionState::kJoiningLateTail:
      return "the log moved aside to be deleted, a late record of it noted";
    case DeletionState::kKept:
      return "the log kept after its last archive, which the next archive follows";
  }
  return "";
}

// What finishing a state came to, by the two looks the run took: before
// it finished what was left, and after.
std::string Finishing(DeletionState before, DeletionState after) {
  // The order of these tests matters. An unchanged state is settled first, then one that became
  // another unfinished state: from kCommittingNamed to kKept gives "the run leaves the log kept
  // after its last archive...". Below them the state after is known to be kNothing, and the switch
  // says how the earlier one was cleared.
  if (after == before) return "the run leaves it as it is";
  if (after != DeletionState::kNothing) return "the run leaves " + StateText(after);
  switch (before) {
    case DeletionState::kArchiveUnnamed:
      return "the run removes it";
    case DeletionState::kCommittingUnnamed:
      return "the run undoes it";
    case DeletionState::kCommittingNamed:
      return "the run takes them out of the log";
    case DeletionState::kMovedAside:
    case DeletionState::kJoiningLateTail:
      return "the run joins what was added to it to the log and removes it";
    case DeletionState::kKept:
    // Cannot get here, since equal states returned above; it is listed to keep the switch
    // complete. kKept does get here and takes the general words after the switch.
    case DeletionState::kNothing:
      break;
  }
  return "the run finishes it";
}

// Where the second look could not be taken (what it reads is not there),
// the run's own lines on stderr say what became of it.
std::string EarlierText(DeletionState before, std::optional<DeletionState> after) {
  // Nothing was left to finish, so the second look is not consulted.
  if (before == DeletionState::kNothing) return "left " + StateText(before);
  if (!after) return StateText(before);
  return StateText(before) + "; " + Finishing(before, *after);
}

// "MM-DD-YYYY" as "YYYY-MM-DD".
std::string IsoDate(std::string_view runDate) {
  // The year is taken from position 6, the month from 0 and the day from 3. A text shorter than
  // six characters would make substr throw.
  return std::string(runDate.substr(6)) + "-" + std::string(runDate.substr(0, 2)) + "-" +
         std::string(runDate.substr(3, 2));
}

std::string FindingText(LogFinding finding) {
  switch (finding) {
    case LogFinding::kMissing:
      return "not there: nothing is archived";
    case LogFinding::kEmpty:
      return "empty: nothing is archived, and it is kept";
    case LogFinding::kNothingBeforeMark:
      return "no record before its end-of-file mark (Ctrl-Z): nothing is archived, and it is "
             "kept";
    case LogFinding::kNothingNew:
      return "no record added since the last archive: nothing is archived, and it is kept";
    case LogFinding::kReadOnly:
      return "read-only: it is never deleted, so it is kept";
  }
  return "";
}

// Just a new file gets a line count beside its bytes, and just a move uses the second path.
std::string ChangeText(Report& report, const HeldBackChange& change) {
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
void Decisions(Report& report, const RunAccount& account) {
  // Without settings nothing can be said. The returns below follow the order in which the run
  // decides things, so a run that failed early gives a shorter report.
  if (!account.settings) return;
  const Settings& settings = *account.settings;
  report.Line("Configuration",
              report.Path(ConfigPath(settings)) +
                  (account.configurationRead ? ", read"
                                             : " cannot be opened: the run writes the default "
                                               "configuration there"));
  // Asks whether the day was judged at all, not what the answer was; the answer is read through
  // the star below.
  if (!account.archiveDay) return;
  report.Line("Today",
              account.runDate + " (" + IsoDate(account.runDate) + ")" +
                  (*account.archiveDay ? " is an archiving day" : " is not an archiving day") +
                  " (" + Report::Text(settings.saveDaysAsWritten) + ")");
  if (account.earlier)
    report.Line("Earlier runs", EarlierText(*account.earlier, account.earlierAfter));
  if (!account.paths) return;
  const ArchivePaths& paths = *account.paths;
  if (account.alreadyConverted) {
    report.Line("Archive", report.Path(paths.archivePath) +
                               (*account.alreadyConverted ? ", there already" : ", not there yet"));
  }
  // The log is looked at only on a day whose archive is not there yet.
  if (account.alreadyConverted != false) return;

  std::string log = report.Path(paths.sourcePath);
  try {
    // ExamineLink can throw a Failure. It is caught so that a log that cannot be examined still
    // gets its line and the report goes on.
    const FileLink link = report.Host().ExamineLink(paths.sourcePath);
    if (link.kind == FileLink::kLinkInSameDirectory)
      log += ", a link to " + report.Path(link.target);
    if (link.kind == FileLink::kLinkElsewhere) log += ", a link to a file in another directory";
  } catch (const Failure&) {
    // The run says what is wrong with it.
  }
  report.Line("Log", log);
  if (account.log) report.Line("", FindingText(*account.log));
  if (!account.converted) return;
  const ConvertResult& converted = *account.converted;
  if (converted.outcome == ConvertOutcome::kRefused) {
    report.Line("Records", "its first line begins with \"-\": it is an archive itself");
    return;
  }
  // A start above zero means records before it belong to an earlier archive; 66 gives "past byte
  // 66". From zero the phrase is left out.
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
  // The fate of the log is told just for a run that named its archive; an empty value ends here as
  // false does.
  if (account.named != true) return;
  if (!settings.deleteSource) {
    report.Line("The log", "kept: KILL=NO");
  } else if (account.logDeleted == true) {
    // Both answers are compared explicitly, so a run that never came to the deletion prints
    // neither line.
    report.Line("The log", "deleted");
  } else if (account.logDeleted == false) {
    report.Line("The log", "kept (stderr below says why)");
  }
}

// Text shown line by line under a label, the label on the first.
void ShownLineByLine(Report& report, std::string_view label, std::string_view text) {
  // Without this the loop would print nothing and the label would be missing from the report.
  if (text.empty()) {
    report.Line(label, "(none)");
    return;
  }
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    report.Line(first ? label : "", "| " + std::string(text.substr(0, end)));
    first = false;
    // A closing line end makes no extra line: "a\nb\n" gives two. Text without one is still shown,
    // as find then yields npos and substr takes the rest. Empty lines inside the text appear as a
    // bare bar.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

// Keeps the program's name from standing twice when a failure line is put inside another one. A
// line without the prefix comes back unchanged, and the result is a view into the argument.
std::string_view WithoutName(std::string_view line) {
  constexpr std::string_view kName = "arkivate: ";
  return line.starts_with(kName) ? line.substr(kName.size()) : line;
}

}  // namespace

void ReportDryRun(Platform& host, HeldBackPlatform& held, const RunResult& run) {
  // The report goes to the real host; written to the held-back one it would be held instead of
  // shown.
  Report report(host);
  report.Title("arkivate --dry-run: what a run would do now; nothing is changed");
  Decisions(report, run.account);
  // The one thing the run would do that is no change: wait for its turn.
  if (held.WouldWaitForTurn()) {
    report.Line("Turn",
                "another arkivate run in this directory holds it now: the run would "
                "wait for that one to end (" +
                    std::string(kTurnPatienceText) +
                    " at most), and then find what it left, not what is shown here");
  }
  if (held.Changes().empty()) report.Line("Changes", "none");
  bool first = true;
  for (const HeldBackChange& change : held.Changes()) {
    report.Line(first ? "Changes" : "", ChangeText(report, change));
    first = false;
  }
  ShownLineByLine(report, "Console", held.ConsoleText());
  std::string err;
  // The kept lines come first, then the count of those beyond the limit: with 1000 kept out of
  // 2500 the closing line says 1500 more lines.
  for (const auto& diagnostic : held.Diagnostics()) err += diagnostic.line + "\n";
  if (held.DiagnosticsLeftOut() > 0) {
    err += "(and " + Count(held.DiagnosticsLeftOut(), "more line", "more lines") +
           ", not held here)\n";
  }
  ShownLineByLine(report, "Stderr", err);
  report.Line("Outcome", "exit status " + std::to_string(run.status) +
                             (run.status == kExitOk ? "" : ": a run would fail"));
  if (run.status != kExitOk) {
    // Copied into a string of its own, since WithoutName hands back just a view.
    const std::string why(WithoutName(held.LastFailure()));
    host.WriteDiagnostic(Severity::kFailure, "arkivate: a run would fail (exit status " +
                                                 std::to_string(run.status) + ")" +
                                                 (why.empty() ? "" : ": " + why));
  }
}

int DryRun(Host& host) {
  // A local object: whatever it holds back is gone when DryRun returns, so the report has to be
  // written before that.
  HeldBackPlatform held(host, host);
  // The held-back host has no command tail: the run has no option of its own.
  // Its root policy is the host's, which only looks.
  const RunResult run = RunProgram(held, host, LongOptionRequest{});
  ReportDryRun(host, held, run);
  return run.status;
}

}  // namespace arkivate
