// What the POSIX host files share: host errors turned into the program's
// failures, a descriptor guard, whole writes and a file's identity.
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

}  // namespace arkivate::posix
