// A platform that changes nothing: the dry run is the run itself on it. It
// sits over the host platform and hands reads to it, or, for a file this
// run would already have written, renamed or removed, answers from what the
// run did; every creation, write, rename, append and removal is recorded
// and kept here instead of being made. What the host would refuse is
// refused here too (the host's ChangeQuestions), so the run fails where it
// would.
//
// An archive is kept as its size and line count, never its bytes, so a
// dry run over a large log holds no more memory than the run. No lock is
// taken (a run beside it never waits for it), and a file is held only for
// the moment it takes to ask the host whether another program has it open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace arkivate {

// One change the run would have made, in the order it would make them.
struct HeldBackChange {
  enum Kind {
    kCreate,   // a file made complete under its name (an archive, the default file)
    kReplace,  // a file given new content whole (the deletion's journal)
    kAppend,   // bytes added at a file's end (records joined to the log)
    kMove,     // a file given another name in its directory
    kRemove,   // a name removed
  };
  Kind kind = kCreate;
  std::string path;         // the DOS path the run names
  std::string to;           // kMove: the new name
  std::uint64_t bytes = 0;  // kCreate, kReplace, kAppend: bytes written
  std::uint64_t lines = 0;  // kCreate: lines written (line ends)
};

// The line feeds in `bytes`, eight bytes at a time: a dry run's archive is
// counted as it is written, and a count byte by byte would make the dry run
// of a large log slower than the run that writes it.
std::uint64_t CountLineFeeds(std::string_view bytes);

class HeldBackPlatform : public Platform {
 public:
  // Reads go to `host`; what the host would refuse is asked of `questions`
  // (the host's own, as the host answers them).
  HeldBackPlatform(Platform& host, ChangeQuestions& questions);
  ~HeldBackPlatform() override;

  // What the run did, for the report.
  const std::vector<HeldBackChange>& Changes() const { return changes_; }
  const std::string& ConsoleText() const { return console_; }
  struct Diagnostic {
    Severity severity;
    std::string line;
  };
  // The run's stderr lines, the first kKeptDiagnostics of them: a
  // configuration of a million mistyped lines gives as many warnings, which
  // the dry run must not hold in memory where the run only writes them.
  static constexpr std::size_t kKeptDiagnostics = 1000;
  const std::vector<Diagnostic>& Diagnostics() const { return diagnostics_; }
  // The lines past those kept.
  std::uint64_t DiagnosticsLeftOut() const { return diagnosticsLeftOut_; }
  // The last failure line, kept or not: why the run would fail.
  const std::string& LastFailure() const { return lastFailure_; }
  // The run would have waited for its turn: another run of this user's in
  // the directory held it when this one asked.
  bool WouldWaitForTurn() const { return wouldWait_; }

  // The host's names of the files this run would have left changed, each
  // with the size it would have (nothing: removed). Used by the tests that
  // hold the dry run against the run.
  std::map<std::string, std::optional<std::uint64_t>> ChangedFiles();

  std::string TodayText() override { return host_.TodayText(); }
  std::string CurrentDirectoryText() override { return host_.CurrentDirectoryText(); }
  // The run as an operator or cron starts it: no long option.
  std::string CommandTail() override { return ""; }
  void WriteConsole(std::string_view bytes) override { console_.append(bytes); }

  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override;
  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override;
  std::vector<std::string> MatchingNames(std::string_view pattern) override;
  std::optional<FileIdentity> Examine(std::string_view path) override;
  FileLink ExamineLink(std::string_view path) override;
  bool IsReadOnly(std::string_view path) override;
  std::string HostPath(std::string_view path) override { return host_.HostPath(path); }
  OwnFile ReadOwnFile(std::string_view path) override;
  std::optional<std::string> RemoveName(std::string_view path) override;
  NameLook LookAtName(std::string_view path) override;
  std::vector<std::string> NamesBeginning(std::string_view prefix) override;
  // The host's: asking it changes nothing.
  std::string UnguessableText() override { return host_.UnguessableText(); }
  void ReplaceFile(std::string_view path, std::string_view temporaryPath,
                   std::string_view bytes) override;
  void AppendToFile(std::string_view path, std::string_view bytes) override;
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override;
  std::unique_ptr<RunLock> LockRun(std::string_view path) override;
  // Why the name `path` could not go, after this run's changes: a name the
  // run made is its own to remove; any other, as the host answers.
  std::optional<std::string> WhyNameCannotGo(std::string_view path);

  // What stands under a name after this run's changes: the host's file
  // (its first `hostSize` bytes, from `hostPath`, a file this run moved
  // there), then what the run wrote; or nothing, where the run removed it.
  struct Entry {
    bool gone = false;
    std::string dosPath;   // the name as the run wrote it
    std::string hostPath;  // DOS path of the host file the bytes start with; empty: none
    std::uint64_t hostSize = 0;
    std::string bytes;     // what this run wrote after them
    bool archive = false;  // an archive of this run: `unkept` bytes, not kept
    std::uint64_t unkept = 0;
    FileIdentity identity;  // as Examine tells it; size kept up to date
  };

 private:
  friend class HeldBackArchive;
  friend class HeldBackHeldFile;

  // The host's name for `path`: the key of the entries.
  std::string Key(std::string_view path);
  // The entry under `path`, or under the file beside it that `path` links
  // to; nothing when the run changed neither.
  Entry* Find(std::string_view path);
  // Makes `entry` what stands under `path` itself.
  Entry& Put(std::string_view path, Entry entry);
  Entry& Put(std::string_view path);  // an empty file
  FileIdentity NewIdentity(std::uint64_t size);
  void Record(HeldBackChange::Kind kind, std::string path, std::string to = "",
              std::uint64_t bytes = 0, std::uint64_t lines = 0) {
    changes_.push_back({kind, std::move(path), std::move(to), bytes, lines});
  }
  // Removes `path` as RemoveName would: the reason where it cannot go.
  std::optional<std::string> Remove(std::string_view path);

  Platform& host_;
  ChangeQuestions& questions_;
  std::map<std::string, Entry> entries_;
  std::vector<HeldBackChange> changes_;
  std::string console_;
  std::vector<Diagnostic> diagnostics_;
  std::uint64_t diagnosticsLeftOut_ = 0;
  std::string lastFailure_;
  std::uint64_t made_ = 0;  // files this run made, for their identities
  bool wouldWait_ = false;

 protected:
  void WriteDiagnosticLine(Severity severity, std::string_view line) override {
    if (severity == Severity::kFailure) lastFailure_ = std::string(line);
    if (diagnostics_.size() < kKeptDiagnostics) {
      diagnostics_.push_back({severity, std::string(line)});
    } else {
      ++diagnosticsLeftOut_;
    }
  }
};

}  // namespace arkivate
