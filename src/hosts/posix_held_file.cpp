#include "hosts/posix_held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "failure/failure.h"
#include "hosts/posix_common.h"

namespace arkivate::posix {
namespace {

// A writer that is just finishing a record gets this long to close the file.
constexpr int kLeaseAttempts = 20;
constexpr auto kLeaseWait = std::chrono::milliseconds(25);
// Time for an open that waited on the lease to go through once it is let go.
constexpr auto kWaiterPassage = std::chrono::milliseconds(1);
// Rounds of letting waiters through before a stream of them counts as a
// program that keeps the file open.
constexpr int kWaiterRounds = 50;
// Without leases nobody can tell who has the file open: a writer that
// opened it just before it moved gets this long to finish its record.
constexpr auto kGraceWithoutLease = std::chrono::milliseconds(50);

enum class Lease { kHeld, kBusy, kUnsupported, kFailed };

// A descriptor closed unless it is handed on.
struct DescriptorOwner {
  mutable int fd;
  ~DescriptorOwner() {
    if (fd >= 0) ::close(fd);
  }
  int Release() const {
    const int handed = fd;
    fd = -1;
    return handed;
  }
};

// What F_SETLEASE answers where leases cannot be had at all: a file system
// without them, or a file this user does not own and no CAP_LEASE.
bool NoLeasesHere(int error) {
  return error == EINVAL || error == EACCES || error == EPERM || error == ENOSYS ||
         error == ENOTSUP || error == EOPNOTSUPP || error == ENOLCK;
}

// Sets `error` for kUnsupported and kFailed.
Lease TakeLease(int fd, int& error) {
  for (int attempt = 0; attempt < kLeaseAttempts; ++attempt) {
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return Lease::kHeld;
    if (errno != EAGAIN && errno != EBUSY) {
      error = errno;
      return NoLeasesHere(error) ? Lease::kUnsupported : Lease::kFailed;
    }
    std::this_thread::sleep_for(kLeaseWait);
  }
  return Lease::kBusy;
}

class PosixHeldFile : public HeldFile {
 public:
  PosixHeldFile(int base, int fd, bool alone, std::string hostPath, std::string shown,
                std::function<std::string(std::string_view)> resolve)
      : base_(base),
        fd_(fd),
        alone_(alone),
        hostPath_(std::move(hostPath)),
        shown_(std::move(shown)),
        resolve_(std::move(resolve)) {}

  ~PosixHeldFile() override {
    if (alone_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    ::close(base_);
  }

  bool Alone() override { return alone_; }

  FileIdentity Identity() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) FailWithErrno(errno, Place::kPosixStat, "cannot examine", shown_);
    return IdentityOf(st);
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FailWithErrno(errno, Place::kPosixRead, "cannot read", shown_);
    }
  }

