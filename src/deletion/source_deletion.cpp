#include "deletion/source_deletion.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "deletion/deletion_journal.h"
#include "failure/failure.h"
#include "text/directory.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

// A late tail joins the log in pieces of at most this much, each ending at
// a line end, so that records appended meanwhile fall between them.
constexpr std::size_t kJoinPiece = 1 << 20;
// How far into the log a piece that may have joined it already is looked for.
constexpr std::uint64_t kJoinSearchLimit = 64 << 20;
// How long a log whose last line has no line end is watched for the rest of
// a record being written.
constexpr auto kTornRecordWait = std::chrono::milliseconds(5);

using Phase = JournalRecord::Phase;

// What became of the log.
enum class Outcome { kDeleted, kKept, kStuck };

// What taking the archived bytes out of the log came to, and for a log that
// stays, why: the run that archived it says so, a run finishing an earlier
// run's work keeps quiet.
struct Removal {
  Outcome outcome = Outcome::kKept;
  std::string why = {};   // after "kept <log>: "; empty when there is nothing to say
  bool readOnly = false;  // kept because it is read-only: a failure for the run that archived it
  // Replaced meanwhile: the name at which the run that archived it says so
  // when a file stands there (looked at only then).
  std::string replacedAt = {};
};

// One line on the diagnostics stream about a file of this program's name
// that is not acted on; it is removed where the host allows, so that it
// stops standing in the way.
void SetAside(Platform& platform, const std::string& path, const std::string& why,
              std::string_view consequence) {
  const auto refused = platform.RemoveName(path);
  platform.WriteDiagnostic(
      Severity::kWarning,
      "arkivate: " +
          (refused ? "left " + path + " where it is (it cannot be removed: " + *refused + ")"
                   : "removed " + path) +
          ": " + why + "; " + std::string(consequence));
}

// The journal, when it is this program's and every value in it fits;
// nothing otherwise. Changes nothing.
std::optional<JournalRecord> TrustedJournal(Platform& platform, const DeletionFiles& files) {
  const OwnFile own = platform.ReadOwnFile(files.journal);
  if (own.kind != OwnFile::kOurs) return std::nullopt;
  auto record = ParseJournal(own.bytes);
  if (!record || JournalProblem(*record, files)) return std::nullopt;
  return record;
}

// The journal as TrustedJournal reads it, but a journal that is not ours
// is set aside (`say`: with one line naming it; the later reads of one run
// keep quiet), and a damaged one is always removed and said.
std::optional<JournalRecord> ReadJournal(Platform& platform, const DeletionFiles& files,
                                         bool say = false) {
  const OwnFile own = platform.ReadOwnFile(files.journal);
  if (own.kind == OwnFile::kNone) return std::nullopt;
  constexpr std::string_view kNotActedOn = "it is not acted on, and the log is kept as it is";
  if (own.kind == OwnFile::kNotOurs) {
    if (say) SetAside(platform, files.journal, own.why, kNotActedOn);
    return std::nullopt;
  }
  auto record = ParseJournal(own.bytes);
  if (!record) {
    // Only this program writes it, whole and by a rename: a damaged one was
    // damaged by something else, and says nothing that can be trusted.
    SetAside(platform, files.journal, "it is damaged", "the archives may hold some records twice");
    return std::nullopt;
  }
  if (const auto wrong = JournalProblem(*record, files)) {
    if (say) SetAside(platform, files.journal, *wrong, kNotActedOn);
    return std::nullopt;
  }
  return record;
}

void WriteJournal(Platform& platform, const DeletionFiles& files, const JournalRecord& record) {
  platform.ReplaceFile(files.journal, files.journalTemporary, FormatJournal(record));
}

void RemoveJournal(Platform& platform, const DeletionFiles& files) {
  if (platform.NameTaken(files.journal)) platform.DeleteFile(files.journal);
}

