// What the POSIX host files share: host errors turned into the program's
// failures, a descriptor guard, whole writes, a file's identity, host
// path parts, directory listings and the syncing of a directory.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "failure/failure.h"
#include "platform/platform.h"

namespace arkivate::posix {

// What ENOENT says is missing: the file, unless the caller knows it was a
// directory of the path.
enum class Missing { kFile, kDirectory };

// A host error in the program's failure codes.
FailureCode CodeForErrno(int error, Missing missing = Missing::kFile);

// Fails with the code of `error` and the diagnostic "<what> <dosPath>:
// <the host's reason>".
[[noreturn]] void FailWithErrno(int error, Place place, const std::string& what,
                                std::string_view dosPath, Missing missing = Missing::kFile);

// Closes a descriptor when the scope it guards ends, on every way out.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser();
};

// Writes all of `bytes`, however many calls it takes; a host error fails
// with `place`.
void WriteAll(int fd, std::string_view bytes, Place place, std::string_view dosPath);

FileIdentity IdentityOf(const struct stat& st);

// A user as an operator knows them: "user 1001 (ham)", or "user 1001" where
// the system has no name for the number.
std::string UserText(uid_t uid);

// A regular file opened by the one rule every open of the host follows: it
// never blocks (a FIFO in a file's place opens at once and is refused),
// refuses anything but a regular file, and, unless `lastLink` says it is
// followed, never goes through a link (the program's own names, and a name
// it writes to).
struct Opened {
  int fd = -1;           // open, blocking again; -1 when refused
  int error = 0;         // the host's error when it could not be opened
  bool missing = false;  // nothing has the name (a link to nothing, if followed)
  std::string why;       // when refused: what is wrong, for a diagnostic
  struct stat status {};
};
enum class LastLink { kRefused, kFollowed };
Opened OpenRegular(int base, const std::string& hostPath, int flags, LastLink lastLink);

// Whether what `entry` describes (a link, or the file at the end of the
// way), taken from the directory `directory`, was laid there by another
// user: in a directory that group or others may write, only what the
// running user or the directory's owner made is the station's. The one rule
// for every link followed and for the log itself.
bool LaidByAnotherUser(const struct stat& entry, const struct stat& directory);

// Where a walk of a host path must not go (beyond the host's own rights).
struct WalkRules {
  // Every link on the way passes LaidByAnotherUser against the directory
  // that holds it.
  bool othersLinks = false;
  // A run with every right: each directory a name is taken from must be one
  // no other user could change the name in (root's, written by nobody but
  // root and root's group, or sticky with the entry root's own), and each
  // link root's or its directory's owner's.
  bool asRoot = false;
};

// A host path walked part by part, each part opened by descriptor relative
// to the directory before it and checked as it is opened; a link is read
// and followed by the walk itself (at most a few), never by a later lookup.
struct Walked {
  Walked() = default;
  Walked(Walked&& other) noexcept;
  Walked& operator=(Walked&&) = delete;
  ~Walked();

  int directory = -1;     // open (O_PATH): the directory the walk ended in
  std::string name;       // WalkTo::kFile: the last part, found there (never a link)
  std::string at;         // the absolute host path of `name`, or of where the walk stopped
  struct stat status {};  // the last part as found (the directory itself for a directory)
  bool exists = false;    // the last part is there
  int error = 0;          // the host's error: a part missing or out of reach
  // Refused by the rules: what is wrong with `at`, said after its name ("is
  // a link that user 1001 made ...", "belongs to user 1001").
  std::string why;
};
// Walks `hostPath` (used with `base`, whose absolute host path is
// `baseText`) to the directory that holds its last part (WalkTo::kFile: the
// last part is looked at, not opened, and followed while it is a link), or
// into that last part as a directory.
enum class WalkTo : int { kDirectory, kFile };
Walked WalkPath(int base, const std::string& baseText, const std::string& hostPath, WalkTo to,
                WalkRules rules);

// "." is the working directory itself, for the *at calls.
inline constexpr std::string_view kHere = ".";

// The host path of `name` in `directory` ("." or "/" too).
std::string Child(std::string_view directory, std::string_view name);

// The last part of a host path.
std::string NameOf(const std::string& hostPath);

// Calls `each` with the name of every entry of `dir`, and closes it. A
// listing that breaks off is a failure, not a shorter listing: a name missed
// would be created again beside the one in other letter case.
template <typename Each>
void ForEachEntry(DIR* dir, const std::string& shown, Each each) {
  // Closed however the walk ends, a failure thrown by `each` too.
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{dir};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    each(std::string_view(entry->d_name));
  }
  if (errno != 0)
    FailWithErrno(errno, Place::kPosixList, "cannot search", shown, Missing::kDirectory);
}

// The entry of `directory` equal to `name` without regard to ASCII case; the
// first in byte order when several are. A directory that may be searched
// but not read shows only the names asked for exactly: none here.
std::optional<std::string> FindIgnoringCase(int base, const std::string& directory,
                                            std::string_view name);

// The directory part of a host path: "." for a bare name, "/" for the root.
std::string ParentOf(const std::string& hostPath);

// Makes the entries of the directory of `hostPath` (used with `base`)
// durable. A directory that may be written but not read cannot be opened
// for that: its entries are then as durable as the host makes them.
void SyncDirectoryOf(int base, const std::string& hostPath, std::string_view shown);

}  // namespace arkivate::posix