  bool MoveTo(std::string_view dosPath) override {
    const std::string to = resolve_(dosPath);
    const std::string shownTo = std::string(dosPath);
    // The name may have been given to another file since the file was held
    // (a writer that saves through a rename): that one is the live log.
    // Looked at first so that, as a rule, the live log never loses its name
    // even for the moment of a move back; the check after the move decides.
    if (!UnderName(hostPath_)) return false;
    if (::renameat2(base_, hostPath_.c_str(), base_, to.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        FailWithErrno(errno, Place::kPosixMove, "cannot move " + shown_ + " to", shownTo);
      // No exclusive rename here (FAT through FUSE): the name is looked at
      // first; runs take turns, so only a stranger could race for it.
      struct stat st;
      if (::fstatat(base_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        FailWithErrno(EEXIST, Place::kPosixMove, "cannot move " + shown_ + " to", shownTo);
      if (::renameat(base_, hostPath_.c_str(), base_, to.c_str()) != 0)
        FailWithErrno(errno, Place::kPosixMove, "cannot move " + shown_ + " to", shownTo);
    }
    // A rename takes a name, not a file: one put under the log's name
    // between the look above and the move went instead. It goes back,
    // never over a file, and the held file stays where it is.
    if (!UnderName(to)) {
      if (::renameat2(base_, to.c_str(), base_, hostPath_.c_str(), RENAME_NOREPLACE) != 0 &&
          (errno != EINVAL || ::renameat(base_, to.c_str(), base_, hostPath_.c_str()) != 0)) {
        const int error = errno;
        Fail(CodeForErrno(error), Place::kPosixMove,
             "cannot move " + shownTo + " back to " + shown_ + ": " + std::strerror(error) +
                 "; it was put under the log's name just before the log was moved aside, and "
                 "holds records no archive has: give it back its name by hand");
      }
      SyncDirectory();
      return false;
    }
    hostPath_ = to;
    shown_ = shownTo;
    SyncDirectory();
    return true;
  }

  void Remove() override {
    if (!UnderName(hostPath_)) {
      Fail(kAccessDenied, Place::kPosixDelete,
           "cannot delete " + shown_ + ": another file has its name now, and is left where it is");
    }
    if (::unlinkat(base_, hostPath_.c_str(), 0) != 0)
      FailWithErrno(errno, Place::kPosixDelete, "cannot delete", shown_);
    SyncDirectory();
  }

  bool LetWaitersThrough() override {
    if (!alone_) {
      std::this_thread::sleep_for(kGraceWithoutLease);
      return true;
    }
    for (int round = 0; round < kWaiterRounds; ++round) {
      // Nobody waiting: the lease stands unbroken.
      if (::fcntl(fd_, F_GETLEASE) == F_WRLCK && round > 0) return true;
      ::fcntl(fd_, F_SETLEASE, F_UNLCK);
      std::this_thread::sleep_for(kWaiterPassage);
      int error = 0;
      const Lease lease = TakeLease(fd_, error);
      if (lease != Lease::kHeld) {
        // Held a moment ago: any answer but "busy" is the host failing.
        if (lease != Lease::kBusy) hostError_ = error;
        alone_ = false;
        return false;
      }
    }
    return false;
  }

  void RaiseHostError() override {
    if (hostError_ != 0) FailWithErrno(hostError_, Place::kPosixLease, "cannot hold", shown_);
  }

 private:
  void SyncDirectory() { SyncDirectoryOf(base_, hostPath_, shown_); }

  // True when `hostPath` names the held file itself (not a link to it);
  // false when it names another file or none. A host that cannot tell
  // fails: a name taken for another's must be one.
  bool UnderName(const std::string& hostPath) const {
    struct stat held, named;
    if (::fstat(fd_, &held) != 0) FailWithErrno(errno, Place::kPosixStat, "cannot examine", shown_);
    if (::fstatat(base_, hostPath.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return false;
      FailWithErrno(errno, Place::kPosixStat, "cannot examine", shown_);
    }
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }

  int base_;
  int fd_;
  bool alone_;
  std::string hostPath_;
  std::string shown_;
  std::function<std::string(std::string_view)> resolve_;
  int hostError_ = 0;  // why the lease could not be taken again
};

}  // namespace

std::unique_ptr<HeldFile> HoldPosixFile(int directory, const std::string& name,
                                        const std::string& shown,
                                        std::function<std::string(std::string_view)> resolve) {
  const DescriptorOwner owned{directory};
  const int base = directory;
  const std::string& hostPath = name;
  // Held by its own name, never through a link: what is moved aside and
  // removed must be the file in this directory.
  const Opened opened = OpenRegular(base, hostPath, O_RDONLY, LastLink::kRefused);
  if (opened.fd < 0 && opened.error != 0)
    FailWithErrno(opened.error, Place::kPosixOpen, "cannot open", shown);
  if (opened.fd < 0)
    Fail(kAccessDenied, Place::kPosixNotRegular, "cannot open " + shown + ": " + opened.why);
  const int fd = opened.fd;
  int error = 0;
  switch (TakeLease(fd, error)) {
    case Lease::kHeld:
      return std::make_unique<PosixHeldFile>(owned.Release(), fd, true, hostPath, shown,
                                             std::move(resolve));
    case Lease::kUnsupported:
      return std::make_unique<PosixHeldFile>(owned.Release(), fd, false, hostPath, shown,
                                             std::move(resolve));
    case Lease::kFailed:
      ::close(fd);
      FailWithErrno(error, Place::kPosixLease, "cannot hold", shown);
    case Lease::kBusy:
      break;
  }
  ::close(fd);
  return nullptr;
}

}  // namespace arkivate::posix