// Up to `length` bytes, as many as `readSome(buffer, capacity, got)` hands
// out before it returns 0: fewer where the file ends first.
template <typename ReadSome>
std::string ReadUpTo(std::size_t length, ReadSome readSome) {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const std::size_t n = readSome(bytes.data() + got, length - got, got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Log bytes [offset, offset + length), or fewer where the file ends first.
std::string ReadBytes(Platform& platform, const std::string& path, std::uint64_t offset,
                      std::size_t length) {
  const auto file = platform.OpenForReading(path);
  file->Seek(offset);
  return ReadUpTo(length, [&](char* buffer, std::size_t capacity, std::size_t) {
    return file->Read(buffer, capacity);
  });
}

// True when `path` is still the log the record describes: the same file
// where the device says so (a remounted FUSE file system numbers its files
// anew), long enough, and holding the archived bytes where they were.
bool StillTheLog(Platform& platform, const JournalRecord& record, const std::string& path) {
  const auto now = platform.Examine(path);
  if (!now || now->size < record.to) return false;
  if (now->device == record.device && now->inode != record.inode) return false;
  return ReadBytes(platform, path, record.to - record.tail.size(), record.tail.size()) ==
         record.tail;
}

// Where the archived bytes end in the log at `path`: at `to`, or one byte
// further when `to` fell between the CR and the LF of a line end and the LF
// has come since (it belongs to the archived line, not to a new one).
std::uint64_t EndOfArchived(Platform& platform, const JournalRecord& record,
                            const std::string& path) {
  if (record.tail.empty() || record.tail.back() != '\r') return record.to;
  return ReadBytes(platform, path, record.to, 1) == "\n" ? record.to + 1 : record.to;
}

// Bytes [offset, offset + length) of a held file, or fewer where it ends.
std::string ReadHeld(HeldFile& file, std::uint64_t offset, std::size_t length) {
  return ReadUpTo(length, [&](char* buffer, std::size_t capacity, std::size_t got) {
    return file.ReadAt(offset + got, buffer, capacity);
  });
}

// The moved-aside log, held, when the journal describes it: the log it
// names (the same file where the device says so), long enough, holding the
// archived bytes where they were. Anything else under that name is a
// stranger's, never joined or removed: `stranger` is then set.
std::unique_ptr<HeldFile> HoldMovedLog(Platform& platform, const DeletionFiles& files,
                                       const JournalRecord& record, bool& stranger) {
  stranger = true;
  if (!platform.ExamineOwnName(files.aside)) return nullptr;
  auto moved = platform.HoldFile(files.aside);
  stranger = false;
  if (!moved) return nullptr;
  const FileIdentity id = moved->Identity();
  stranger = (id.device == record.device && id.inode != record.inode) || id.size < record.to ||
             id.size < record.joinTo ||
             ReadHeld(*moved, record.to - record.tail.size(), record.tail.size()) != record.tail;
  if (stranger) moved.reset();
  return moved;
}

void SayStranger(Platform& platform, const DeletionFiles& files) {
  platform.WriteDiagnostic(Severity::kWarning,
                           "arkivate: left " + files.aside +
                               " where it is: no journal of this program describes it, so it is "
                               "neither joined to " +
                               files.log +
                               " nor removed; if it holds records that are in no archive, append "
                               "them to the log");
}

// The name late records join: the log's own, or the file beside it that
// the log's name links to (the link stays as it is).
std::string JoinTarget(Platform& platform, const DeletionFiles& files) {
  const FileLink link = platform.ExamineLink(files.log);
  return link.kind == FileLink::kLinkInSameDirectory ? link.target : files.log;
}

void KeepFrom(Platform& platform, const DeletionFiles& files, JournalRecord record) {
  if (record.phase == Phase::kKept) return;  // kept already, and said so
  record.phase = Phase::kKept;
  record.from = record.to;
  // The path stays: it names the last archive.
  record.archiveSize = record.archiveDevice = record.archiveInode = 0;
  record.joined = record.joinFrom = record.joinTo = record.joinLogSize = 0;
  WriteJournal(platform, files, record);
}

// The journal as it was before an archive that never got its name: the log
// is archived up to `from`, as before.
void Undo(Platform& platform, const DeletionFiles& files, JournalRecord record) {
  if (record.from == 0 || !platform.Examine(files.log)) {
    RemoveJournal(platform, files);
    return;
  }
  record.to = record.from;
  record.archivePath.clear();  // which archive ended at `from` is not known
  const std::size_t tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(record.to, kTailLength));
  record.tail = ReadBytes(platform, files.log, record.to - tail, tail);
  KeepFrom(platform, files, record);
}

// How much of the piece a stopped run was appending is in the log under its
// name already: all of it when the piece is found whole in what the log got
// since (records of others may stand around it); when the log ends in a
// first part of the piece that begins a line (a power cut tore the append;
// a terminal may have appended before it), that part; else nothing. Read in
// windows, so the memory does not grow with the log.
std::uint64_t PieceJoinedAlready(Platform& platform, const std::string& target,
                                 const JournalRecord& record, HeldFile& moved) {
  const auto log = platform.Examine(target);
  if (!log || log->size <= record.joinLogSize ||
      log->size - record.joinLogSize > kJoinSearchLimit) {
    return 0;
  }
  const std::string piece =
      ReadHeld(moved, record.joinFrom, static_cast<std::size_t>(record.joinTo - record.joinFrom));
  if (piece.empty() || piece.size() != record.joinTo - record.joinFrom) return 0;
  const std::size_t window = std::max<std::size_t>(kJoinPiece, piece.size()) * 2;
  for (std::uint64_t at = record.joinLogSize; at + piece.size() <= log->size;
       at += window - piece.size() + 1) {
    const std::string part = ReadBytes(platform, target, at, window);
    if (part.find(piece) != std::string::npos) return piece.size();
    if (part.size() < window) break;
  }
  // The log's last bytes, and a byte before them to tell where lines begin.
  const std::uint64_t start =
      std::max(record.joinLogSize, log->size - std::min<std::uint64_t>(log->size, piece.size()));
  const std::uint64_t before = start > record.joinLogSize ? 1 : 0;
  const std::string end = ReadBytes(platform, target, start - before,
                                    static_cast<std::size_t>(log->size - start + before));
  for (std::size_t q = before; q < end.size(); ++q) {
    const bool lineStart = q == 0 || end[q - 1] == '\n' || end[q - 1] == '\r';
    if (lineStart && piece.compare(0, end.size() - q, end, q) == 0) return end.size() - q;
  }
  return 0;
}

// What was appended to the moved log after `to` joins the log under its
// name (a new one, made by a writer or by this join), a piece at a time,
// each piece noted in the journal before it is appended.
void JoinLateTail(Platform& platform, const DeletionFiles& files, JournalRecord& record,
                  HeldFile& moved) {
  const std::string target = JoinTarget(platform, files);
  std::uint64_t at = std::max(record.to, record.joined);
  if (record.joinTo > record.joined) {
    const std::uint64_t there = PieceJoinedAlready(platform, target, record, moved);
    if (there == record.joinTo - record.joinFrom) {
      record.joined = record.joinTo;
      at = record.joined;
    } else if (there > 0) {
      // Only the part the power cut kept: the rest follows it, so that no
      // record is appended twice or torn in two.
      const std::string rest =
          ReadHeld(moved, record.joinFrom + there,
                   static_cast<std::size_t>(record.joinTo - record.joinFrom - there));
      platform.AppendToFile(target, rest);
      record.joined = record.joinTo;
      at = record.joined;
    }
  }
  const std::uint64_t end = moved.Identity().size;
  while (at < end) {
    std::string piece = ReadHeld(
        moved, at, static_cast<std::size_t>(std::min<std::uint64_t>(kJoinPiece, end - at)));
    const std::size_t got = piece.size();
    if (got == 0) break;
    // A piece ends at a line end unless it is the last: a record is never
    // split by a record that another program appends between two pieces.
    if (at + got < end) {
      const auto lineEnd = piece.find_last_of("\r\n");
      if (lineEnd != std::string::npos) piece.resize(lineEnd + 1);
    }
    record.joinFrom = at;
    record.joinTo = at + piece.size();
    const auto log = platform.Examine(target);
    record.joinLogSize = log ? log->size : 0;
    WriteJournal(platform, files, record);
    platform.AppendToFile(target, piece);
    record.joined = record.joinTo;
    at = record.joined;
  }
}

// The log has been moved aside and no new writer can reach it by name:
// whoever opened it before the move finishes, what they added joins the
// log under its name, and the moved log goes.
Outcome FinishMoved(Platform& platform, const DeletionFiles& files, JournalRecord record,
                    HeldFile& moved) {
  if (!moved.LetWaitersThrough()) {
    // A host that failed is said to have failed, not taken for a program
    // that keeps the log open; either way the next run finishes.
    moved.RaiseHostError();
    return Outcome::kStuck;
  }
  JoinLateTail(platform, files, record, moved);
  moved.Remove();
  // An open that was on its way when the name went may have got through
  // since: what it wrote joins too (with nothing left to name it, this
  // moment is the one a kill could still cost).
  moved.LetWaitersThrough();
  JoinLateTail(platform, files, record, moved);
  RemoveJournal(platform, files);
  return Outcome::kDeleted;
}

// Takes the archived bytes out of the log: the log goes when it holds
// nothing else; otherwise it stays, and the journal says where the next
// archive begins.
Removal RemoveArchivedBytes(Platform& platform, const DeletionFiles& files,
                            const JournalRecord& record) {
  const auto keep = [&](const std::string& why) {
    KeepFrom(platform, files, record);
    return Removal{Outcome::kKept, why + "; the next archive starts where this one ended"};
  };
  JournalRecord moving = record;
  if (platform.NameTaken(files.aside)) {
    bool stranger = false;
    auto moved = HoldMovedLog(platform, files, record, stranger);
    if (stranger) {
      // Not the log this journal moved: it stays, and so does the log.
      return keep("a file that no journal describes has the name it would be moved to, " +
                  files.aside + ", and is left where it is");
    }
    if (!moved) return {Outcome::kStuck};
    if (record.tail.empty() || record.tail.back() != '\r') {
      moving.joined = std::max(moving.joined, record.to);
    } else {
      const bool lineFeed = ReadHeld(*moved, record.to, 1) == "\n";
      moving.joined = std::max(moving.joined, record.to + (lineFeed ? 1 : 0));
    }
    return {FinishMoved(platform, files, moving, *moved)};
  }
  const FileLink link = platform.ExamineLink(files.log);
  if (link.kind == FileLink::kLinkElsewhere) {
    return keep("it is a link to a file in another directory, which is left where it is");
  }
  const std::string& target = link.kind == FileLink::kLinkInSameDirectory ? link.target : files.log;
  if (!StillTheLog(platform, record, target)) {
    // Replaced or removed meanwhile: what stands there now was never archived.
    RemoveJournal(platform, files);
    return {Outcome::kKept, "", false, target};
  }
  if (platform.IsReadOnly(target)) {
    KeepFrom(platform, files, record);
    return {Outcome::kKept, "", true};
  }
  // Looked at before it is held: while it is held, opening it would wait.
  moving.joined = std::max(moving.joined, EndOfArchived(platform, record, target));
  auto held = platform.HoldFile(target);
  if (!held) return keep("another program has it open and may still write to it");
  if (held->Identity().size != moving.joined) {
    held.reset();
    return keep("records were added to it while it was being archived");
  }
  // Moved aside under its journal's eyes, so that a writer opening it by
  // name from now on starts a new log.
  held->MoveTo(files.aside);
  return {FinishMoved(platform, files, moving, *held)};
}

// True when the moved-aside log is the one the journal describes, by what
// can be seen without holding it (HoldMovedLog checks again when it holds it).
bool MovedLogDescribed(Platform& platform, const DeletionFiles& files,
                       const JournalRecord& record) {
  const auto id = platform.ExamineOwnName(files.aside);
  if (!id || (id->device == record.device && id->inode != record.inode) || id->size < record.to ||
      id->size < record.joinTo) {
    return false;
  }
  return ReadBytes(platform, files.aside, record.to - record.tail.size(), record.tail.size()) ==
         record.tail;
}

// The state a trusted journal and the files beside it are in.
DeletionState StateFrom(Platform& platform, const DeletionFiles& files,
                        const JournalRecord& record) {
  if (platform.NameTaken(files.aside) && MovedLogDescribed(platform, files, record)) {
    return record.joinTo > record.joined ? DeletionState::kJoiningLateTail
                                         : DeletionState::kMovedAside;
  }
  if (record.phase == Phase::kKept) return DeletionState::kKept;
  const auto archive = platform.Examine(record.archivePath);
  const bool named = archive && archive->size == record.archiveSize &&
                     (record.archiveInode == 0 || archive->device != record.archiveDevice ||
                      archive->inode == record.archiveInode);
  return named ? DeletionState::kCommittingNamed : DeletionState::kCommittingUnnamed;
}

}  // namespace

