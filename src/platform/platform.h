// The one door to the host. RunProgram and everything below it reach the
// clock, the directory, the command line, the console and the files only
// through this interface; paths are DOS-style texts ("C:\TERM\TSTHOST.LOG",
// "LOGS\19970314.LOG"), and the host implementation maps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostic_line.h"

namespace arkivate {

// What a file was when it had been read to its end, so that it is deleted
// only if it is still exactly that file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  // Where the last line read with its line end ended: a last line without
  // one may be a record still being written.
  std::uint64_t linesEnd = 0;
};

// Whether `file` is the one recorded as `size` bytes with `device` and
// `inode` (0: not recorded), as far as its identity tells: its size, and on
// the same device its inode. On another device (a remount, a restored
// copy) the inode says nothing, and the size tells alone.
inline bool IsRecordedFile(const std::optional<FileIdentity>& file, std::uint64_t size,
                           std::uint64_t device, std::uint64_t inode) {
  return file && file->size == size &&
         (inode == 0 || file->device != device || file->inode == inode);
}

// A regular file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the physical end. Raises the
  // host error as a Failure.
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
  // Reading goes on from `offset` bytes into the file.
  virtual void Seek(std::uint64_t offset) = 0;
  // The file as it stands now.
  virtual FileIdentity Identity() = 0;

  // Up to `capacity` bytes from `offset` on; 0 at the physical end. Raises
  // the host error as a Failure. Where ConcurrentReaders() is above 1 it
  // may be called from that many threads at once and leaves the position of
  // Read alone; the fallback here seeks and reads, for one thread.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) {
    Seek(offset);
    return Read(buffer, capacity);
  }
  // How many threads may read the file with ReadAt at once, and are worth
  // it: the processors this process may run on. 1: one thread only.
  virtual unsigned ConcurrentReaders() { return 1; }
};

enum class FinishResult { kDone, kNameTaken };

// A file being written. Bytes reach the host in the order written; Finish
// makes the file complete under its name.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // kNameTaken only for an archive whose name another writer took first.
  virtual FinishResult Finish() = 0;
  // The file being written, where the host can tell before it has its
  // name (it keeps its device and inode when named); nothing otherwise.
  virtual std::optional<FileIdentity> Identity() { return std::nullopt; }
};

// A file held so that no other program has it open while it is held (a
// write lease on POSIX, a handle that lets nobody write on Windows), or, on
// a file system that cannot promise that, held as well as the host can.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  // False where the host cannot tell whether another program has it open.
  virtual bool Alone() = 0;
  // The file as it stands now.
  virtual FileIdentity Identity() = 0;
  // Up to `capacity` bytes from `offset` on; 0 at the end.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) = 0;
  // Gives the held file the name `path` in its own directory, never over an
  // existing file; the move is durable when this returns. False, with
  // nothing moved, when the name it was held by names another file now
  // (one renamed or made over it since it was held): that file stays
  // under its name, and the held one has no name there.
  [[nodiscard]] virtual bool MoveTo(std::string_view path) = 0;
  // Removes the held file's name, durably; never a name another file has
  // been given since.
  virtual void Remove() = 0;
  // An open of the file that began while it was held may be waiting to go
  // through: lets it through, then waits (a moment) until every such
  // program has let go of it again, and holds it anew. What they wrote is
  // in the file when this returns. False when one of them keeps it open.
  virtual bool LetWaitersThrough() = 0;
  // After LetWaitersThrough returned false: raises the host's error as a
  // Failure when the host failed to hold the file again, rather than
  // another program keeping it open.
  virtual void RaiseHostError() {}
};

// Held until destroyed: a run in the same directory waits for it.
class RunLock {
 public:
  RunLock() = default;
  // A turn that could not be taken, and why: the run goes on alone.
  explicit RunLock(std::string whyAlone) : whyAlone_(std::move(whyAlone)) {}
  virtual ~RunLock() = default;
  // Why this run takes no turn with the others (another user's file under
  // the lock's name), for one line on stderr; empty when it holds the turn,
  // or where the host cannot lock at all.
  const std::string& whyAlone() const { return whyAlone_; }

 private:
  std::string whyAlone_;
};

// The name of the file that the runs in a directory take turns by, beside
// the configuration: this program's own, which no other user may open.
inline constexpr std::string_view kRunLockName = ".arkivate.lock";

// What a run would find of the turn now (Platform::LookAtTurn).
struct TurnLook {
  bool busy = false;     // another run of this user holds it: the run would wait
  std::string whyAlone;  // as RunLock::whyAlone
};

// What stands under a file's name.
struct FileLink {
  enum Kind {
    kFile,                 // the file itself
    kLinkInSameDirectory,  // a link to a file in the link's own directory
    kLinkElsewhere,        // a link to a file in another directory
  };
  Kind kind = kFile;
  std::string target;  // for kLinkInSameDirectory: the DOS path of the file
};

