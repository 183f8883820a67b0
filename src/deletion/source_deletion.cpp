#include "deletion/source_deletion.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "deletion/deletion_journal.h"
#include "deletion/log_removal.h"
#include "failure/failure.h"
#include "platform/shown_path.h"
#include "text/directory.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

// How long a log whose last line has no line end is watched for the rest of
// a record being written.
constexpr auto kTornRecordWait = std::chrono::milliseconds(5);

using Phase = JournalRecord::Phase;

}  // namespace

std::uint64_t ArchivedUpTo(Platform& platform, const JournalRecord& record,
                           const std::string& path) {
  if (record.phase != Phase::kKept || !StillTheLog(platform, record, path)) return 0;
  return EndOfArchived(platform, record, path);
}

ArchiveRange UnarchivedRange(Platform& platform, const FilesInUse& files) {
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

void RecordArchive(Platform& platform, FilesInUse& files, const FileIdentity& read,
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
         "cannot archive " + ShownPath(platform, files.log) +
             ": it was cut short while it was read");
  }
  record.archivePath = archivePath;
  record.archiveSize = converted.archiveSize;
  if (converted.archive) {
    record.archiveDevice = converted.archive->device;
    record.archiveInode = converted.archive->inode;
  }
  record.digest = converted.digest;
  try {
    WriteJournal(platform, files, record);
  } catch (const Failure&) {
    // Another user may have taken one of its names since they were looked
    // at (a sticky directory then refuses the write): looked at again, a
    // name taken now is passed by, once. Nothing of this version is left.
    FilesInUse again = NamesInUse(platform, files);
    if (again.journal == files.journal && again.journalTemporary == files.journalTemporary) throw;
    WriteJournal(platform, again, record);
    files = std::move(again);
  }
}

void ForgetArchive(Platform& platform, const FilesInUse& files) {
  if (const auto record = ReadJournal(platform, files)) Undo(platform, files, *record);
}

void RemoveLeftoverArchive(Platform& platform, const DeletionFiles& files) {
  platform.RemoveName(files.saveTemporary);
}

void KeepAfterMark(Platform& platform, const FilesInUse& files) {
  if (const auto record = ReadJournal(platform, files)) KeepFrom(platform, files, *record);
  platform.WriteDiagnostic(
      Severity::kWarning, "arkivate: kept " + ShownPath(platform, files.log) +
                              ": it holds text after its end-of-file mark (Ctrl-Z), which the next "
                              "archive starts with");
}

bool DeleteSource(Platform& platform, const FilesInUse& files) {
  const auto record = ReadJournal(platform, files);
  if (!record) return false;
  const Removal removal = RemoveArchivedBytes(platform, files, *record);
  if (removal.readOnly) {
    Fail(kAccessDenied, Place::kReadOnlyLog,
         "cannot delete " + ShownPath(platform, files.log) +
             ": it is read-only; it is kept, and the next archive starts where this one ended");
  }
  if (!removal.replacedAt.empty() && platform.Examine(removal.replacedAt)) {
    platform.WriteDiagnostic(Severity::kWarning,
                             "arkivate: kept " + ShownPath(platform, files.log) +
                                 ": it was replaced while it was being archived");
  }
  if (!removal.why.empty()) {
    platform.WriteDiagnostic(
        Severity::kWarning,
        "arkivate: kept " + ShownPath(platform, files.log) + ": " + removal.why);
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
                           "arkivate: kept " + ShownPath(platform, files.log) + " beside it as " +
                               ShownPath(platform, removal.movedAt) +
                               ": a program that opened it before it was moved still has it open; "
                               "the next run finishes the deletion");
  return false;
}

SourceDeletion::SourceDeletion(Platform& platform, const ArchivePaths& paths,
                               std::string_view configPath, bool deleteSource)
    : platform_(platform),
      files_(DeletionFilesFor(paths)),
      archivePath_(paths.archivePath),
      lockPath_(std::string(SplitLastPart(configPath).directory) + std::string(kRunLockName)),
      deleteSource_(deleteSource),
      checksums_(ChecksumFilesIn(SplitLastPart(paths.archivePath).directory)),
      archiveName_(paths.fileName) {}

const FilesInUse& SourceDeletion::InUse() {
  if (!inUse_) inUse_ = NamesInUse(platform_, files_);
  return *inUse_;
}

FilesInUse& SourceDeletion::LookAgain() {
  inUse_ = NamesInUse(platform_, files_);
  return *inUse_;
}

void SourceDeletion::FinishListing() {
  if (listingFinished_) return;
  listingFinished_ = true;
  // A save directory that cannot be looked at holds no note to finish; the
  // deletion's own work goes on whatever the list's state.
  try {
    if (!HasChecksumNote(platform_, checksums_)) return;
  } catch (const Failure&) {
    return;
  }
  TakeTurn();
  FinishNotedArchive(platform_, checksums_);
}

