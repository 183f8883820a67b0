#include "deletion/earlier_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "deletion/log_removal.h"
#include "platform/shown_path.h"

namespace arkivate {
namespace {

using Phase = JournalRecord::Phase;

// The state a trusted journal and the files beside it are in.
DeletionState StateFrom(Platform& platform, const DeletionFiles& files,
                        const JournalRecord& record) {
  if (MovedLogOf(platform, files, record)) {
    return record.joinTo > record.joined ? DeletionState::kJoiningLateTail
                                         : DeletionState::kMovedAside;
  }
  if (record.phase == Phase::kKept) return DeletionState::kKept;
  return ArchiveNamed(platform, record) ? DeletionState::kCommittingNamed
                                        : DeletionState::kCommittingUnnamed;
}

// Every name of the deletion's beside the log that something has: the
// fixed one first, then those of its other form.
std::vector<std::string> NamesTaken(Platform& platform, const std::string& fixed) {
  std::vector<std::string> names = OtherFormsOf(platform, fixed);
  if (NameTaken(platform, fixed)) names.insert(names.begin(), fixed);
  return names;
}

// One line for each file that another user has under a name of the
// deletion's (but the moved log itself): it is neither read, changed nor
// removed, and this run's files take names of their own beside it.
void SayOthersFiles(Platform& platform, const DeletionFiles& fixed,
                    const std::optional<std::string>& movedLog) {
  for (const std::string* each : {&fixed.journal, &fixed.journalTemporary, &fixed.aside}) {
    for (const std::string& name : NamesTaken(platform, *each)) {
      const NameLook owner = platform.LookAtName(name);
      if (owner.kind != NameLook::kOtherUser || (movedLog && name == *movedLog)) continue;
      platform.WriteDiagnostic(Severity::kWarning,
                               "arkivate: left " + ShownPath(platform, name) +
                                   " where it is: it belongs to " + owner.who +
                                   ", not to the user who runs arkivate, so it is neither read "
                                   "nor changed; the deletion's own files take other names");
    }
  }
}

}  // namespace

bool ArchiveNamed(Platform& platform, const JournalRecord& record) {
  return IsRecordedFile(platform.Examine(record.archivePath), record.archiveSize,
                        record.archiveDevice, record.archiveInode);
}

bool HasUnfinishedWork(Platform& platform, const DeletionFiles& files) {
  const DeletionFiles fixed = FixedNamesOf(files);
  if (NameTaken(platform, fixed.journal) || NameTaken(platform, fixed.journalTemporary) ||
      NameTaken(platform, fixed.aside))
    return true;
  // One look at the directory for the other forms of all three.
  const auto names = platform.NamesBeginning(fixed.journal);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return IsOtherFormOf(name, fixed.journal) || IsOtherFormOf(name, fixed.journalTemporary) ||
           IsOtherFormOf(name, fixed.aside);
  });
}

DeletionState StateOf(Platform& platform, const FilesInUse& files) {
  if (const auto record = TrustedJournal(platform, files))
    return StateFrom(platform, files, *record);
  return NameTaken(platform, files.saveTemporary) ? DeletionState::kArchiveUnnamed
                                                  : DeletionState::kNothing;
}

EarlierRun FinishEarlierRun(Platform& platform, const FilesInUse& files, bool deleteSource) {
  EarlierRun run;
  const DeletionFiles fixed = FixedNamesOf(files);
  // A killed run's next journal never took effect. Another user's file
  // under that name is theirs: the next journal takes another name.
  for (const std::string& name : NamesTaken(platform, fixed.journalTemporary)) {
    if (platform.LookAtName(name).kind == NameLook::kThisUser) platform.RemoveName(name);
  }
  const auto record = ReadJournal(platform, files, NotOursLine::kSay);
  const DeletionState state =
      record ? StateFrom(platform, files, *record) : DeletionState::kNothing;
  const bool moved =
      state == DeletionState::kMovedAside || state == DeletionState::kJoiningLateTail;
  const auto movedLog = moved ? MovedLogOf(platform, files, *record) : std::nullopt;
  SayOthersFiles(platform, fixed, movedLog);
  for (const std::string& name : NamesTaken(platform, fixed.aside)) {
    if (name != movedLog && platform.LookAtName(name).kind != NameLook::kOtherUser)
      SayStranger(platform, name, files);
  }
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
            "arkivate: deleted " + ShownPath(platform, files.log) +
                ", kept until now: every record it held is archived" +
                (record->archivePath.empty()
                     ? std::string()
                     : ", the last of them in " + ShownPath(platform, record->archivePath)));
      }
      break;
    }
  }
  return run;
}

}  // namespace arkivate