// What stands under one of this program's own names.
struct OwnFile {
  enum Kind {
    kNone,     // nothing has the name
    kOurs,     // a regular file of this user that nobody else may write
    kNotOurs,  // anything else: never acted on
  };
  Kind kind = kNone;
  std::string bytes;  // kOurs: the whole file
  std::string why;    // kNotOurs: what is wrong with it, for a diagnostic
};

// What has a name itself (a link, not what it points to), seen in one
// look: who has it (nobody, the user running arkivate, or another user)
// and, where it is a regular file this user may read, that file, so that
// what is decided of the owner holds for that very file.
struct NameLook {
  enum Kind {
    kFree,       // nothing has the name
    kThisUser,   // this user's (or a host that tells no owners apart)
    kOtherUser,  // another user's: never read, changed or removed
  };
  Kind kind = kFree;
  std::string who;  // kOtherUser: the owner as the host names it ("user 1001")
  // The regular file under the name itself, when this user may read it (on
  // Windows, only one that ReadOwnFile would trust); nothing otherwise.
  std::optional<FileIdentity> file;
};

// The name a file has while it is written, in its own directory, on file
// systems where it cannot be written without a name; a run that finds one
// left over by a killed run removes it.
inline constexpr std::string_view kTemporaryFileName = ".arkivate.tmp";

// A change a run makes, as the host is asked whether it would go through
// (Platform::CheckChange).
enum class ChangeKind {
  kCreate,   // a new file under the name (CreateArchive)
  kReplace,  // new content for the name, through its temporary (ReplaceFile)
  kAppend,   // bytes added at the end (AppendToFile)
};

// What a diagnostic line reports, so that a host whose stderr is a log with
// levels (the systemd journal) can file it at the right one.
enum class Severity {
  kFailure,  // the run failed
  kWarning,  // a mistaken setting, a log kept, a damaged file removed
  kNote,     // for the operator's information only
};

// The files a conversion reads and writes: its log and its archive. A
// conversion needs no more of its host, so a test or a benchmark of it
// gives no more.
class ConversionFiles {
 public:
  virtual ~ConversionFiles() = default;

  virtual std::unique_ptr<InputFile> OpenForReading(std::string_view path) = 0;
  // A file that appears under its name complete or not at all, as an archive
  // and the default configuration must: nothing is visible under `path`
  // until Finish, which never replaces an existing file (kNameTaken).
  // Destroying it unfinished leaves nothing behind.
  virtual std::unique_ptr<OutputFile> CreateArchive(std::string_view path) = 0;
  // The host's own name for the file or directory `path` names, for an
  // operator to find it by: where a directory of it is missing, the path as
  // written. Changes nothing.
  virtual std::string HostPath(std::string_view path) { return std::string(path); }
};

class Platform : public ConversionFiles {
 public:
  // "MM-DD-YYYY" of the local date, read once when the run began.
  virtual std::string TodayText() = 0;
  // "C:\TERM", or "C:\" for a root directory.
  virtual std::string CurrentDirectoryText() = 0;
  // The text typed after the program name, as the host hands it over.
  virtual std::string CommandTail() = 0;

  // Console bytes, already in the console's own encoding.
  virtual void WriteConsole(std::string_view bytes) = 0;
  // One diagnostic line, without its line end. Control bytes in it (a name
  // or value may hold a line feed) are shown escaped, so that a diagnostic
  // is always exactly one line for cron mail and log readers.
  void WriteDiagnostic(Severity severity, std::string_view line) {
    WriteDiagnosticLine(severity, EscapeControlBytes(line));
  }

  // Names (upper case, no directory) of the regular files that match the
  // pattern, in byte order. Code 76 when a directory of the pattern is missing.
  virtual std::vector<std::string> MatchingNames(std::string_view pattern) = 0;