std::optional<std::string> JournalProblem(const JournalRecord& r, const DeletionFiles& files) {
  if (r.tail.size() != std::min<std::uint64_t>(r.to, kTailLength))
    return "its last bytes do not fit the range it names";
  if (r.joinTo == 0 ? r.joinFrom != 0
                    : r.joinFrom < r.to || r.joinFrom > r.joinTo ||
                          r.joinTo - r.joinFrom > kJoinPiece || r.joined > r.joinFrom) {
    return "the late records it names are out of range";
  }
  if (r.phase == Phase::kCommitting) {
    const auto [directory, name] = SplitLastPart(r.archivePath);
    if (name.empty() || name.front() == '.' ||
        AsciiUpperCase(directory) != AsciiUpperCase(files.saveDirectory))
      return "the archive it names is not in the save directory " + files.saveDirectory;
  }
  if (r.phase == Phase::kCommitting && r.archiveSize == 0) return "the archive it names is empty";
  return std::nullopt;
}

DeletionFiles DeletionFilesFor(const ArchivePaths& paths) {
  const auto [directory, name] = SplitLastPart(paths.sourcePath);
  const std::string hidden = std::string(directory) + "." + std::string(name) + ".arkivate";
  DeletionFiles files;
  files.log = paths.sourcePath;
  files.journal = hidden;
  files.journalTemporary = hidden + "-new";
  files.aside = hidden + "-old";
  files.saveDirectory = std::string(SplitLastPart(paths.archivePath).directory);
  files.saveTemporary = files.saveDirectory + std::string(kTemporaryFileName);
  return files;
}