void SourceDeletion::ListFromJournal() {
  // A committing journal whose archive got its name: the run that wrote it
  // may have stopped before the archive's line was in the list. Listed
  // from the journal's digest, once, before the deletion goes on.
  const auto record = TrustedJournal(platform_, InUse());
  if (!record || record->phase != JournalRecord::Phase::kCommitting || record->digest.empty())
    return;
  if (!ArchiveNamed(platform_, *record)) return;
  TakeTurn();
  ListedArchive listed;
  listed.name = std::string(SplitLastPart(record->archivePath).name);
  listed.digest = record->digest;
  listed.size = record->archiveSize;
  ListArchive(platform_, checksums_, listed);
}

void SourceDeletion::TakeTurn() {
  if (turn_) return;
  turn_ = platform_.LockRun(lockPath_);
  if (!turn_->whyAlone().empty())
    platform_.WriteDiagnostic(Severity::kWarning, "arkivate: " + turn_->whyAlone());
}

void SourceDeletion::FinishEarlier() {
  earlier_ = FinishEarlierRun(platform_, InUse(), deleteSource_);
}

void SourceDeletion::FinishLeftWork() {
  FinishListing();
  if (earlier_ || !HasUnfinishedWork(platform_, files_)) return;
  TakeTurn();
  ListFromJournal();
  FinishEarlier();
}

const EarlierRun& SourceDeletion::BeginArchiving() {
  TakeTurn();
  FinishListing();
  // Looked at again under the turn: a run beside this one may have left
  // work while this one waited for it.
  if (!earlier_) {
    if (HasUnfinishedWork(platform_, files_)) ListFromJournal();
    FinishEarlier();
  }
  // The day's turn clears what a killed run left under the archive's
  // temporary name; the save directory exists by now.
  if (!leftoverRemoved_) {
    RemoveLeftoverArchive(platform_, files_);
    leftoverRemoved_ = true;
  }
  return *earlier_;
}

std::optional<DeletionState> SourceDeletion::LookAtState() {
  try {
    // Before the turn a run beside this one may still change the names:
    // looked up for the look alone.
    return StateOf(platform_, turn_ ? InUse() : NamesInUse(platform_, files_));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

ArchiveRange SourceDeletion::Range() {
  if (!deleteSource_) return {};
  // What an earlier run left is finished before its bytes are counted.
  if (!BeginArchiving().finished) {
    Fail(kAccessDenied, Place::kUnfinishedDeletion,
         "cannot archive " + ShownPath(platform_, files_.log) +
             ": an earlier run moved it aside to delete it, and a program still has it open");
  }
  // Each archive holds what the log got since the last one.
  return UnarchivedRange(platform_, InUse());
}

FinishResult SourceDeletion::Commit(PendingArchive& pending) {
  const ConvertResult& converted = pending.result;
  FinishResult named = FinishResult::kDone;
  // The archive's line, noted before the name and listed after it: a run
  // stopped in between leaves the note, and the next run lists it.
  ListedArchive listed;
  listed.name = archiveName_;
  listed.digest = converted.digest;
  listed.size = converted.archiveSize;
  if (converted.archive) {
    listed.device = converted.archive->device;
    listed.inode = converted.archive->inode;
  }
  const bool listing = !converted.digest.empty();
  // With the log to be deleted the journal carries the digest; without,
  // a note of the list's own does.
  const auto& read = converted.source ? converted.source : converted.markedSource;
  const bool journaled = deleteSource_ && read.has_value();
  // Still the conversion's ending, as when the naming was its last step: a
  // host with no memory left fails it with no archive.
  try {
    try {
      if (listing && !journaled) NoteArchive(platform_, checksums_, listed);
      if (journaled) {
        // Looked up again: a neighbour may have taken a name while the log
        // was converted. RecordArchive leaves the names it wrote under.
        RecordArchive(platform_, LookAgain(), *read, converted.from, archivePath_, converted);
      }
    } catch (const Failure&) {
      // Before the name, nothing is archived: nothing is left in the save
      // directory either, the note included. A failure while the archive
      // is named keeps it, since the name may have come.
      if (listing) DropNote(platform_, checksums_);
      throw;
    }
    named = NameArchive(pending);
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory, Place::kConversionOutOfMemory,
         "cannot archive " + ShownPath(platform_, files_.log) + ": out of memory");
  }
  if (named == FinishResult::kNameTaken) {
    // Another run's archive holds the day: nothing of this conversion is
    // listed, and the journal goes back to what it said before.
    if (listing) DropNote(platform_, checksums_);
    if (journaled) ForgetArchive(platform_, InUse());
    return named;
  }
  named_ = converted;
  if (listing) ListArchive(platform_, checksums_, listed);
  return named;
}

bool SourceDeletion::Finish() {
  if (!deleteSource_ || !named_) return false;
  // Looked up again just before the log moves: a neighbour may have laid a
  // file under -old since the journal was written.
  if (named_->source) return DeleteSource(platform_, LookAgain());
  KeepAfterMark(platform_, LookAgain());
  return false;
}

}  // namespace arkivate
