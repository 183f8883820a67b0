// What the end-to-end tests share: the console texts a run shows, the log
// the runs archive and the archives it gives, and the table of cases that
// runs the built binary once for each row.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace arkivate::testing {

// The title line of the reports and of every archive.
extern const std::string kTitle;
// The lines that close every report block.
std::string Banner();
// A report block: the title, `message`, then the banner.
std::string Block(const std::string& message);

// The console of a run that writes the default file, of a day not in the
// schedule, of an archive already there, and of a run that fails.
extern const std::string kMissing;
extern const std::string kNotSelected;
extern const std::string kPrevious;
extern const std::string kSourceNotFound;

// The 80-column screen the reports are laid out on, so that a line that
// holds this run's directory is expected as it wraps, however long the
// temporary directory's path is: a text that does not fit in the rest of
// the line (and fits in a line) starts a new one, and output continues on
// the next line after column 80.
class Screen {
 public:
  Screen& Write(std::string_view text) {
    if (column_ + static_cast<int>(text.size()) - 1 > 80 && text.size() <= 80) EndLine();
    for (char c : text) {
      shown_.push_back(c);
      if (column_ == 80) {
        shown_.push_back('\n');
        column_ = 1;
      } else {
        ++column_;
      }
    }
    return *this;
  }
  Screen& EndLine() {
    shown_.push_back('\n');
    column_ = 1;
    return *this;
  }
  Screen& Line(std::string_view text) { return Write(text).EndLine(); }
  // Print zones start at columns 1, 15, 29, 43 and 57; from 57 on, a line end.
  Screen& NextZone() {
    if (column_ >= 57) return EndLine();
    return Write(std::string(static_cast<std::size_t>(14 - (column_ - 1) % 14), ' '));
  }
  const std::string& Shown() const { return shown_; }

 private:
  std::string shown_;
  int column_ = 1;
};

// The success report for `source` archived to `archive` (both DOS paths).
std::string Converted(const std::string& source, const std::string& archive);
// The success report for dir's TSTHOST.LOG archived into its LOGS.
std::string Success(const TempDir& dir, const std::string& archive = "19970307.LOG");
// The usage report's first lines, as /H and help show them.
std::string UsageStart();

// Three records of 7 March 1997, as the terminal writes them.
extern const std::string kLog;
// An archive: its heading, then `body` (archive lines).
std::string Archive(const std::string& body);
// The archive lines of every record of kLog.
extern const std::string kAllLines;

// A log record as the terminal writes it, and the archive line it gives.
std::string Record(const std::string& call, const std::string& start, const std::string& end);
std::string ArchiveLine(const std::string& call, const std::string& start, const std::string& end);

// One row of a table of runs: what the directory holds, how the run is
// started, and all it must show and leave.
struct Case {
  const char* name;
  const char* date = "1997-03-08";  // an archiving day of the built-in schedule
  std::vector<std::string> arguments;
  std::optional<std::string> config = "";  // nothing: no configuration file
  std::optional<std::string> log = kLog;
  bool saveDirectory = true;
  std::function<void(const TempDir&)> setUp = [](const TempDir&) {};
  // What the run must show; given the directory for the paths it prints.
  std::function<std::string(const TempDir&)> out;
  std::string errContains;  // empty: nothing on stderr
  // Lines (warnings) that come exactly so before the one line errContains
  // is looked for in.
  std::function<std::string(const TempDir&)> errBefore;
  // When set, stderr exactly, line ends and all (errContains is then unused).
  std::function<std::string(const TempDir&)> err;
  int status = 0;
  std::function<void(const TempDir&)> check = [](const TempDir&) {};
};

// A row with every default but its name.
Case Named(const char* name);
// A Case::out that is `text` in any directory.
std::function<std::string(const TempDir&)> Shows(const std::string& text);

// Checks of what a run left (for Case::check): no archive in LOGS, the log
// as kLog, both, and one archive of all of kLog's records.
void NoArchive(const TempDir& dir);
void LogUntouched(const TempDir& dir);
void NothingChanged(const TempDir& dir);
void ArchiveOfAllLines(const TempDir& dir);

// A report shown in directory `from`, as it reads in directory `to`: both
// paths are equally long, so they wrap alike, and the line ends a wrap put
// into the path stay where they are.
std::string InDirectory(std::string report, const TempDir& from, const TempDir& to);

// The warning for line `line` of dir's ARKIVATE.CFG, and the one a
// configuration with LF line ends gets.
std::string ConfigWarning(const TempDir& dir, int line, const std::string& what);
extern const std::string kWholeFileLf;

// Runs the row in a fresh directory and checks stdout, stderr, the exit
// status and the files; a failure names the row.
void RunCase(const Case& c);

}  // namespace arkivate::testing
