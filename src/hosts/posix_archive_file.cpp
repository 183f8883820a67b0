#include "hosts/posix_archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "failure/failure.h"
#include "hosts/posix_common.h"
#include "hosts/posix_writeback.h"

namespace arkivate::posix {
namespace {

// Errors that say the file system lacks a call, not that the call failed.
bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM || error == EMLINK;
}

// Something that is not a file, or a link to nothing, in the archive's place
// is a failure; a file (or a link to one) is an archive made beside this run.
void FailUnlessAFileHoldsTheName(int directoryFd, const std::string& name, const std::string& shown,
                                 Place place) {
  struct stat st;
  if (::fstatat(directoryFd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) return;
  Fail(kAccessDenied, place,
       "cannot create " + shown + ": something that is not a file has its name");
}

class PosixArchiveFile : public OutputFile {
 public:
  PosixArchiveFile(int directoryFd, bool canSyncDirectory, int fd, bool temporary,
                   std::string finalName, std::string shown)
      : directoryFd_(directoryFd),
        canSyncDirectory_(canSyncDirectory),
        fd_(fd),
        temporary_(temporary),
        finalName_(std::move(finalName)),
        shown_(std::move(shown)) {}

  ~PosixArchiveFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (temporary_) ::unlinkat(directoryFd_, kTemporary, 0);
    ::close(directoryFd_);
  }

  void Write(std::string_view bytes) override {
    WriteAll(fd_, bytes, Place::kPosixWrite, shown_);
    writeback_.Wrote(fd_, bytes.size());
  }

  std::optional<FileIdentity> Identity() override {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return IdentityOf(st);
  }

  FinishResult Finish() override {
    if (::fsync(fd_) != 0) FailWithErrno(errno, Place::kPosixSync, "cannot write", shown_);
    const bool named = temporary_ ? MoveToFinalName() : LinkUnnamed();
    ::close(fd_);
    fd_ = -1;
    if (!named) {
      FailUnlessAFileHoldsTheName(directoryFd_, finalName_, shown_, Place::kPosixCommit);
      return FinishResult::kNameTaken;
    }
    // The name is now the archive's; only the directory entry's durability
    // remains, and a failure there must not remove the archive.
    if (canSyncDirectory_ && ::fsync(directoryFd_) != 0)
      FailWithErrno(errno, Place::kPosixSync, "cannot write", shown_);
    return FinishResult::kDone;
  }

 private:
  static constexpr const char* kTemporary = kTemporaryFileName.data();

  // Gives the unnamed file its name; false when the name is taken. A link
  // never replaces an existing entry.
  bool LinkUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), directoryFd_, finalName_.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      return true;
    }
    if (errno == EEXIST) return false;
    FailWithErrno(errno, Place::kPosixCommit, "cannot create", shown_);
  }

  // Moves the temporary file to its name; false when another file has the
  // name. Each file system gets the strongest move it has: an exclusive
  // rename, else a hard link (which never replaces), else, where neither
  // exists (FAT and NTFS through FUSE), a rename after looking that the
  // name is free, which a run beside this one could race.
  bool MoveToFinalName() {
    if (::renameat2(directoryFd_, kTemporary, directoryFd_, finalName_.c_str(), RENAME_NOREPLACE) ==
        0) {
      temporary_ = false;
      return true;
    }
    if (errno == EEXIST) return false;
    if (!Unsupported(errno)) FailWithErrno(errno, Place::kPosixCommit, "cannot create", shown_);
    if (::linkat(directoryFd_, kTemporary, directoryFd_, finalName_.c_str(), 0) == 0) {
      // Named; the temporary name must go now, or a second name of the
      // archive would stay behind.
      if (::unlinkat(directoryFd_, kTemporary, 0) != 0)
        FailWithErrno(errno, Place::kPosixCommit, "cannot create", shown_);
      temporary_ = false;
      return true;
    }
    if (errno == EEXIST) return false;
    if (!Unsupported(errno)) FailWithErrno(errno, Place::kPosixCommit, "cannot create", shown_);
    struct stat st;
    if (::fstatat(directoryFd_, finalName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (errno != ENOENT) FailWithErrno(errno, Place::kPosixCommit, "cannot create", shown_);
    if (::renameat(directoryFd_, kTemporary, directoryFd_, finalName_.c_str()) != 0)
      FailWithErrno(errno, Place::kPosixCommit, "cannot create", shown_);
    temporary_ = false;
    return true;
  }

  int directoryFd_;
  bool canSyncDirectory_;
  int fd_;
  WritebackPacer writeback_;
  bool temporary_;  // the file still has the temporary name
  std::string finalName_;
  std::string shown_;
};

}  // namespace

std::unique_ptr<OutputFile> CreateArchiveFile(int base, const std::string& directory,
                                              const std::string& name, const std::string& shown,
                                              bool unnamed) {
  // Read access where the directory allows it, for syncing its entries; a
  // directory that may be written but not read is used all the same.
  bool canSync = true;
  int directoryFd = ::openat(base, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0 && errno == EACCES) {
    canSync = false;
    directoryFd = ::openat(base, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (directoryFd < 0)
    FailWithErrno(errno, Place::kPosixCreate, "cannot create", shown, Missing::kDirectory);

  struct stat st;
  if (::fstatat(directoryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    try {
      FailUnlessAFileHoldsTheName(directoryFd, name, shown, Place::kPosixCreate);
    } catch (...) {
      ::close(directoryFd);
      throw;
    }
  }
  static const bool procFds = ::access("/proc/self/fd", F_OK) == 0;
  if (procFds && unnamed) {
    const int fd = ::openat(directoryFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return std::make_unique<PosixArchiveFile>(directoryFd, canSync, fd, false, name, shown);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int error = errno;
      ::close(directoryFd);
      FailWithErrno(error, Place::kPosixCreate, "cannot create", shown);
    }
  }
  // A temporary left by a killed run is of no use to anyone: it goes.
  const char* temporary = kTemporaryFileName.data();
  int fd = ::openat(directoryFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST && ::unlinkat(directoryFd, temporary, 0) == 0) {
    fd = ::openat(directoryFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    const int error = errno;
    ::close(directoryFd);
    FailWithErrno(error, Place::kPosixCreate, "cannot create", shown);
  }
  return std::make_unique<PosixArchiveFile>(directoryFd, canSync, fd, true, name, shown);
}

}  // namespace arkivate::posix
