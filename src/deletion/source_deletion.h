// Deleting the archived log so that every record ends in exactly one place,
// an archive or the live log, whatever happens: a kill at any step, a
// failure, a terminal appending meanwhile, or a file system without the
// calls that make this easy. The states and what a kill in each leaves are
// described in docs/deletion.md.
//
// Before the archive gets its name, a journal beside the log records which
// bytes of which log it holds ([0, to) of the log, as read); every later run
// finishes what the journal describes before anything else. Only those
// bytes leave the log: what was appended after the reading stays in it (the
// log is then kept, and the next archive starts where this one ended), or,
// when it reached a log that was already being moved aside, joins the log
// under its name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "checksums/checksum_list.h"
#include "convert/archive_naming.h"
#include "convert/log_conversion.h"
#include "deletion/deletion_files.h"
#include "deletion/deletion_journal.h"
#include "deletion/earlier_run.h"
#include "platform/platform.h"
#include "text/text_file.h"

namespace arkivate {

// The free steps below take the deletion's files by the names in use
// (FilesInUse), which SourceDeletion looks up under the turn.

// An archive that a killed run left under the temporary name (on file
// systems that cannot write it unnamed) goes. The save directory must exist.
void RemoveLeftoverArchive(Platform& platform, const DeletionFiles& files);

// The bytes of the log that the next archive holds: from the end of what
// earlier archives hold of it (0 when the journal describes no longer this
// log) to its end as it is now; but while a terminal is still writing its
// last record, only to the end of the last complete line, so that the
// record goes into the next archive whole and not in two pieces.
struct ArchiveRange {
  std::uint64_t from = 0;
  std::uint64_t until = kWholeFile;
  std::string lastArchive;  // where a kept log's earlier records are, when known
};
ArchiveRange UnarchivedRange(Platform& platform, const FilesInUse& files);

// Where the next archive of the log at `path` starts by what a trusted
// journal says: after the bytes a kept log's archives hold, when it is
// still that log; 0 otherwise. Reads only.
std::uint64_t ArchivedUpTo(Platform& platform, const JournalRecord& record,
                           const std::string& path);

// Before the archive of log bytes [from, read.size) gets its name: records
// it, durably. Where another user took one of the journal's names since
// `files` were looked up, it is written under the other form once, and
// `files` become the names it was written under.
void RecordArchive(Platform& platform, FilesInUse& files, const FileIdentity& read,
                   std::uint64_t from, const std::string& archivePath,
                   const ConvertResult& converted);

// The archive holds the log up to its end-of-file mark, and text follows
// the mark: the log is kept, saying so, and the next archive starts with
// that text, so that it is archived once and then deleted with the log.
void KeepAfterMark(Platform& platform, const FilesInUse& files);

// The archive did not get its name (another run's took it): the journal
// goes back to what it said before.
void ForgetArchive(Platform& platform, const FilesInUse& files);

// Removes the archived bytes from the log as RecordArchive described them:
// the log goes when nothing was added to it; otherwise it is kept, saying
// why on the diagnostics stream, and the next archive starts after them.
// A read-only log is kept too and fails with code 75. Returns whether the
// log was deleted.
bool DeleteSource(Platform& platform, const FilesInUse& files);

// One run's deletion, in the order that docs/deletion.md makes durable. A
// run calls what its day needs, in this order, and each step does first
// what must come before it: FinishLeftWork on every day; on an archiving
// day BeginArchiving (the turn, an earlier run's work, the archive's
// leftover temporary), Range, Commit, Finish. With the log kept by the
// configuration, only the earlier run's work and the naming are done. From
// its first file change on, the run holds this directory's turn (LockRun)
// to its end, so that runs beside it take turns. The names the deletion's
// files have (NamesInUse) are looked up once the turn is held, and again
// just before the journal is written and before the log moves: the
// conversion between takes time in which another user may take a name.
class SourceDeletion {
 public:
  // The turn is taken by the lock file (kRunLockName) beside the
  // configuration at `configPath`.
  SourceDeletion(Platform& platform, const ArchivePaths& paths, std::string_view configPath,
                 bool deleteSource);

  // Holds this directory's turn from now to the end of the run; once taken
  // it stays taken.
  void TakeTurn();
  // On any day, first: what an earlier run left half done is finished,
  // holding the turn (an archive's line left unlisted first, so that it is
  // durable before the log goes). Nothing at all when nothing is left.
  void FinishLeftWork();
  // On an archiving day, once the save directory is known to exist: the
  // turn taken, what a run beside this one left while this one waited
  // finished (an earlier run's work is finished once a run, here or in
  // FinishLeftWork), and an archive a killed run left under the temporary
  // name removed.
  const EarlierRun& BeginArchiving();
  // The log bytes the archive holds (the whole log when it is kept), after
  // BeginArchiving. Code 75 when the log is to be deleted and an earlier
  // run's deletion cannot be finished: a program holds the moved log open.
  ArchiveRange Range();
  // Names a converted archive: first its line is noted beside the checksum
  // list and, when the log is to be deleted, the journal records the bytes
  // the conversion read (from `result.from` to the size read), durably;
  // then the archive gets its name, and its line goes into the list
  // durably, before anything leaves the log. kNameTaken when a run beside
  // this one named an archive there first: the note goes, and the journal
  // goes back to what it said before.
  FinishResult Commit(PendingArchive& pending);
  // After Commit named the archive: the archived bytes leave the log, as
  // DeleteSource or KeepAfterMark says. Nothing when the log is kept.
  // Returns whether the log went.
  bool Finish();

  // For the dry run's report: the state the deletion's files are in now;
  // nothing where they cannot be read. Changes nothing.
  std::optional<DeletionState> LookAtState();

 private:
  Platform& platform_;
  DeletionFiles files_;  // the fixed names
  std::optional<FilesInUse> inUse_;
  std::string archivePath_;
  std::string lockPath_;
  bool deleteSource_;
  std::unique_ptr<RunLock> turn_;
  std::optional<EarlierRun> earlier_;
  std::optional<ConvertResult> named_;
  bool leftoverRemoved_ = false;
  ChecksumFiles checksums_;
  std::string archiveName_;
  bool listingFinished_ = false;
  // The names in use, looked up once the turn is held (a run beside this
  // one changes them only while it holds the turn).
  const FilesInUse& InUse();
  // Looked up again, just before a change under one of them.
  FilesInUse& LookAgain();
  void FinishEarlier();
  // What a stopped run left of the checksum list, finished once a run:
  // its note (KILL=NO), and, before an earlier run's deletion goes on, the
  // archive its journal names (KILL=YES).
  void FinishListing();
  void ListFromJournal();
};

}  // namespace arkivate
