// What a run finds that an earlier one left half done beside the log, told
// apart state by state, and finished before the run does anything of its
// own. The states and what a kill in each leaves are docs/deletion.md's.
#pragma once

#include "deletion/deletion_files.h"
#include "platform/platform.h"

namespace arkivate {

// True when the archive a committing journal names has its name: the file
// under it is the one the journal recorded (IsRecordedFile).
bool ArchiveNamed(Platform& platform, const JournalRecord& record);

// True when an earlier run left work beside the log for this one.
bool HasUnfinishedWork(Platform& platform, const DeletionFiles& files);

// The states of a deletion, numbered as docs/deletion.md numbers them:
// what the files beside the log and the save directory say a run left.
enum class DeletionState {
  kNothing = 0,            // no deletion under way
  kArchiveUnnamed = 1,     // an archive left under its temporary name
  kCommittingUnnamed = 2,  // the journal written; its archive never got its name
  kCommittingNamed = 3,    // the archive named; the archived bytes still in the log
  kMovedAside = 4,         // the log moved aside, as the journal describes it
  kJoiningLateTail = 5,    // as 4, with a late piece noted in the journal
  kKept = 6,               // the log kept; the next archive starts at `to`
};

// The state the deletion's files are in now. Reads only: a journal that is
// not this program's, or whose values no run writes, counts as none.
DeletionState StateOf(Platform& platform, const FilesInUse& files);

// What finishing an earlier run's work came to.
struct EarlierRun {
  // False when it cannot be finished now (another program holds the
  // moved-aside log open).
  bool finished = true;
  // A kept log, every byte of it archived, was deleted (and that was said).
  bool deletedKeptLog = false;
};

// Finishes what an earlier run left half done: a journal whose archive
// never got its name is undone; a log moved aside gets its late records
// joined to the log under its name and goes; a deletion not yet made is
// made when `deleteSource` (the archive is complete, so only archived bytes
// go). A log kept on purpose stays kept until nothing in it is unarchived.
// Only files of this program's that are this user's and say what a run of
// it could have written are acted on: any other journal, and a moved-aside
// log that no journal describes, gets one diagnostic line and is not used.
EarlierRun FinishEarlierRun(Platform& platform, const FilesInUse& files, bool deleteSource);

}  // namespace arkivate