  // The regular file under `path` as it stands (a link is followed), or
  // nothing when no file has that name. Hidden names are found too.
  virtual std::optional<FileIdentity> Examine(std::string_view path) = 0;
  // What stands under `path`: the file itself, or a link and where to.
  virtual FileLink ExamineLink(std::string_view path) = 0;
  // True when this program may not change the file: no write permission for
  // this user, or the read-only attribute.
  virtual bool IsReadOnly(std::string_view path) = 0;
  // One of this program's own files beside the log (the journal), read
  // whole only when it is ours: never through a link, never blocking on a
  // FIFO, and only a regular file of this user that nobody else may write
  // (on Windows: the running account owns it, and its DACL lets no other
  // account but SYSTEM and Administrators write to it).
  virtual OwnFile ReadOwnFile(std::string_view path) = 0;
  // Removes the name `path` itself (a link, never what it points to),
  // durably. Where the host does not allow it (a directory, another user's
  // file in a sticky directory), the host's reason instead of a failure.
  virtual std::optional<std::string> RemoveName(std::string_view path) = 0;
  // What has the name `path` itself (a link, not what it points to): kFree
  // when nothing at all has it (no link, even to nothing, no FIFO, no
  // directory; hidden names are found too). Changes nothing.
  virtual NameLook LookAtName(std::string_view path) = 0;
  // The paths of the entries of the directory of `prefix` whose names begin
  // with its last part, byte for byte (hidden names and entries of any kind
  // too), each as the directory of `prefix` as written and the name, in
  // byte order. None where this user may not read the directory; a host
  // error is a Failure. Changes nothing.
  virtual std::vector<std::string> NamesBeginning(std::string_view prefix) = 0;
  // 16 lowercase hex digits from the host's random source, which no other
  // user can foresee: a name made with them cannot be taken ahead of its
  // creation. Raises the host's error as a Failure.
  virtual std::string UnguessableText() = 0;
  // Makes `bytes` the content of `path`, complete or not at all, durably:
  // written under the name `temporaryPath` first, then moved over `path`.
  // It is made as a file that ReadOwnFile trusts (on Windows: owned by the
  // running account, with a DACL that lets no other account write).
  virtual void ReplaceFile(std::string_view path, std::string_view temporaryPath,
                           std::string_view bytes) = 0;
  // Appends `bytes` to `path` (created when missing) with one write where
  // the host allows, so that another program appending at the same time
  // puts its records between, never inside, these; durable on return, the
  // name included (a log a terminal has just made may not be yet). Never
  // through a link, and only to a regular file.
  virtual void AppendToFile(std::string_view path, std::string_view bytes) = 0;
  // Holds the regular file named `path` alone, waiting a moment for others
  // to let go; nothing when another program keeps it open. Fails when it is
  // missing, is a link or is not a regular file, or when the host fails to
  // hold it (an error, not a host without the means to, where it is held
  // as well as the host can).
  virtual std::unique_ptr<HeldFile> HoldFile(std::string_view path) = 0;
  // Takes turns with this user's other runs: holds `path` (kRunLockName),
  // made when missing as a regular file of this user that no other user
  // may open, so that none can take the turn; waits until no run holds it
  // (kTurnPatience at most, run_turn.h), and removes it when the turn is
  // let go. A lock
  // another user holds all the same fails at once, naming that user.
  // Another user's file (or anything but a regular file) under the name is
  // left where it is and the run goes on alone, saying why (whyAlone); where
  // the host cannot lock, it goes on alone too.
  virtual std::unique_ptr<RunLock> LockRun(std::string_view path) = 0;

 protected:
  // Writes a line that holds no control byte, and its line end.
  virtual void WriteDiagnosticLine(Severity severity, std::string_view line) = 0;
};

// True when anything at all has the name `path` itself (LookAtName).
inline bool NameTaken(Platform& platform, std::string_view path) {
  return platform.LookAtName(path).kind != NameLook::kFree;
}

// What a name's failure is, for the host's words for it (WordsFor).
enum class NameError {
  kMissing,  // nothing has the name
  kTaken,    // something has the name a file was to be given
};

// What only a run that changes nothing (the dry run) asks of its host, so
// that it fails where the run would: asked of the host by the held-back
// platform, never by the run itself. Nothing here changes anything.
class ChangeQuestions {
 public:
  virtual ~ChangeQuestions() = default;

  // For a run that changes nothing (the dry run), which must fail where the
  // run would: asks, without changing anything, whether a change of `kind`
  // at `path` would go through now, and raises the failure the change
  // itself would raise where the host can tell beforehand (a directory
  // missing or closed to this user, a name held by what cannot be written).
  // A host that cannot tell raises nothing.
  virtual void CheckChange(ChangeKind kind, std::string_view path) = 0;
  // The same for LockRun: whether the run would wait for its turn now, or
  // go on alone; the failure LockRun would raise. Changes nothing (the
  // lock is held shared for the moment of asking, at most).
  virtual TurnLook LookAtTurn(std::string_view path) = 0;
  // The same for removing the name `path` (RemoveName, a held
  // file moved or removed): the reason RemoveName would give, or nothing.
  virtual std::optional<std::string> WhyNameCannotGo(std::string_view path) = 0;
  // The same for a new file under `path` (a temporary name the run writes
  // under): the host's reason where it would refuse the name itself (longer
  // than the file system or the path limit takes), or nothing.
  virtual std::optional<std::string> WhyNameCannotBeMade(std::string_view path) = 0;
  // The host's own words for `error`, as its failures end ("No such file
  // or directory"): said of a name the run removed, or took.
  virtual std::string WordsFor(NameError error) = 0;
};

// Where a run with every right (root) may act: only where no other user
// could have placed what it reads, writes or deletes. The run asks it of the
// directories it names before it acts in them; the host's own walks apply
// it to each directory on the way. Changes nothing.
class RootPolicy {
 public:
  virtual ~RootPolicy() = default;
  // Why the run must not act in `directory`, or nothing: a directory
  // another user owns, or that others or a group other than root's may
  // write, is refused; a run without those rights is refused nothing.
  virtual std::optional<std::string> WhyUnsafeDirectory(std::string_view directory) = 0;
};

// A host of its own (POSIX, Windows): the calls a run makes, the dry run's
// questions, and the policy for a run as root.
class Host : public Platform, public ChangeQuestions, public RootPolicy {};

}  // namespace arkivate
