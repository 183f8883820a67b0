#include "app/dry_run.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/program_flow.h"
#include "config/config_reader.h"
#include "convert/archive_naming.h"
#include "convert/line_conversion.h"
#include "deletion/deletion_journal.h"
#include "deletion/source_deletion.h"
#include "failure/failure.h"
#include "platform/diagnostic_line.h"
#include "schedule/day_selection.h"
#include "text/console.h"
#include "text/directory.h"
#include "text/text_file.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

// The report's lines: a label in a column of its own, then the text.
class Report {
 public:
  Report(Platform& platform) : platform_(platform) {}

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
    std::string shown = Cp437ToUtf8(EscapeControlBytes(dosPath));
    const std::string host = platform_.HostPath(dosPath);
    if (host != dosPath) shown += " (" + EscapeControlBytes(host) + ")";
    return shown;
  }

 private:
  static constexpr std::size_t kTextColumn = 15;
  Platform& platform_;
};

constexpr std::string_view kDamaged = "it is damaged";

std::string Text(std::string_view dosText) { return Cp437ToUtf8(EscapeControlBytes(dosText)); }

std::string Count(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The journal beside the log, read as a run reads it: the record only when
// the file is this user's own and every value fits, else what a run would
// say of it.
struct JournalFound {
  bool there = false;
  std::optional<JournalRecord> record;
  std::string problem;
};

JournalFound FindJournal(Platform& platform, const DeletionFiles& files) {
  JournalFound found;
  if (!platform.NameTaken(files.journal)) return found;
  found.there = true;
  const OwnFile own = platform.ReadOwnFile(files.journal);
  if (own.kind != OwnFile::kOurs) {
    found.problem = own.why.empty() ? "it cannot be read" : own.why;
    return found;
  }
  found.record = ParseJournal(own.bytes);
  if (!found.record) {
    found.problem = kDamaged;
  } else if (const auto problem = JournalProblem(*found.record, files)) {
    found.problem = *problem;
    found.record.reset();
  }
  return found;
}

// What an earlier run left for this one, a line each.
std::vector<std::string> EarlierWork(Report& report, Platform& platform, const DeletionFiles& files,
                                     const JournalFound& journal) {
  std::vector<std::string> lines;
  if (journal.there) {
    std::string what = report.Path(files.journal) + ": ";
    if (journal.problem == kDamaged) {
      what += "a damaged journal; a run removes it (the archives may then hold some records twice)";
    } else if (!journal.record) {
      what += "a journal a run does not act on (" + Text(journal.problem) +
              "); a run removes it where it may, and keeps the log as it is";
    } else if (journal.record->phase == JournalRecord::Phase::kKept) {
      what += "bytes 0 to " + std::to_string(journal.record->to) +
              " of the log are archived and the log was kept";
    } else {
      what += "the archive " + Text(journal.record->archivePath) + " of log bytes " +
              std::to_string(journal.record->from) + " to " + std::to_string(journal.record->to) +
              " was being given its name; a run finishes that first (with KILL=YES by deleting "
              "those bytes from the log), and the counts below are of the log as it is now";
    }
    lines.push_back(what);
  }
  if (platform.NameTaken(files.journalTemporary)) {
    lines.push_back(report.Path(files.journalTemporary) +
                    ": the journal's next version, half written; a run removes it");
  }
  if (platform.NameTaken(files.aside)) {
    lines.push_back(report.Path(files.aside) +
                    (journal.record ? ": the log, moved aside to be deleted; a run joins what was "
                                      "added to it to the log and removes it, once no program has "
                                      "it open (if the journal describes it)"
                                    : ": no journal describes it; a run leaves it where it is"));
  }
  return lines;
}

struct LogCount {
  bool refused = false;  // the first line begins with "-": an archive itself
  std::uint64_t records = 0;
  std::uint64_t dropped = 0;
  bool textAfterEndMark = false;
};

// The conversion's own line reading and delete rule, with nothing written.
LogCount CountRecords(Platform& platform, const Settings& settings, const std::string& path,
                      std::uint64_t from) {
  LogCount count;
  TextFileReader source(platform, path, LineEnds::kCarriageReturnOrLineFeed, from);
  std::string_view line = source.ReadLine();
  if (!line.empty() && line.front() == '-') {
    count.refused = true;
    return count;
  }
  const ColumnCuts cuts = PrepareCuts(settings.columns, settings.deleteStrings);
  std::array<std::string_view, kColumnCount> fields;
  for (;;) {
    ++count.records;
    if (!CutFields(line, cuts, fields)) ++count.dropped;
    if (source.AtEnd()) break;
    line = source.ReadLine();
  }
  count.textAfterEndMark = !source.OnlyEndMarksLeft();
  return count;
}

// The run's outcome, once the report has said what leads to it.
int Ends(Report& report, std::string_view how) {
  report.Line("Outcome", std::string(how) + " (exit status 0)");
  return kExitOk;
}

int Fails(Report& report, Platform& platform, const std::string& why) {
  report.Line("Outcome", "a run would fail (exit status 1): " + Text(why));
  platform.WriteDiagnostic(Severity::kFailure, "arkivate: a run would fail: " + why);
  return kExitConversionFailed;
}

}  // namespace

