// Whether a change would go through on a Windows host, as plain records:
// what the host tells, without changing anything, of the path, the volume,
// the folder the name is in and what already has the name. The Windows
// host gathers them (windows_change_check.cpp); the decision is here, apart
// from the calls, so that it is tested on any host, also where the OS
// cannot be made to refuse (a read-only volume, an access list under wine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace arkivate::windows {

// The winerror.h values of the refusals told here.
namespace errors {
inline constexpr std::uint32_t kAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kWriteProtect = 19;      // ERROR_WRITE_PROTECT
inline constexpr std::uint32_t kFileNameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
}  // namespace errors

// The rights (winnt.h values) a change needs of the folder and of the file.
namespace rights {
inline constexpr std::uint32_t kAddFile = 0x00000002;       // FILE_ADD_FILE, on a folder
inline constexpr std::uint32_t kAppendToFile = 0x00000004;  // FILE_APPEND_DATA, on a file
inline constexpr std::uint32_t kDeleteChild = 0x00000040;   // FILE_DELETE_CHILD, on a folder
inline constexpr std::uint32_t kDeleteFile = 0x00010000;    // DELETE, on a file
}  // namespace rights

// This program's file calls are the ANSI ones, which take no "\\?\" form:
// a path and its terminating NUL fit in MAX_PATH characters.
inline constexpr std::size_t kMaxPath = 260;
inline bool PastPathLimit(std::string_view path) { return path.size() >= kMaxPath; }

// What this account may do to a folder or a file, as Windows tells it
// (AccessCheck for MAXIMUM_ALLOWED with the process's token). Not told on
// a volume without access lists (FAT), on a share (its server judges by
// accounts of its own), or where the access list may not be read: then
// nothing is refused on its account.
struct Rights {
  bool told = false;
  std::uint32_t granted = 0;
};

struct ChangeFacts {
  // The longest path the change makes a file under is at the limit.
  bool pastPathLimit = false;
  // The error of a volume that takes no writes (FILE_READ_ONLY_VOLUME), in
  // the file system's own answer; 0 where it takes them.
  std::uint32_t volumeRefusal = 0;
  Rights folder;           // the folder the name is in
  bool exists = false;     // something has the name
  bool directory = false;  // a directory: never removed, replaced or appended to
  bool readOnly = false;   // a file with the read-only attribute
  Rights file;             // what has the name
};

// The call of the change that would fail, each raising at a place of its
// own: the one that makes the file (or opens it, to append), or the move
// that gives a replacement its name over the file there.
enum class ChangeStep { kMake, kName };

struct Refusal {
  std::uint32_t error = 0;
  ChangeStep step = ChangeStep::kMake;
};

// The refusal a change of `kind` would meet, as the host would raise it,
// or nothing where it would go through as far as the host tells:
// - kCreate (the archive, under its temporary, then named never over a
//   file): a file is made in the folder;
// - kReplace (the journal, the checksum list: made under a temporary and
//   moved over the name): a file is made in the folder, and a file under
//   the name is replaced, which takes its removal;
// - kAppend: an existing file is opened to append to, else made.
// Making a file takes a path short of the limit, a volume that takes
// writes and FILE_ADD_FILE on the folder; removing one takes DELETE on it
// or FILE_DELETE_CHILD on its folder, and no read-only attribute. A
// directory under an archive's name is the host's to tell in words of its
// own, before this is asked.
std::optional<Refusal> RefusalOf(ChangeKind kind, const ChangeFacts& facts);

// The error removing (or moving) the file under the name would meet, or
// nothing: nothing has the name, or it may go.
std::optional<std::uint32_t> RemovalRefusal(const ChangeFacts& facts);

}  // namespace arkivate::windows
