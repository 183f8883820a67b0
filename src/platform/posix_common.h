// What the POSIX host files share: host errors turned into the program's
// failures, a descriptor guard, whole writes, a file's identity and the
// syncing of a directory.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "text/platform.h"

namespace arkivate::posix {

// The place numbers of the host's raising sites (50-99).
inline constexpr int kPlaceResolve = 51;
inline constexpr int kPlaceOpen = 52;
inline constexpr int kPlaceNotRegular = 53;
inline constexpr int kPlaceRead = 54;
inline constexpr int kPlaceCreate = 55;
inline constexpr int kPlaceWrite = 56;
inline constexpr int kPlaceSync = 57;
inline constexpr int kPlaceCommit = 58;
inline constexpr int kPlaceList = 59;
inline constexpr int kPlaceDelete = 60;
inline constexpr int kPlaceStat = 61;
inline constexpr int kPlaceWorkingDirectory = 62;
inline constexpr int kPlaceLock = 63;
inline constexpr int kPlaceLease = 64;

// A host error in the program's failure codes. ENOENT names a missing file
// unless the caller knows it was a directory of the path.
int CodeForErrno(int error, bool missingIsDirectory = false);

// Fails with the code of `error` and the diagnostic "<what> <dosPath>:
// <the host's reason>".
[[noreturn]] void FailWithErrno(int error, int place, const std::string& what,
                                std::string_view dosPath, bool missingIsDirectory = false);

// Closes a descriptor when the scope it guards ends, on every way out.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser();
};

// Writes all of `bytes`, however many calls it takes; a host error fails
// with `place`.
void WriteAll(int fd, std::string_view bytes, int place, std::string_view dosPath);

FileIdentity IdentityOf(const struct stat& st);

// A regular file opened by the one rule every open of the host follows: it
// never blocks (a FIFO in a file's place opens at once and is refused),
// refuses anything but a regular file, and, unless `follow`, never goes
// through a link (the program's own names, and a name it writes to).
struct Opened {
  int fd = -1;           // open, blocking again; -1 when refused
  int error = 0;         // the host's error when it could not be opened
  bool missing = false;  // nothing has the name (a link to nothing, if followed)
  std::string why;       // when refused: what is wrong, for a diagnostic
  struct stat status {};
};
Opened OpenRegular(int base, const std::string& hostPath, int flags, bool follow);

// The directory part of a host path: "." for a bare name, "/" for the root.
std::string ParentOf(const std::string& hostPath);

// Makes the entries of the directory of `hostPath` (used with `base`)
// durable. A directory that may be written but not read cannot be opened
// for that: its entries are then as durable as the host makes them.
void SyncDirectoryOf(int base, const std::string& hostPath, std::string_view shown);

}  // namespace arkivate::posix