int DryRun(Platform& platform, const DryRunInput& input, const IdentityTexts& ids) {
  const Settings& settings = input.settings;
  Report report(platform);
  report.Title("arkivate --dry-run: what a run would do now; nothing is changed");
  const std::string configPath = ConfigPath(settings);
  if (!input.configurationRead) {
    report.Line("Configuration", report.Path(configPath) +
                                     " cannot be opened: a run would write the default "
                                     "configuration there and end");
    return Ends(report, "\"" + ids.programName + ".CFG - Using Defaults Settings\", then \"" +
                            "Config File Saved\"");
  }
  report.Line("Configuration", report.Path(configPath) + ", read");
  try {
    const ArchivePaths paths =
        MakeArchivePaths(input.stamp, settings.currentDir, settings.logName, settings.savePath);
    const DeletionFiles files = DeletionFilesFor(paths);
    const JournalFound journal = FindJournal(platform, files);
    const auto earlier = EarlierWork(report, platform, files, journal);
    if (earlier.empty()) report.Line("Earlier runs", "left nothing unfinished");
    for (const auto& line : earlier) report.Line("Earlier runs", line);

    const bool everyDay = settings.saveDays.starts_with('*') || settings.saveDays == "ALL";
    const std::string days =
        " (" + (everyDay ? "every day" : "DAYS=" + Text(settings.saveDays)) + ")";
    if (!IsArchiveDay(settings.saveDays, input.runDate)) {
      report.Line("Today", input.runDate + " is not an archiving day" + days);
      return Ends(report, "\"Process Aborted - Today Not in Selection List\"");
    }
    report.Line("Today", input.runDate + " is an archiving day" + days);

    const bool already = IsAlreadyConverted(platform, paths);
    if (platform.Examine(files.saveTemporary)) {
      report.Line("Earlier runs",
                  report.Path(files.saveTemporary) +
                      ": an archive that a stopped run left unfinished; a run removes it");
    }
    report.Line("Archive",
                report.Path(paths.archivePath) + (already ? ", there already" : ", not there yet"));
    if (already) return Ends(report, "\"Process Cancelled - File Previously Converted\"");

    const FileLink link = platform.ExamineLink(paths.sourcePath);
    const std::string& target =
        link.kind == FileLink::kLinkInSameDirectory ? link.target : paths.sourcePath;
    std::string logLine = report.Path(paths.sourcePath);
    if (link.kind == FileLink::kLinkInSameDirectory) {
      logLine += ", a link to " + report.Path(link.target);
    } else if (link.kind == FileLink::kLinkElsewhere) {
      logLine += ", a link to a file in another directory";
    }
    report.Line("Log", logLine);

    // With KILL=YES an archive holds what the log got since the last one.
    const std::uint64_t from = settings.deleteSource && journal.record
                                   ? ArchivedUpTo(platform, *journal.record, target)
                                   : 0;
    LogCount count;
    try {
      count = CountRecords(platform, settings, paths.sourcePath, from);
    } catch (const Failure& failure) {
      if (failure.code() != kInputPastEnd || from == 0) throw;
      report.Line("Records",
                  "none past byte " + std::to_string(from) + ", where the last archive ended");
      return Fails(report, platform,
                   "nothing to archive: " + paths.sourcePath +
                       " has had no record added since the last archive, which holds all it had");
    }
    if (count.refused) {
      report.Line("Records", "its first line begins with \"-\": it is an archive itself");
      return Ends(report, "\"Process Cancelled - File Previously Converted\"");
    }
    const std::string past =
        from > 0 ? " past byte " + std::to_string(from) + ", where the last archive ended" : "";
    report.Line("Records", Count(count.records, "record", "records") + past + ": " +
                               std::to_string(count.dropped) + " dropped by the delete strings, " +
                               std::to_string(count.records - count.dropped) + " archived");
    if (count.textAfterEndMark) {
      report.Line("", "it holds text after its end-of-file mark (Ctrl-Z), which is not archived");
    }

    if (!settings.deleteSource) {
      report.Line("The log", "kept: KILL=NO");
    } else if (count.textAfterEndMark) {
      report.Line("The log", "kept: it holds text after its end-of-file mark (Ctrl-Z)");
    } else if (link.kind == FileLink::kLinkElsewhere) {
      report.Line("The log", "kept: it is a link to a file in another directory");
    } else if (platform.IsReadOnly(target)) {
      report.Line("The log", "kept: it is read-only");
      return Fails(report, platform,
                   "cannot delete " + paths.sourcePath +
                       ": it is read-only; it is kept, after a complete archive and the report");
    } else {
      const std::string what = link.kind == FileLink::kLinkInSameDirectory
                                   ? "the file it links to is deleted (the link stays)"
                                   : "deleted";
      report.Line("The log", what +
                                 ", unless a program has it open or adds a record meanwhile "
                                 "(then kept, and the next archive starts where this one ends)");
    }
    return Ends(report,
                "\"" + ids.programName + ids.nameSeparator + ids.versionText + " has converted\"");
  } catch (const Failure& failure) {
    return Fails(report, platform, failure.what());
  }
}

}  // namespace arkivate
