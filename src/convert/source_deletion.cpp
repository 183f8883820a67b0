#include "convert/source_deletion.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "convert/deletion_journal.h"
#include "text/directory.h"
#include "text/failure.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr int kPlaceReadOnly = 230;
constexpr int kPlaceShortLog = 231;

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

std::optional<JournalRecord> ReadJournal(Platform& platform, const DeletionFiles& files) {
  const auto text = platform.ReadSmallFile(files.journal);
  if (!text) return std::nullopt;
  auto record = ParseJournal(*text);
  if (!record) {
    // Only this program writes it, whole and by a rename: a damaged one was
    // damaged by something else, and says nothing that can be trusted.
    platform.WriteDiagnostic("arkivate: removed " + files.journal +
                             ": it is damaged, so the archives may hold some records twice");
    platform.DeleteFile(files.journal);
  }
  return record;
}

void WriteJournal(Platform& platform, const DeletionFiles& files, const JournalRecord& record) {
  platform.ReplaceFile(files.journal, files.journalTemporary, FormatJournal(record));
}

void RemoveIfThere(Platform& platform, const std::string& path) {
  if (platform.Examine(path)) platform.DeleteFile(path);
}

void RemoveJournal(Platform& platform, const DeletionFiles& files) {
  RemoveIfThere(platform, files.journal);
}

// Log bytes [offset, offset + length), or fewer where the file ends first.
std::string ReadBytes(Platform& platform, const std::string& path, std::uint64_t offset,
                      std::size_t length) {
  const auto file = platform.OpenForReading(path);
  file->Seek(offset);
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const std::size_t n = file->Read(bytes.data() + got, length - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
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

void KeepFrom(Platform& platform, const DeletionFiles& files, JournalRecord record) {
  if (record.phase == Phase::kKept) return;  // kept already, and said so
  record.phase = Phase::kKept;
  record.from = record.to;
  record.archivePath.clear();
  record.archiveSize = 0;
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
  const std::size_t tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(record.to, kTailLength));
  record.tail = ReadBytes(platform, files.log, record.to - tail, tail);
  KeepFrom(platform, files, record);
}

// True when the log under its name already ends with the piece a stopped
// run was appending: it was appended before the run was stopped.
bool PieceJoinedAlready(Platform& platform, const DeletionFiles& files, const JournalRecord& record,
                        HeldFile& moved) {
  const auto log = platform.Examine(files.log);
  if (!log || log->size < record.joinLogSize || log->size - record.joinLogSize > kJoinSearchLimit) {
    return false;
  }
  std::string piece(record.joinTo - record.joinFrom, '\0');
  std::size_t got = 0;
  while (got < piece.size()) {
    const std::size_t n =
        moved.ReadAt(record.joinFrom + got, piece.data() + got, piece.size() - got);
    if (n == 0) return false;
    got += n;
  }
  const std::string appended = ReadBytes(platform, files.log, record.joinLogSize,
                                         static_cast<std::size_t>(log->size - record.joinLogSize));
  return appended.find(piece) != std::string::npos;
}

// What was appended to the moved log after `to` joins the log under its
// name (a new one, made by a writer or by this join), a piece at a time,
// each piece noted in the journal before it is appended.
void JoinLateTail(Platform& platform, const DeletionFiles& files, JournalRecord& record,
                  HeldFile& moved) {
  if (record.joinTo > record.joined && PieceJoinedAlready(platform, files, record, moved)) {
    record.joined = record.joinTo;
  }
  std::uint64_t at = std::max(record.to, record.joined);
  const std::uint64_t end = moved.Identity().size;
  std::string piece;
  while (at < end) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kJoinPiece, end - at)));
    std::size_t got = 0;
    while (got < piece.size()) {
      const std::size_t n = moved.ReadAt(at + got, piece.data() + got, piece.size() - got);
      if (n == 0) break;
      got += n;
    }
    if (got == 0) break;
    piece.resize(got);
    // A piece ends at a line end unless it is the last: a record is never
    // split by a record that another program appends between two pieces.
    if (at + got < end) {
      const auto lineEnd = piece.find_last_of("\r\n");
      if (lineEnd != std::string::npos) piece.resize(lineEnd + 1);
    }
    record.joinFrom = at;
    record.joinTo = at + piece.size();
    const auto log = platform.Examine(files.log);
    record.joinLogSize = log ? log->size : 0;
    WriteJournal(platform, files, record);
    platform.AppendToFile(files.log, piece);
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
// archive begins. `report` tells why a log was kept (and fails for a
// read-only one); a run finishing an earlier run's work keeps quiet.
Outcome RemoveArchivedBytes(Platform& platform, const DeletionFiles& files,
                            const JournalRecord& record, bool report) {
  const auto keep = [&](std::string_view why) {
    KeepFrom(platform, files, record);
    if (report) {
      platform.WriteDiagnostic("arkivate: kept " + files.log + ": " + std::string(why) +
                               "; the next archive starts where this one ended");
    }
    return Outcome::kKept;
  };
  JournalRecord moving = record;
  if (platform.Examine(files.aside)) {
    moving.joined = std::max(moving.joined, EndOfArchived(platform, record, files.aside));
    auto moved = platform.HoldFile(files.aside);
    if (!moved) return Outcome::kStuck;
    return FinishMoved(platform, files, moving, *moved);
  }
  const FileLink link = platform.ExamineLink(files.log);
  if (link.kind == FileLink::kLinkElsewhere) {
    return keep("it is a link to a file in another directory, which is left where it is");
  }
  const std::string& target = link.kind == FileLink::kLinkInSameDirectory ? link.target : files.log;
  if (!StillTheLog(platform, record, target)) {
    // Replaced or removed meanwhile: what stands there now was never archived.
    RemoveJournal(platform, files);
    if (report && platform.Examine(target)) {
      platform.WriteDiagnostic("arkivate: kept " + files.log +
                               ": it was replaced while it was being archived");
    }
    return Outcome::kKept;
  }
  if (platform.IsReadOnly(target)) {
    KeepFrom(platform, files, record);
    if (report) {
      Fail(kAccessDenied, kPlaceReadOnly,
           "cannot delete " + files.log +
               ": it is read-only; it is kept, and the next archive starts where this one ended");
    }
    return Outcome::kKept;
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
  return FinishMoved(platform, files, moving, *held);
}

}  // namespace