bool HasUnfinishedWork(Platform& platform, const DeletionFiles& files) {
  return platform.NameTaken(files.journal) || platform.NameTaken(files.journalTemporary) ||
         platform.NameTaken(files.aside);
}

DeletionState StateOf(Platform& platform, const DeletionFiles& files) {
  if (const auto record = TrustedJournal(platform, files))
    return StateFrom(platform, files, *record);
  return platform.NameTaken(files.saveTemporary) ? DeletionState::kArchiveUnnamed
                                                 : DeletionState::kNothing;
}

EarlierRun FinishEarlierRun(Platform& platform, const DeletionFiles& files, bool deleteSource) {
  EarlierRun run;
  // A killed run's next journal never took effect; one that is not ours
  // stays in the way of the next journal, which then fails to be written.
  platform.RemoveName(files.journalTemporary);
  const auto record = ReadJournal(platform, files, true);
  const DeletionState state =
      record ? StateFrom(platform, files, *record) : DeletionState::kNothing;
  const bool moved =
      state == DeletionState::kMovedAside || state == DeletionState::kJoiningLateTail;
  if (!moved && platform.NameTaken(files.aside)) SayStranger(platform, files);
  const auto finish = [&] {
    const Outcome outcome = RemoveArchivedBytes(platform, files, *record).outcome;
    run.finished = outcome != Outcome::kStuck;
    return outcome;
  };
  switch (state) {
    case DeletionState::kNothing:
    case DeletionState::kArchiveUnnamed:  // the temporary goes with the day's turn
      break;
    case DeletionState::kCommittingUnnamed:
      // An archive that never got its name holds nothing.
      Undo(platform, files, *record);
      break;
    case DeletionState::kCommittingNamed:
      if (deleteSource) {
        finish();
      } else {
        KeepFrom(platform, files, *record);
      }
      break;
    case DeletionState::kMovedAside:
    case DeletionState::kJoiningLateTail:
      // Whatever the phase: the late records join the log, the moved log goes.
      finish();
      break;
    case DeletionState::kKept: {
      if (!StillTheLog(platform, *record, files.log)) {
        RemoveJournal(platform, files);  // what stands there now was never archived
        break;
      }
      // Every byte of a quiet kept log is archived: the deletion that had to
      // wait can be made now.
      const auto log = platform.Examine(files.log);
      if (deleteSource && log && log->size == EndOfArchived(platform, *record, files.log) &&
          finish() == Outcome::kDeleted) {
        run.deletedKeptLog = true;
        platform.WriteDiagnostic(
            Severity::kNote,
            "arkivate: deleted " + files.log +
                ", kept until now: every record it held is archived" +
                (record->archivePath.empty() ? std::string()
                                             : ", the last of them in " + record->archivePath));
      }
      break;
    }
  }
  return run;
}

