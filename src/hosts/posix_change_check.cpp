// Whether a change would go through, asked without making it: what the
// dry run needs to fail where the run would. Only the host's own answers
// are used (stat and access rights); nothing is opened for writing, so a
// lease another run holds is never broken by asking.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "failure/failure.h"
#include "hosts/posix_common.h"
#include "hosts/posix_platform.h"
#include "text/directory.h"

namespace arkivate {

using posix::FailWithErrno;
using posix::kHere;
using posix::NameOf;
using posix::ParentOf;
using posix::Walked;

void PosixPlatform::CheckChange(ChangeKind kind, std::string_view path) {
  if (kind == ChangeKind::kCreate) {
    // As CreateArchive looks: the directory first, in its own words.
    const std::string_view directoryPath = SplitLastPart(path).directory;
    const Resolved directory = Resolve(directoryPath);
    if (!directory.exists) {
      FailWithErrno(ENOENT, Place::kPosixCreate, "cannot create", Shown(path, directory.hostPath),
                    true);
    }
  }
  const Resolved file = Resolve(path);
  const std::string shown = Shown(path, file.hostPath);
  const char* what = kind == ChangeKind::kCreate    ? "cannot create"
                     : kind == ChangeKind::kReplace ? "cannot write"
                                                    : "cannot append to";
  const Place place = kind == ChangeKind::kAppend ? Place::kPosixWrite : Place::kPosixCreate;
  // Asked of the one directory the walk opened, as the change is made in it.
  const Walked walk = OpenDirectory(ParentOf(file.hostPath), place, what, shown);
  const int at = walk.directory;
  const std::string name = NameOf(file.hostPath);
  struct stat st;
  if (file.exists && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    switch (kind) {
      case ChangeKind::kCreate:
        // A file under the name is an archive made beside this run; the
        // naming says so. Anything else fails the creation.
        if (::fstatat(at, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
          Fail(kAccessDenied, place,
               "cannot create " + shown + ": something that is not a file has its name");
        break;
      case ChangeKind::kReplace:
        if (S_ISDIR(st.st_mode)) FailWithErrno(EISDIR, place, what, shown);
        break;
      case ChangeKind::kAppend:
        if (S_ISLNK(st.st_mode))
          Fail(kAccessDenied, place, "cannot append to " + shown + ": it is a link");
        if (!S_ISREG(st.st_mode))
          Fail(kAccessDenied, place, "cannot append to " + shown + ": not a regular file");
        if (::faccessat(at, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
          FailWithErrno(errno, place, what, shown);
        return;  // the directory is not written
    }
  }
  if (::faccessat(at, kHere.data(), W_OK | X_OK, AT_EACCESS) != 0)
    FailWithErrno(errno, place, what, shown);
}

std::optional<std::string> PosixPlatform::WhyNameCannotGo(std::string_view path) {
  const Resolved file = Resolve(path);
  if (!file.exists) return std::nullopt;
  // The name and its directory, as the one directory the walk opened holds them.
  const Walked walk = WalkHostPath(ParentOf(file.hostPath), false, {});
  if (walk.error != 0) return std::nullopt;  // the removal fails there in its own words
  const int at = walk.directory;
  const std::string name = NameOf(file.hostPath);
  struct stat st;
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
  if (::faccessat(at, kHere.data(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::string(std::strerror(errno));
  // A sticky directory lets only the owner of a name, or of the directory,
  // remove it.
  const uid_t self = ::geteuid();
  const struct stat& directory = walk.status;
  if ((directory.st_mode & S_ISVTX) != 0 && self != 0 && st.st_uid != self &&
      directory.st_uid != self) {
    return std::string(std::strerror(EPERM));
  }
  return std::nullopt;
}

std::string PosixPlatform::MissingNameWords() { return std::strerror(ENOENT); }

std::optional<std::string> PosixPlatform::WhyNameCannotBeMade(std::string_view path) {
  const Resolved file = Resolve(path);
  if (file.exists) return std::nullopt;
  // The file system's own limit on a name, where it tells one.
  const Walked walk = WalkHostPath(ParentOf(file.hostPath), false, {});
  if (walk.error != 0) return std::nullopt;  // the creation fails there in its own words
  long longest = ::fpathconf(walk.directory, _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  if (NameOf(file.hostPath).size() > static_cast<std::size_t>(longest))
    return std::string(std::strerror(ENAMETOOLONG));
  return std::nullopt;
}

}  // namespace arkivate
