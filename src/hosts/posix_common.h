// What the POSIX host files share: host errors turned into the program's
// failures, a descriptor guard, whole writes, a file's identity and the
// syncing of a directory.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "failure/failure.h"
#include "platform/platform.h"

namespace arkivate::posix {

// A host error in the program's failure codes. ENOENT names a missing file
// unless the caller knows it was a directory of the path.
FailureCode CodeForErrno(int error, bool missingIsDirectory = false);

// Fails with the code of `error` and the diagnostic "<what> <dosPath>:
// <the host's reason>".
[[noreturn]] void FailWithErrno(int error, Place place, const std::string& what,
                                std::string_view dosPath, bool missingIsDirectory = false);

// Closes a descriptor when the scope it guards ends, on every way out.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser();
};

// Writes all of `bytes`, however many calls it takes; a host error fails
// with `place`.
void WriteAll(int fd, std::string_view bytes, Place place, std::string_view dosPath);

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
