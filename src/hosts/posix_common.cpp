/*
 * Wraps the POSIX calls for opening, writing, listing and syncing so that callers get either a
 * finished result or a failure in the program's own codes. Errors take two routes: writes and
 * directory syncs raise through FailWithErrno, which picks the code with CodeForErrno, while
 * OpenRegular returns its refusal in an Opened for the caller to judge. Host paths are resolved
 * against a base descriptor, and the path helpers split and join them purely as text.
 */
#include "hosts/posix_common.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure/failure.h"
#include "hosts/dos_path.h"

namespace arkivate::posix {

// `missing` matters for ENOENT alone; an error not listed here becomes kDeviceError.
FailureCode CodeForErrno(int error, Missing missing) {
  switch (error) {
    case ENOENT:
      return missing == Missing::kDirectory ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case ENAMETOOLONG:
      return kBadFileName;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    default:
      return kDeviceError;
  }
}

void FailWithErrno(int error, Place place, const std::string& what, std::string_view dosPath,
                   Missing missing) {
  Fail(CodeForErrno(error, missing), place,
       what + " " + std::string(dosPath) + ": " + std::strerror(error));
}

// Closes without testing the number, so build one only after the open has succeeded, as
// SyncDirectoryOf does.
DescriptorCloser::~DescriptorCloser() { ::close(fd); }

void WriteAll(int fd, std::string_view bytes, Place place, std::string_view dosPath) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      FailWithErrno(errno, place, "cannot write", dosPath);
    }
    // Without this a write that accepts nothing would repeat forever; it is reported as a full
    // disk.
    if (written == 0) FailWithErrno(ENOSPC, place, "cannot write", dosPath);
    // A write may be partial: if 4 of 10 bytes went out, the next round offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string UserText(uid_t uid) {
  std::string text = "user " + std::to_string(uid);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The strings of `entry` point into this buffer, so the name is copied into `text` before
  // returning. A record too large for it makes the lookup fail, and the number stands alone.
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
      *found->pw_name) {
    text += std::string(" (") + found->pw_name + ")";
  }
  return text;
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds are widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
  id.modifiedNanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

Opened OpenRegular(int base, const std::string& hostPath, int flags, LastLink lastLink) {
  const bool follow = lastLink == LastLink::kFollowed;
  Opened opened;
  const auto refuse = [&](std::string why) {
    opened.why = std::move(why);
    return opened;
  };
  struct stat before {};
  if (follow && ::fstatat(base, hostPath.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(before.st_mode)) {
    // In a directory that others may write, a link is followed only when
    // this user or the directory's owner made it: another user's link must
    // not carry a file only this user may read into an archive.
    struct stat directory {};
    if (::fstatat(base, ParentOf(hostPath).c_str(), &directory, 0) == 0 &&
        LaidByAnotherUser(before, directory)) {
      return refuse("it is a link that " + UserText(before.st_uid) +
                    " made in a directory others may write, which is not followed");
    }
  }
  if (!follow) {
    // Looked at first, so that a device under the name is never opened.
    if (::fstatat(base, hostPath.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      opened.error = errno;
      opened.missing = errno == ENOENT;
      return refuse(std::strerror(opened.error));
    }
    if (S_ISLNK(before.st_mode)) return refuse("it is a link, which is never followed");
    if (!S_ISREG(before.st_mode)) return refuse("not a regular file");
  }
  // O_NONBLOCK keeps a FIFO from stalling the open and is cleared again once the file is accepted.
  // O_NOFOLLOW catches a link put under the name after the look above.
  const int fd =
      ::openat(base, hostPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    opened.error = errno;
    opened.missing = errno == ENOENT;
    if (errno == ELOOP && !follow) return refuse("it is a link, which is never followed");
    if (errno == ENXIO) return refuse("not a regular file");  // a FIFO nobody reads
    return refuse(std::strerror(opened.error));
  }
  // The descriptor itself is examined, since the name may have changed hands between look and
  // open: a different device or inode means another file was opened.
  if (::fstat(fd, &opened.status) != 0 || !S_ISREG(opened.status.st_mode) ||
      (!follow &&
       (opened.status.st_dev != before.st_dev || opened.status.st_ino != before.st_ino))) {
    ::close(fd);
    return refuse("not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Set only here, so every refusal leaves `fd` at -1.
  opened.fd = fd;
  return opened;
}

// "a" in "." gives "a", in "/" gives "/a", and in "logs" gives "logs/a".
std::string Child(std::string_view directory, std::string_view name) {
  if (directory == kHere) return std::string(name);
  if (directory == "/") return "/" + std::string(name);
  return std::string(directory) + "/" + std::string(name);
}

// A path ending in a slash gives an empty name.
std::string NameOf(const std::string& hostPath) {
  const auto cut = hostPath.rfind('/');
  return cut == std::string::npos ? hostPath : hostPath.substr(cut + 1);
}

std::optional<std::string> FindIgnoringCase(int base, const std::string& directory,
                                            std::string_view name) {
  const int fd = ::openat(base, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // On success the stream owns `fd`, and ForEachEntry closes both; only a failed fdopendir leaves
  // it to be closed here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return std::nullopt;
  }
  std::optional<std::string> best;
  ForEachEntry(dir, directory, [&](std::string_view candidate) {
    // Keeping the smallest makes the answer independent of listing order: of "log.txt" and
    // "LOG.TXT" the latter wins, as capitals sort first.
    if (EqualIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  });
  return best;
}

// "a/b" gives "a", and "/a" gives "/" because cutting at position 0 would leave nothing.
std::string ParentOf(const std::string& hostPath) {
  const auto cut = hostPath.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : hostPath.substr(0, cut);
}

void SyncDirectoryOf(int base, const std::string& hostPath, std::string_view shown) {
  const int fd = ::openat(base, ParentOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const DescriptorCloser closer{fd};
  // Some file systems cannot sync a directory at all (EINVAL): nothing to do.
  if (::fsync(fd) != 0 && errno != EINVAL)
    FailWithErrno(errno, Place::kPosixSync, "cannot write", shown);
}

}  // namespace arkivate::posix
