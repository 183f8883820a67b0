// The Platform of a POSIX host. Everything it needs from the process (the
// date, the working directory, the command tail, the output streams) is
// handed in, so tests run it on a temporary directory with a fixed date and
// captured output, without chdir.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure_places.h"
#include "hosts/journal_stream.h"
#include "platform/platform.h"

namespace arkivate {

namespace posix {
struct Walked;
struct WalkRules;
enum class WalkTo : int;
}  // namespace posix

struct HostOptions {
  std::string today;             // "MM-DD-YYYY"
  std::string workingDirectory;  // absolute host path
  // Why the working directory could not be found (the host's reason), or
  // empty: a run that does not know where it is reads and writes nothing.
  std::string workingDirectoryError;
  // The process's own working directory, opened as "." (so that it works
  // when its parents may not be searched); false opens workingDirectory.
  bool processWorkingDirectory = false;
  std::string commandTail;
  std::function<void(std::string_view)> writeOut;
  std::function<void(std::string_view)> writeErr;  // one line, no line end
  // Archives are written unnamed (O_TMPFILE) where the file system allows;
  // false takes the hidden temporary name that other file systems get.
  bool unnamedArchives = true;
  // stderr is the systemd journal: each line begins with its level ("<3>"
  // a failure, "<4>" a warning, "<6>" a note), which the journal takes off.
  bool journalPriorities = false;
};

// The options of this process: the local date read now, getcwd, the
// arguments joined by single blanks, stdout and stderr, and whether stderr
// is the journal.
HostOptions ProcessHostOptions(int argc, char** argv);

// Once a process, before any file is held: a lease's break is not to end
// the process (MakeHostPlatform does it; a test process does it itself).
void IgnoreLeaseBreaks();

class PosixPlatform : public Host {
 public:
  explicit PosixPlatform(HostOptions options);
  ~PosixPlatform() override;

  std::string TodayText() override { return options_.today; }
  std::string CurrentDirectoryText() override;
  std::string CommandTail() override { return options_.commandTail; }
  void WriteConsole(std::string_view bytes) override { options_.writeOut(bytes); }

  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override;
  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override;
  // Hidden files (names beginning with ".") are not reported.
  std::vector<std::string> MatchingNames(std::string_view pattern) override;
  std::optional<FileIdentity> Examine(std::string_view path) override;
  FileLink ExamineLink(std::string_view path) override;
  bool IsReadOnly(std::string_view path) override;
  std::string HostPath(std::string_view path) override;
  OwnFile ReadOwnFile(std::string_view path) override;
  std::optional<std::string> RemoveName(std::string_view path) override;
  std::optional<std::string> WhyUnsafeDirectory(std::string_view directory) override;
  NameLook LookAtName(std::string_view path) override;
  std::vector<std::string> NamesBeginning(std::string_view prefix) override;
  std::string UnguessableText() override;
  void ReplaceFile(std::string_view path, std::string_view temporaryPath,
                   std::string_view bytes) override;
  void AppendToFile(std::string_view path, std::string_view bytes) override;
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override;
  std::unique_ptr<RunLock> LockRun(std::string_view path) override;  // posix_run_lock.cpp

  // The dry run's questions.
  TurnLook LookAtTurn(std::string_view path) override;                // posix_run_lock.cpp
  void CheckChange(ChangeKind kind, std::string_view path) override;  // posix_change_check.cpp
  std::optional<std::string> WhyNameCannotGo(std::string_view path) override;
  std::optional<std::string> WhyNameCannotBeMade(std::string_view path) override;
  std::string WordsFor(NameError error) override;

  // The host file that a DOS path names: each part matched exactly or else
  // by the first case-insensitive match in byte order; a hidden name (the
  // program's own files beside the log) only exactly. A missing last part
  // keeps its name as written and sets `exists` false; a missing directory
  // fails with code 76.
  struct Resolved {
    // Relative to the working directory when the file lies under it, so
    // that unsearchable parents and paths longer than the host's limit do
    // not matter; absolute otherwise. Used with the working directory's
    // descriptor (workingDirectoryFd), like every path of this platform.
    std::string hostPath;
    bool exists = false;
  };
  Resolved Resolve(std::string_view dosPath) const;
  int workingDirectoryFd() const { return workingDirectoryFd_; }

  // "C:\TERM\A.LOG (/term/A.LOG)": a DOS path beside the host path it
  // names, for diagnostics that an operator can paste into a shell.
  std::string Shown(std::string_view dosPath, const std::string& hostPath) const;
  // The absolute host path of a path of Resolve.
  std::string AbsoluteHostPath(const std::string& hostPath) const;
  // A path of Resolve walked part by part from the working directory (see
  // posix::WalkPath).
  posix::Walked WalkHostPath(const std::string& hostPath, posix::WalkTo to,
                             posix::WalkRules rules) const;
  // The directory `hostPath` (a path of Resolve), walked into by
  // descriptor, with root's rules when the run is root's: what a change in
  // it is then made relative to. A failure at `place` ("<what> <shown>: ...")
  // when it cannot be reached or is refused.
  posix::Walked OpenDirectory(const std::string& hostPath, Place place, const std::string& what,
                              const std::string& shown) const;

 protected:
  void WriteDiagnosticLine(Severity severity, std::string_view line) override {
    if (!options_.journalPriorities) return options_.writeErr(line);
    options_.writeErr(std::string(JournalPrefix(severity)) + std::string(line));
  }

 private:
  HostOptions options_;
  std::vector<std::string> currentParts_;
  int workingDirectoryFd_ = -1;
};

}  // namespace arkivate
