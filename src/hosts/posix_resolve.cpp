// The POSIX host's path resolution: DOS paths matched to host paths part
// by part, relative to the working directory where they lie under it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <vector>

#include "failure/failure.h"
#include "hosts/dos_path.h"
#include "hosts/posix_common.h"
#include "hosts/posix_platform.h"
#include "platform/shown_path.h"

namespace arkivate {

namespace posix {

bool LaidByAnotherUser(const struct stat& entry, const struct stat& directory) {
  return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0 && entry.st_uid != ::geteuid() &&
         entry.st_uid != directory.st_uid;
}

Walked::Walked(Walked&& other) noexcept
    : directory(other.directory),
      name(std::move(other.name)),
      at(std::move(other.at)),
      status(other.status),
      exists(other.exists),
      error(other.error),
      why(std::move(other.why)) {
  other.directory = -1;
}

Walked::~Walked() {
  if (directory >= 0) ::close(directory);
}

namespace {

// Links a walk follows at most: a terminal's log behind a link or two, never
// a loop.
constexpr int kMostLinks = 8;

std::deque<std::string> PartsOf(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const auto cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return parts;
}

// Whether another user could change what root takes as `entry` (named
// `entryText`) from `directory`: if so, `walk` says which of the two, and
// what is wrong with it.
bool RefusedForRoot(const struct stat& directory, const std::string& directoryText,
                    const struct stat& entry, const std::string& entryText, Walked& walk) {
  if (directory.st_uid != 0) {
    walk.at = directoryText;
    walk.why = "belongs to " + UserText(directory.st_uid);
    return true;
  }
  // A group that only root's group shares adds nobody (a umask of 002); in
  // a sticky directory only root can change root's own entry.
  const bool othersWrite = (directory.st_mode & S_IWOTH) != 0 ||
                           ((directory.st_mode & S_IWGRP) != 0 && directory.st_gid != 0);
  if (othersWrite && ((directory.st_mode & S_ISVTX) == 0 || entry.st_uid != 0)) {
    walk.at = directoryText;
    walk.why = "may be written by others or by a group other than root's";
    return true;
  }
  if (S_ISLNK(entry.st_mode) && entry.st_uid != 0 && entry.st_uid != directory.st_uid) {
    walk.at = entryText;
    walk.why = "is a link that " + UserText(entry.st_uid) + " made";
    return true;
  }
  return false;
}

// The walk stops at `at` with the host's `error` (read before anything
// else is called).
bool Stopped(Walked& walk, int error, std::string at) {
  walk.error = error;
  walk.at = std::move(at);
  return false;
}

// Makes the walk go on from the root directory.
bool FromTheRoot(Walked& walk, struct stat& directory) {
  const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0 || ::fstat(root, &directory) != 0) {
    const int error = errno;
    if (root >= 0) ::close(root);
    return Stopped(walk, error, "/");
  }
  if (walk.directory >= 0) ::close(walk.directory);
  walk.directory = root;
  walk.at = "/";
  return true;
}

}  // namespace

Walked WalkPath(int base, const std::string& baseText, const std::string& hostPath, WalkTo to,
                WalkRules rules) {
  Walked walk;
  std::deque<std::string> parts = PartsOf(hostPath);
  struct stat directory {};  // the directory each part is taken from, as opened
  if (hostPath.starts_with('/')) {
    if (!FromTheRoot(walk, directory)) return walk;
  } else {
    walk.directory = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    walk.at = baseText;
    if (walk.directory < 0 || ::fstat(walk.directory, &directory) != 0) {
      const int error = errno;
      Stopped(walk, error, baseText);
      return walk;
    }
  }
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    const std::string at = part == ".." ? ParentOf(walk.at) : Child(walk.at, part);
    // The part itself, whatever it is (O_PATH opens no device and never
    // waits on a FIFO): what is checked is what the walk then goes on from.
    const int fd = ::openat(walk.directory, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT && last && to == WalkTo::kFile) {
        walk.name = part;
        walk.at = at;
        return walk;
      }
      Stopped(walk, error, at);
      return walk;
    }
    const DescriptorCloser closer{fd};
    struct stat entry {};
    if (::fstat(fd, &entry) != 0) {
      const int error = errno;
      Stopped(walk, error, at);
      return walk;
    }
    if (rules.asRoot && RefusedForRoot(directory, walk.at, entry, at, walk)) return walk;
    if (S_ISLNK(entry.st_mode)) {
      if (rules.othersLinks && LaidByAnotherUser(entry, directory)) {
        walk.at = at;
        walk.why = "is a link that " + UserText(entry.st_uid) +
                   " made in a directory others may write, which is not followed";
        return walk;
      }
      if (++links > kMostLinks) {
        Stopped(walk, ELOOP, at);
        return walk;
      }
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
      if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) {
        const int error = n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG;
        Stopped(walk, error, at);
        return walk;
      }
      const std::string_view to(target, static_cast<std::size_t>(n));
      std::deque<std::string> more = PartsOf(to);
      parts.insert(parts.begin(), more.begin(), more.end());
      if (to.front() == '/' && !FromTheRoot(walk, directory)) return walk;
      continue;
    }
    if (last && to == WalkTo::kFile) {
      walk.name = part;
      walk.at = at;
      walk.status = entry;
      walk.exists = true;
      return walk;
    }
    if (!S_ISDIR(entry.st_mode)) {
      Stopped(walk, ENOTDIR, at);
      return walk;
    }
    const int next = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (next < 0) {
      const int error = errno;
      Stopped(walk, error, at);
      return walk;
    }
    ::close(walk.directory);
    walk.directory = next;
    walk.at = at;
    directory = entry;
  }
  if (to == WalkTo::kFile) {
    Stopped(walk, EISDIR, walk.at);  // the way ends in a directory
    return walk;
  }
  walk.status = directory;
  walk.exists = true;
  return walk;
}

}  // namespace posix

