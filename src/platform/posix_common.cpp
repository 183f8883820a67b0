/*
 * Turns failed POSIX calls into the program's failures and builds the write and sync helpers on
 * that. A helper hands errno to FailWithErrno, which picks the code through CodeForErrno and fails
 * with the caller's place number. No state is kept between calls.
 */
#include "platform/posix_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/failure.h"

namespace arkivate::posix {

// The flag matters for ENOENT alone; an unlisted error such as EIO becomes kDeviceError.
int CodeForErrno(int error, bool missingIsDirectory) {
  switch (error) {
    case ENOENT:
      return missingIsDirectory ? kPathNotFound : kFileNotFound;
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

void FailWithErrno(int error, int place, const std::string& what, std::string_view dosPath,
                   bool missingIsDirectory) {
  Fail(CodeForErrno(error, missingIsDirectory), place,
       what + " " + std::string(dosPath) + ": " + std::strerror(error));
}

DescriptorCloser::~DescriptorCloser() { ::close(fd); }

void WriteAll(int fd, std::string_view bytes, int place, std::string_view dosPath) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted call wrote nothing, so the same bytes go again.
      if (errno == EINTR) continue;
      FailWithErrno(errno, place, "cannot write", dosPath);
    }
    // Without this, a call that makes no progress would loop forever.
    if (written == 0) FailWithErrno(ENOSPC, place, "cannot write", dosPath);
    // After a short write of 4 out of 10 bytes, the next round sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  // Widened before multiplying, so a 32-bit time_t cannot overflow: 5 s and 7 ns give 5000000007.
  id.modifiedNanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

std::string ParentOf(const std::string& hostPath) {
  const auto cut = hostPath.rfind('/');
  if (cut == std::string::npos) return ".";
  // For "/a" the cut is 0 and substr would give an empty path; "a/b" gives "a".
  return cut == 0 ? "/" : hostPath.substr(0, cut);
}

void SyncDirectoryOf(int base, const std::string& hostPath, std::string_view shown) {
  const int fd = ::openat(base, ParentOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Also closes when the sync fails, after errno has been passed on.
  const DescriptorCloser closer{fd};
  // Some file systems cannot sync a directory at all (EINVAL): nothing to do.
  if (::fsync(fd) != 0 && errno != EINVAL) FailWithErrno(errno, kPlaceSync, "cannot write", shown);
}

}  // namespace arkivate::posix
