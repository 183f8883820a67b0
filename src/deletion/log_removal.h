// Taking the archived bytes out of the log, and the journal that says
// which they are: what a run's own deletion and the recovery of an earlier
// run's both do. The order that keeps every record in exactly one place is
// docs/deletion.md's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "deletion/deletion_files.h"
#include "deletion/deletion_journal.h"
#include "platform/platform.h"

namespace arkivate {

// The journal, when it is this program's and every value in it fits;
// nothing otherwise. Changes nothing.
std::optional<JournalRecord> TrustedJournal(Platform& platform, const DeletionFiles& files);

// Whether a journal that is not ours is named on stderr as it is set
// aside: by the first read of a run, not by the later ones.
enum class NotOursLine { kQuiet, kSay };

// The journal as TrustedJournal reads it, but a journal that is not ours
// is set aside (with one line naming it where `line` says so), and a
// damaged one is always removed and said.
std::optional<JournalRecord> ReadJournal(Platform& platform, const DeletionFiles& files,
                                         NotOursLine line = NotOursLine::kQuiet);

// A new version of the journal, durably (written whole, then renamed over it).
void WriteJournal(Platform& platform, const DeletionFiles& files, const JournalRecord& record);
// The journal goes, durably, when it is there.
void RemoveJournal(Platform& platform, const DeletionFiles& files);

// Log bytes [offset, offset + length), or fewer where the file ends first.
std::string ReadBytes(Platform& platform, const std::string& path, std::uint64_t offset,
                      std::size_t length);

// True when `path` is still the log the record describes: the same file
// where the device says so (a remounted FUSE file system numbers its files
// anew), long enough, and holding the archived bytes where they were.
bool StillTheLog(Platform& platform, const JournalRecord& record, const std::string& path);

// Where the archived bytes end in the log at `path`: at `to`, or one byte
// further when `to` fell between the CR and the LF of a line end and the LF
// has come since (it belongs to the archived line, not to a new one).
std::uint64_t EndOfArchived(Platform& platform, const JournalRecord& record,
                            const std::string& path);

// One line on the diagnostics stream: `name`, a moved-aside name, holds a
// file that no journal describes, which is left where it is.
void SayStranger(Platform& platform, const std::string& name, const DeletionFiles& files);

// The name late records join: the log's own, or the file beside it that
// the log's name links to (the link stays as it is).
std::string JoinTarget(Platform& platform, const DeletionFiles& files);

// The journal says the log is kept, archived up to `to`: the next archive
// starts there. Nothing when it says so already.
void KeepFrom(Platform& platform, const DeletionFiles& files, JournalRecord record);

// The journal as it was before an archive that never got its name: the log
// is archived up to `from`, as before.
void Undo(Platform& platform, const DeletionFiles& files, JournalRecord record);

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
  // Moved aside: the name the log has now.
  std::string movedAt = {};
};

// Takes the archived bytes out of the log: the log goes when it holds
// nothing else; otherwise it stays, and the journal says where the next
// archive begins.
Removal RemoveArchivedBytes(Platform& platform, const DeletionFiles& files,
                            const JournalRecord& record);

// The name of the moved-aside log the journal describes: the fixed name or
// one of its other form (NamesInUse); nothing when no file there is it. A
// look by name: the removal asks the same of the file once it holds it.
std::optional<std::string> MovedLogOf(Platform& platform, const DeletionFiles& files,
                                      const JournalRecord& record);

}  // namespace arkivate