std::uint64_t ArchivedUpTo(Platform& platform, const JournalRecord& record,
                           const std::string& path) {
  if (record.phase != Phase::kKept || !StillTheLog(platform, record, path)) return 0;
  return EndOfArchived(platform, record, path);
}

ArchiveRange UnarchivedRange(Platform& platform, const DeletionFiles& files) {
  ArchiveRange range;
  const std::string target = JoinTarget(platform, files);
  const auto record = ReadJournal(platform, files);
  if (record) {
    range.from = ArchivedUpTo(platform, *record, target);
    if (range.from > 0) range.lastArchive = record->archivePath;
  }
  // The archive ends where the log was looked at here, not where it will
  // have got to when it is opened: a record may be half written by then.
  const auto log = platform.Examine(target);
  if (!log || log->size <= range.from) return range;
  const std::uint64_t end = log->size;
  range.until = end;
  const std::string last = ReadBytes(platform, target, end - 1, 2);
  if (last[0] == '\n') return range;
  if (last[0] == '\r') {
    if (last == "\r\n") range.until = end + 1;  // the LF came meanwhile
    return range;
  }
  // No line end at the end: a last line at rest, or a record being written
  // (a write across a page boundary shows its first part first).
  std::this_thread::sleep_for(kTornRecordWait);
  const auto now = platform.Examine(target);
  if (!now || now->size == end) return range;
  const std::uint64_t start = end - std::min<std::uint64_t>(end - range.from, kMaxTextLength + 2);
  const std::string window =
      ReadBytes(platform, target, start, static_cast<std::size_t>(end - start));
  const auto lineEnd = window.find_last_of("\r\n");
  if (lineEnd != std::string::npos) range.until = start + lineEnd + 1;
  return range;
}

