/*
 * Turns host errors into the program's failures and supplies whole writes, a closing guard and
 * file identities. WriteAll reports through FailWithErrno, which takes its code from CodeForErrno
 * and its wording from the host; the place is a plain number handed through unchanged.
 */
#include "platform/posix_errors.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/failure.h"

namespace arkivate::posix {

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
  // A full disk reads, for example, "cannot write C:\X.LOG: No space left on device".
  Fail(CodeForErrno(error, missingIsDirectory), place,
       what + " " + std::string(dosPath) + ": " + std::strerror(error));
}

DescriptorCloser::~DescriptorCloser() { ::close(fd); }

void WriteAll(int fd, std::string_view bytes, int place, std::string_view dosPath) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      FailWithErrno(errno, place, "cannot write", dosPath);
    }
    if (written == 0) FailWithErrno(ENOSPC, place, "cannot write", dosPath);
    // A short write leaves the rest in `bytes`: 3 of 10 accepted means the next call offers 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modifiedNanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace arkivate::posix