DeletionFiles DeletionFilesFor(const ArchivePaths& paths) {
  const auto [directory, name] = SplitLastPart(paths.sourcePath);
  const std::string hidden = std::string(directory) + "." + std::string(name) + ".arkivate";
  DeletionFiles files;
  files.log = paths.sourcePath;
  files.journal = hidden;
  files.journalTemporary = hidden + "-new";
  files.aside = hidden + "-old";
  files.saveTemporary =
      std::string(SplitLastPart(paths.archivePath).directory) + std::string(kTemporaryFileName);
  return files;
}

bool HasUnfinishedWork(Platform& platform, const DeletionFiles& files) {
  return platform.Examine(files.journal) || platform.Examine(files.journalTemporary) ||
         platform.Examine(files.aside);
}

bool FinishEarlierRun(Platform& platform, const DeletionFiles& files, bool deleteSource) {
  RemoveIfThere(platform, files.journalTemporary);
  const auto record = ReadJournal(platform, files);
  if (!record) return true;
  // A log moved aside, whatever the phase: its late records join the log.
  if (platform.Examine(files.aside)) {
    return RemoveArchivedBytes(platform, files, *record, false) != Outcome::kStuck;
  }
  if (record->phase == Phase::kKept) {
    if (!StillTheLog(platform, *record, files.log)) {
      RemoveJournal(platform, files);
      return true;
    }
    // Every byte of a quiet kept log is archived: the deletion that had to
    // wait can be made now.
    const auto log = platform.Examine(files.log);
    if (deleteSource && log && log->size == EndOfArchived(platform, *record, files.log)) {
      return RemoveArchivedBytes(platform, files, *record, false) != Outcome::kStuck;
    }
    return true;
  }
  // Committing: an archive that never got its name holds nothing.
  const auto archive = platform.Examine(record->archivePath);
  if (!archive || archive->size != record->archiveSize) {
    Undo(platform, files, *record);
    return true;
  }
  if (!deleteSource) {
    KeepFrom(platform, files, *record);
    return true;
  }
  return RemoveArchivedBytes(platform, files, *record, false) != Outcome::kStuck;
}

ArchiveRange UnarchivedRange(Platform& platform, const DeletionFiles& files) {
  ArchiveRange range;
  const FileLink link = platform.ExamineLink(files.log);
  const std::string& target = link.kind == FileLink::kLinkInSameDirectory ? link.target : files.log;
  const auto record = ReadJournal(platform, files);
  if (record && record->phase == Phase::kKept && StillTheLog(platform, *record, target)) {
    range.from = EndOfArchived(platform, *record, target);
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

void RecordArchive(Platform& platform, const DeletionFiles& files, const ConvertResult& result,
                   std::uint64_t from, const std::string& archivePath) {
  const FileIdentity& read = *result.source;
  JournalRecord record;
  record.phase = Phase::kCommitting;
  record.device = read.device;
  record.inode = read.inode;
  record.from = from;
  record.to = read.size;
  const std::size_t tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(read.size, kTailLength));
  record.tail = ReadBytes(platform, files.log, read.size - tail, tail);
  if (record.tail.size() != tail) {
    Fail(kInputPastEnd, kPlaceShortLog,
         "cannot archive " + files.log + ": it was cut short while it was read");
  }
  record.archivePath = archivePath;
  record.archiveSize = result.archiveSize;
  WriteJournal(platform, files, record);
}

void ForgetArchive(Platform& platform, const DeletionFiles& files) {
  if (const auto record = ReadJournal(platform, files)) Undo(platform, files, *record);
}

void RemoveLeftoverArchive(Platform& platform, const DeletionFiles& files) {
  RemoveIfThere(platform, files.saveTemporary);
}

bool DeleteSource(Platform& platform, const DeletionFiles& files) {
  const auto record = ReadJournal(platform, files);
  if (!record) return false;
  switch (RemoveArchivedBytes(platform, files, *record, true)) {
    case Outcome::kDeleted:
      return true;
    case Outcome::kKept:
      return false;
    case Outcome::kStuck:
      break;
  }
  platform.WriteDiagnostic("arkivate: kept " + files.log + " beside it as " + files.aside +
                           ": a program that opened it before it was moved still has it open; "
                           "the next run finishes the deletion");
  return false;
}

}  // namespace arkivate
