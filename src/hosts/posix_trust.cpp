// The POSIX host's trust checks: which of the program's own files are this
// user's to act on, and where a run with every right must not act.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure/failure.h"
#include "hosts/posix_common.h"
#include "hosts/posix_platform.h"

namespace arkivate {

using namespace posix;

namespace {

// A file this program reads whole (the journal) is never larger.
constexpr std::size_t kSmallFileLimit = 1 << 20;

}  // namespace

OwnFile PosixPlatform::ReadOwnFile(std::string_view path) {
  OwnFile own;
  const Resolved file = Resolve(path);
  if (!file.exists) return own;
  const std::string shown = Shown(path, file.hostPath);
  // Opened in the directory a walk opened (root's rules as root), and every
  // check below made on the open file.
  const Walked walk =
      WalkHostPath(ParentOf(file.hostPath), WalkTo::kDirectory, {.asRoot = ::geteuid() == 0});
  if (walk.error == ENOENT) return own;
  own.kind = OwnFile::kNotOurs;
  if (!walk.why.empty() || walk.error != 0) {
    own.why = walk.why.empty() ? std::strerror(walk.error) : walk.at + " " + walk.why;
    return own;
  }
  const Opened opened =
      OpenRegular(walk.directory, NameOf(file.hostPath), O_RDONLY, LastLink::kRefused);
  if (opened.missing) {
    own.kind = OwnFile::kNone;
    return own;
  }
  if (opened.fd < 0) {
    own.why = opened.why;
    return own;
  }
  const DescriptorCloser closer{opened.fd};
  // Another user's file, or one that others could have changed, says
  // nothing this user's runs wrote: acting on it would let them decide what
  // is deleted.
  if (opened.status.st_uid != ::geteuid()) {
    own.why = "it belongs to " + UserText(opened.status.st_uid) + ", not to " +
              UserText(::geteuid()) + " who runs arkivate";
    return own;
  }
  if ((opened.status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    own.why = "group or others may write to it";
    return own;
  }
  if (static_cast<std::uint64_t>(opened.status.st_size) > kSmallFileLimit) {
    own.why = "it is larger than a file of this program can be";
    return own;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(opened.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno, Place::kPosixRead, "cannot read", shown);
    }
    if (got == 0) break;
    own.bytes.append(buffer, static_cast<std::size_t>(got));
    if (own.bytes.size() > kSmallFileLimit) {
      own.bytes.clear();
      own.why = "it is larger than a file of this program can be";
      return own;
    }
  }
  own.kind = OwnFile::kOurs;
  return own;
}

std::optional<std::string> PosixPlatform::WhyUnsafeDirectory(std::string_view directory) {
  if (::geteuid() != 0) return std::nullopt;
  Resolved dir;
  try {
    dir = Resolve(directory);
  } catch (const Failure&) {
    return std::nullopt;  // out of reach: the stage that uses it fails there, as it should
  }
  if (!dir.exists) return std::nullopt;  // a missing directory fails where it is used
  const std::string shown = Shown(directory, dir.hostPath);
  // Every directory on the way, as it is walked, and every link: one that
  // another user could change would let that user choose where root acts.
  const Walked walk = WalkHostPath(dir.hostPath, WalkTo::kDirectory, {.asRoot = true});
  if (!walk.why.empty()) {
    return "the way to " + shown + " goes through " + walk.at + ", which " + walk.why +
           ", who could make root read, write or delete any file through it; run arkivate as "
           "the station's user";
  }
  if (walk.error != 0) return std::nullopt;
  const struct stat& st = walk.status;
  if (st.st_uid != 0) {
    return shown + " belongs to " + UserText(st.st_uid) +
           ", who could make root read, write or delete any file through it; run arkivate as "
           "that user";
  }
  // A group that only root's group shares adds nobody (a umask of 002).
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0)) {
    return shown +
           " may be written by others or by a group other than root's, who could make root read, "
           "write or delete any file through it; run arkivate as the station's user, or take "
           "the write bits away";
  }
  return std::nullopt;
}

NameLook PosixPlatform::LookAtName(std::string_view path) {
  const Resolved file = Resolve(path);
  struct stat st;
  if (!file.exists ||
      ::fstatat(workingDirectoryFd_, file.hostPath.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (file.exists && errno != ENOENT)
      FailWithErrno(errno, Place::kPosixStat, "cannot examine", Shown(path, file.hostPath));
    return {};
  }
  NameLook look;
  // What another user made, in a directory with the sticky bit, this user
  // can neither remove nor replace; anywhere, it says nothing this user's
  // runs wrote.
  if (st.st_uid == ::geteuid()) {
    look.kind = NameLook::kThisUser;
  } else {
    look.kind = NameLook::kOtherUser;
    look.who = UserText(st.st_uid);
  }
  // The same stat tells the file: whose it is and what it is are one look.
  if (S_ISREG(st.st_mode) && ::faccessat(workingDirectoryFd_, file.hostPath.c_str(), R_OK,
                                         AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
    look.file = IdentityOf(st);
  return look;
}

std::string PosixPlatform::UnguessableText() {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno, Place::kPosixCreate, "cannot choose a name beside", "the log");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace arkivate
