// The files beside the log that the deletion keeps, and what a journal of
// them must say before a run acts on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/archive_naming.h"
#include "deletion/deletion_journal.h"
#include "platform/platform.h"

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

// The fixed names: `.<log>.arkivate`, its `-new` and its `-old`, beside the
// log. A run uses them unless another user has one (NamesInUse).
DeletionFiles DeletionFilesFor(const ArchivePaths& paths);

// The fixed names again, whatever names `files` holds.
DeletionFiles FixedNamesOf(const DeletionFiles& files);

// The deletion's files by the names a run uses: only NamesInUse makes one,
// so that a step acting on them takes no name another user had when they
// were looked up (a name taken since fails the change, and is passed by).
struct FilesInUse : DeletionFiles {
 private:
  explicit FilesInUse(DeletionFiles files) : DeletionFiles(std::move(files)) {}
  friend FilesInUse NamesInUse(Platform& platform, const DeletionFiles& files);
};

// The names this run's deletion uses. Each fixed name serves, unless
// another user has it: then the deletion's file takes the other form of
// its name, `<fixed name>.<16 hex digits>`, made new with digits no other
// user can foresee (and so never taken ahead of the run), or, for the
// journal, the one of this user's under that form that an earlier run
// left (used even once the fixed name is free again, as long as the fixed
// one is not this user's). Reads only.
FilesInUse NamesInUse(Platform& platform, const DeletionFiles& files);

// True when `name` is of the other form of `fixed`: `fixed`, a dot and 16
// lowercase hex digits.
bool IsOtherFormOf(std::string_view name, std::string_view fixed);

// The names beside the log of the other form of `fixed` (any user's, any
// kind of file), in byte order. Reads only.
std::vector<std::string> OtherFormsOf(Platform& platform, const std::string& fixed);

// A late tail joins the log in pieces of at most this much, each ending at
// a line end, so that records appended meanwhile fall between them.
inline constexpr std::size_t kJoinPiece = 1 << 20;

// What is wrong with a journal that its own checksum holds together: a value
// that no run of this program writes (a range out of order, a late piece
// larger than one is ever made, an archive outside the save directory).
// Nothing when every value fits; a journal with a problem is never acted on.
std::optional<std::string> JournalProblem(const JournalRecord& record, const DeletionFiles& files);

}  // namespace arkivate
