// The POSIX host's path resolution: DOS paths matched to host paths part
// by part, relative to the working directory where they lie under it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "failure/failure.h"
#include "hosts/dos_path.h"
#include "hosts/posix_common.h"
#include "hosts/posix_platform.h"

namespace arkivate {

using namespace posix;

namespace {

bool StartsWithParts(const std::vector<std::string>& parts, const std::vector<std::string>& prefix,
                     bool ignoringCase) {
  if (parts.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ignoringCase ? !EqualIgnoringAsciiCase(parts[i], prefix[i]) : parts[i] != prefix[i])
      return false;
  }
  return true;
}

// The outcome of following path parts from a directory.
struct Walk {
  std::string path;
  bool exists = false;
  int error = 0;  // of a directory of the path that is missing or out of reach
};

// Follows parts[from..] from `start` ("." or "/"), each part exactly or
// else by its first case-insensitive match.
Walk WalkParts(int base, std::string start, const std::vector<std::string>& parts,
               std::size_t from) {
  Walk walk;
  walk.path = std::move(start);
  struct stat st;
  for (std::size_t i = from; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string next = Child(walk.path, parts[i]);
    if (::fstatat(base, next.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A last name longer than the file system takes, in a directory just
      // found and on a path short enough: no file can have it. (A path too
      // long as a whole stays a failure: the file may be there.)
      if (errno == ENAMETOOLONG && last && next.size() < PATH_MAX) {
        walk.path = std::move(next);
        return walk;
      }
      if (errno != ENOENT) {
        walk.error = errno;
        walk.path = next;
        return walk;
      }
      // A hidden name is one of this program's own files, named exactly.
      const auto match =
          parts[i].front() == '.' ? std::nullopt : FindIgnoringCase(base, walk.path, parts[i]);
      if (!match) {
        walk.path = next;
        if (!last) walk.error = ENOENT;
        for (std::size_t j = i + 1; j < parts.size(); ++j) walk.path = Child(walk.path, parts[j]);
        return walk;
      }
      next = Child(walk.path, *match);
    }
    walk.path = std::move(next);
  }
  walk.exists = true;
  return walk;
}

[[noreturn]] void FailWithoutWorkingDirectory(const std::string& reason) {
  Fail(kPathNotFound, Place::kPosixWorkingDirectory,
       "cannot find the current directory: " + reason);
}

}  // namespace

std::string PosixPlatform::CurrentDirectoryText() {
  if (workingDirectoryFd_ < 0) FailWithoutWorkingDirectory(options_.workingDirectoryError);
  return DosDirectoryText(options_.workingDirectory);
}

std::string PosixPlatform::Shown(std::string_view dosPath, const std::string& hostPath) const {
  std::string absolute = hostPath;
  if (hostPath == kHere) {
    absolute = options_.workingDirectory;
  } else if (hostPath.empty() || hostPath.front() != '/') {
    absolute = Child(options_.workingDirectory, hostPath);
  }
  return std::string(dosPath) + " (" + absolute + ")";
}

PosixPlatform::Resolved PosixPlatform::Resolve(std::string_view dosPath) const {
  if (workingDirectoryFd_ < 0) FailWithoutWorkingDirectory(options_.workingDirectoryError);
  const auto parts = HostPathParts(dosPath, currentParts_);
  const int base = workingDirectoryFd_;
  const std::size_t here = currentParts_.size();
  Walk walk;
  if (StartsWithParts(parts, currentParts_, false)) {
    walk = WalkParts(base, std::string(kHere), parts, here);
  } else {
    walk = WalkParts(base, "/", parts, 0);
    // Out of reach from the root (a parent that may not be searched, a path
    // longer than the host takes) but named as the working directory in
    // other letter case: from the working directory.
    if ((walk.error == EACCES || walk.error == ENAMETOOLONG) &&
        StartsWithParts(parts, currentParts_, true)) {
      walk = WalkParts(base, std::string(kHere), parts, here);
    }
    // Found under the working directory: used relative to it.
    const std::string prefix =
        options_.workingDirectory == "/" ? "/" : options_.workingDirectory + "/";
    if (walk.error == 0 && walk.path.compare(0, prefix.size(), prefix) == 0) {
      walk.path =
          walk.path.size() == prefix.size() ? std::string(kHere) : walk.path.substr(prefix.size());
    }
  }
  if (walk.error != 0) {
    FailWithErrno(walk.error, Place::kPosixResolve, "cannot find the directory of",
                  Shown(dosPath, walk.path), true);
  }
  return {walk.path.empty() ? std::string(kHere) : walk.path, walk.exists};
}

}  // namespace arkivate
