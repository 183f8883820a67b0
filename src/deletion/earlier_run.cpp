#include "deletion/earlier_run.h"

#include "deletion/log_removal.h"

namespace arkivate {
namespace {

using Phase = JournalRecord::Phase;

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

}  // namespace arkivate
