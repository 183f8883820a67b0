// The files beside the log that the deletion keeps, and what a journal of
// them must say before a run acts on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "convert/archive_naming.h"
#include "deletion/deletion_journal.h"

namespace arkivate {

// The files beside the log that the deletion uses, all hidden.
struct DeletionFiles {
  std::string log;               // the log, as configured
  std::string journal;           // what an archive holds of the log
  std::string journalTemporary;  // the journal's next version while it is written
  std::string aside;             // the log, moved aside while it is removed
  std::string saveDirectory;     // where the archives are, ending in its separator
  std::string saveTemporary;     // an archive written with a name (see kTemporaryFileName)
};

DeletionFiles DeletionFilesFor(const ArchivePaths& paths);

// A late tail joins the log in pieces of at most this much, each ending at
// a line end, so that records appended meanwhile fall between them.
inline constexpr std::size_t kJoinPiece = 1 << 20;

// What is wrong with a journal that its own checksum holds together: a value
// that no run of this program writes (a range out of order, a late piece
// larger than one is ever made, an archive outside the save directory).
// Nothing when every value fits; a journal with a problem is never acted on.
std::optional<std::string> JournalProblem(const JournalRecord& record, const DeletionFiles& files);

}  // namespace arkivate