using namespace posix;

namespace {

// How the parts of two paths are matched.
enum class Case { kExact, kIgnored };

bool StartsWithParts(const std::vector<std::string>& parts, const std::vector<std::string>& prefix,
                     Case match) {
  const bool ignoringCase = match == Case::kIgnored;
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

std::string PosixPlatform::AbsoluteHostPath(const std::string& hostPath) const {
  if (hostPath == kHere) return options_.workingDirectory;
  if (hostPath.empty() || hostPath.front() != '/')
    return Child(options_.workingDirectory, hostPath);
  return hostPath;
}

std::string PosixPlatform::Shown(std::string_view dosPath, const std::string& hostPath) const {
  return PathBesideHost(dosPath, AbsoluteHostPath(hostPath));
}

posix::Walked PosixPlatform::WalkHostPath(const std::string& hostPath, posix::WalkTo to,
                                          posix::WalkRules rules) const {
  return WalkPath(workingDirectoryFd_, options_.workingDirectory, hostPath, to, rules);
}

posix::Walked PosixPlatform::OpenDirectory(const std::string& hostPath, Place place,
                                           const std::string& what,
                                           const std::string& shown) const {
  Walked walk = WalkHostPath(hostPath, WalkTo::kDirectory, {.asRoot = ::geteuid() == 0});
  if (!walk.why.empty())
    Fail(kAccessDenied, place, what + " " + shown + ": " + walk.at + " " + walk.why);
  if (walk.error != 0) FailWithErrno(walk.error, place, what, shown, Missing::kDirectory);
  return walk;
}

PosixPlatform::Resolved PosixPlatform::Resolve(std::string_view dosPath) const {
  if (workingDirectoryFd_ < 0) FailWithoutWorkingDirectory(options_.workingDirectoryError);
  const auto parts = HostPathParts(dosPath, currentParts_);
  const int base = workingDirectoryFd_;
  const std::size_t here = currentParts_.size();
  Walk walk;
  if (StartsWithParts(parts, currentParts_, Case::kExact)) {
    walk = WalkParts(base, std::string(kHere), parts, here);
  } else {
    walk = WalkParts(base, "/", parts, 0);
    // Out of reach from the root (a parent that may not be searched, a path
    // longer than the host takes) but named as the working directory in
    // other letter case: from the working directory.
    if ((walk.error == EACCES || walk.error == ENAMETOOLONG) &&
        StartsWithParts(parts, currentParts_, Case::kIgnored)) {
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
                  Shown(dosPath, walk.path), Missing::kDirectory);
  }
  return {walk.path.empty() ? std::string(kHere) : walk.path, walk.exists};
}

}  // namespace arkivate