void RecordArchive(Platform& platform, const DeletionFiles& files, const FileIdentity& read,
                   std::uint64_t from, const std::string& archivePath,
                   const ConvertResult& converted) {
  JournalRecord record;
  record.phase = Phase::kCommitting;
  record.device = read.device;
  record.inode = read.inode;
  record.from = from;
  record.to = read.size;
  const std::size_t tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(read.size, kTailLength));
  record.tail = ReadBytes(platform, JoinTarget(platform, files), read.size - tail, tail);
  if (record.tail.size() != tail) {
    Fail(kInputPastEnd, Place::kShortLog,
         "cannot archive " + files.log + ": it was cut short while it was read");
  }
  record.archivePath = archivePath;
  record.archiveSize = converted.archiveSize;
  if (converted.archive) {
    record.archiveDevice = converted.archive->device;
    record.archiveInode = converted.archive->inode;
  }
  WriteJournal(platform, files, record);
}

void ForgetArchive(Platform& platform, const DeletionFiles& files) {
  if (const auto record = ReadJournal(platform, files)) Undo(platform, files, *record);
}

void RemoveLeftoverArchive(Platform& platform, const DeletionFiles& files) {
  platform.RemoveName(files.saveTemporary);
}

void KeepAfterMark(Platform& platform, const DeletionFiles& files) {
  if (const auto record = ReadJournal(platform, files)) KeepFrom(platform, files, *record);
  platform.WriteDiagnostic(
      Severity::kWarning, "arkivate: kept " + files.log +
                              ": it holds text after its end-of-file mark (Ctrl-Z), which the next "
                              "archive starts with");
}

bool DeleteSource(Platform& platform, const DeletionFiles& files) {
  const auto record = ReadJournal(platform, files);
  if (!record) return false;
  const Removal removal = RemoveArchivedBytes(platform, files, *record);
  if (removal.readOnly) {
    Fail(kAccessDenied, Place::kReadOnlyLog,
         "cannot delete " + files.log +
             ": it is read-only; it is kept, and the next archive starts where this one ended");
  }
  if (!removal.replacedAt.empty() && platform.Examine(removal.replacedAt)) {
    platform.WriteDiagnostic(
        Severity::kWarning,
        "arkivate: kept " + files.log + ": it was replaced while it was being archived");
  }
  if (!removal.why.empty()) {
    platform.WriteDiagnostic(Severity::kWarning,
                             "arkivate: kept " + files.log + ": " + removal.why);
  }
  switch (removal.outcome) {
    case Outcome::kDeleted:
      return true;
    case Outcome::kKept:
      return false;
    case Outcome::kStuck:
      break;
  }
  platform.WriteDiagnostic(Severity::kWarning,
                           "arkivate: kept " + files.log + " beside it as " + files.aside +
                               ": a program that opened it before it was moved still has it open; "
                               "the next run finishes the deletion");
  return false;
}

SourceDeletion::SourceDeletion(Platform& platform, const ArchivePaths& paths, std::string lockPath,
                               bool deleteSource)
    : platform_(platform),
      files_(DeletionFilesFor(paths)),
      archivePath_(paths.archivePath),
      lockPath_(std::move(lockPath)),
      deleteSource_(deleteSource) {}

void SourceDeletion::TakeTurn() {
  if (!turn_) turn_ = platform_.LockRun(lockPath_);
}

void SourceDeletion::FinishLeftWork() {
  if (earlier_ || !HasUnfinishedWork(platform_, files_)) return;
  TakeTurn();
  earlier_ = FinishEarlierRun(platform_, files_, deleteSource_);
}

const EarlierRun& SourceDeletion::BeginArchiving() {
  TakeTurn();
  // Looked at again under the turn: a run beside this one may have left
  // work while this one waited for it.
  if (!earlier_) earlier_ = FinishEarlierRun(platform_, files_, deleteSource_);
  return *earlier_;
}

void SourceDeletion::RemoveLeftoverArchive() { arkivate::RemoveLeftoverArchive(platform_, files_); }

ArchiveRange SourceDeletion::Range() {
  if (!deleteSource_) return {};
  // What an earlier run left is finished before its bytes are counted.
  if (!BeginArchiving().finished) {
    Fail(kAccessDenied, Place::kUnfinishedDeletion,
         "cannot archive " + files_.log +
             ": an earlier run moved it aside to delete it, and a program still has it open");
  }
  // Each archive holds what the log got since the last one.
  return UnarchivedRange(platform_, files_);
}

FinishResult SourceDeletion::Commit(PendingArchive& pending) {
  const ConvertResult& converted = pending.result;
  FinishResult named = FinishResult::kDone;
  // Still the conversion's ending, as when the naming was its last step: a
  // host with no memory left fails it with no archive.
  try {
    if (deleteSource_) {
      const auto& read = converted.source ? converted.source : converted.markedSource;
      if (read) RecordArchive(platform_, files_, *read, converted.from, archivePath_, converted);
    }
    named = NameArchive(pending);
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory, Place::kConversionOutOfMemory,
         "cannot archive " + files_.log + ": out of memory");
  }
  if (named == FinishResult::kDone) named_ = converted;
  taken_ = named == FinishResult::kNameTaken;
  return named;
}

void SourceDeletion::Forget() {
  if (deleteSource_ && taken_) ForgetArchive(platform_, files_);
  taken_ = false;
}

bool SourceDeletion::Finish() {
  if (!deleteSource_ || !named_) return false;
  if (named_->source) return DeleteSource(platform_, files_);
  KeepAfterMark(platform_, files_);
  return false;
}

}  // namespace arkivate
