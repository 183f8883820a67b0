// The POSIX host's turn-taking: runs in one directory hold, one after the
// other, a lock on a file of this program's own that only the running user
// may open, so that no other user can take the turn and stall every run.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "failure/failure.h"
#include "hosts/posix_common.h"
#include "hosts/posix_platform.h"
#include "platform/run_turn.h"

namespace arkivate {

using namespace posix;

namespace {

// Holds the lock; lets it go by removing the file first, so that a run's
// turn leaves nothing behind. A run that opened the file meanwhile finds
// it gone once it has the lock, and takes the turn anew (TakeLockFile).
class PosixRunLock : public RunLock {
 public:
  PosixRunLock(int base, std::string hostPath, int fd)
      : base_(base), hostPath_(std::move(hostPath)), fd_(fd) {}
  ~PosixRunLock() override {
    struct stat held, named;
    if (::fstat(fd_, &held) == 0 &&
        ::fstatat(base_, hostPath_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlinkat(base_, hostPath_.c_str(), 0);
    }
    ::close(fd_);  // closing lets the lock go
  }

 private:
  int base_;
  std::string hostPath_;
  int fd_;
};

// The user whose process holds a lock on the open file `fd`, by the
// kernel's list of locks; nothing where that list cannot tell.
std::optional<uid_t> LockHolder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return std::nullopt;
  std::optional<uid_t> holder;
  char line[256];
  while (!holder && std::fgets(line, sizeof line, locks)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:123456 0 EOF"; a waiter's
    // line has "->" after the number, and is not a holder.
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    std::uint64_t inode = 0;
    if (std::strstr(line, "->")) continue;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%" SCNu64, kind, mode, access, &pid,
                    &major, &minor, &inode) != 7) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") != 0 || inode != st.st_ino || major != ::major(st.st_dev) ||
        minor != ::minor(st.st_dev) || pid <= 0) {
      continue;
    }
    struct stat process;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (::stat(proc.c_str(), &process) == 0) holder = process.st_uid;
  }
  std::fclose(locks);
  return holder;
}

// The lock file open, or why none of this user's can be: another user's
// file, or a link, a FIFO or a directory that cannot be removed, under the
// name. `create`: made when missing (the run); else looked at only (the
// dry run), and `fd` is -1 when the name is free.
struct LockFile {
  int fd = -1;
  std::string whyAlone;
};

// Whether the lock file is made when nothing has its name (a run), or only
// looked at (the dry run).
enum class LockFileIs { kOnlyLookedAt, kMadeWhenMissing };

LockFile OpenLockFile(int base, const std::string& hostPath, const std::string& shown,
                      LockFileIs is) {
  const bool create = is == LockFileIs::kMadeWhenMissing;
  LockFile file;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::openat(base, hostPath.c_str(), flags, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      // This user's own. No other user may open it, so none can hold it.
      if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
      file.fd = fd;
      return file;
    }
    if (fd >= 0) ::close(fd);
    struct stat name {};
    if (::fstatat(base, hostPath.c_str(), &name, AT_SYMLINK_NOFOLLOW) != 0) {
      // Free, and it cannot be made here (a directory this user may not
      // write, a read-only file system): the run goes on alone, as where
      // the host cannot lock at all.
      if (errno == ENOENT) return file;
      FailWithErrno(errno, Place::kPosixLock, "cannot open", shown);
    }
    const std::string what = S_ISLNK(name.st_mode)    ? "a link"
                             : S_ISFIFO(name.st_mode) ? "a FIFO"
                             : S_ISDIR(name.st_mode)  ? "a directory"
                             : S_ISREG(name.st_mode)  ? "a file"
                                                      : "a special file";
    if (name.st_uid != ::geteuid()) {
      file.whyAlone = "left " + shown + " where it is: it is " + what + " of " +
                      UserText(name.st_uid) +
                      ", so this run takes no turn with other runs in this directory";
      return file;
    }
    // This user's own, but no lock file: a run never made it so. It goes,
    // and the turn is taken on a file made anew (the dry run says so).
    if (!create) return file;
    if (::unlinkat(base, hostPath.c_str(), S_ISDIR(name.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      file.whyAlone = "left " + shown + " where it is: it is " + what + " (" +
                      std::strerror(errno) +
                      "), so this run takes no turn with other runs in this directory";
      return file;
    }
  }
  return file;
}

// The failure of a lock that another user holds: such a run never ends
// by waiting, and the operator is told who it is at once.
[[noreturn]] void FailHeldByStranger(const std::string& shown, uid_t holder) {
  Fail(kAccessDenied, Place::kPosixLock,
       "cannot take this directory's turn: " + UserText(holder) + " holds a lock on " + shown +
           ", which only the user who runs arkivate should have open; this run stops");
}

}  // namespace

std::unique_ptr<RunLock> PosixPlatform::LockRun(std::string_view path) {
  const Resolved file = Resolve(path);
  const std::string shown = Shown(path, file.hostPath);
  const int base = workingDirectoryFd_;
  const auto giveUp = std::chrono::steady_clock::now() + kTurnPatience;
  for (;;) {
    const LockFile lock = OpenLockFile(base, file.hostPath, shown, LockFileIs::kMadeWhenMissing);
    if (lock.fd < 0) return std::make_unique<RunLock>(lock.whyAlone);
    bool holderLookedAt = false;
    while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        // Cannot lock here: the run goes on alone, leaving nothing behind.
        return std::make_unique<PosixRunLock>(base, file.hostPath, lock.fd);
      }
      if (!holderLookedAt) {
        holderLookedAt = true;
        if (const auto holder = LockHolder(lock.fd); holder && *holder != ::geteuid()) {
          ::close(lock.fd);
          FailHeldByStranger(shown, *holder);
        }
      }
      if (std::chrono::steady_clock::now() > giveUp) {
        ::close(lock.fd);
        Fail(kAccessDenied, Place::kPosixLock, TurnNeverCameText("directory", shown));
      }
      std::this_thread::sleep_for(kTurnPoll);
    }
    // The run before let the turn go by removing the file: the lock is on
    // a file that no later run finds, so the turn is taken on the name anew.
    struct stat held, named;
    if (::fstat(lock.fd, &held) == 0 &&
        ::fstatat(base, file.hostPath.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      return std::make_unique<PosixRunLock>(base, file.hostPath, lock.fd);
    }
    ::close(lock.fd);
  }
}

TurnLook PosixPlatform::LookAtTurn(std::string_view path) {
  const Resolved file = Resolve(path);
  const std::string shown = Shown(path, file.hostPath);
  const LockFile lock =
      OpenLockFile(workingDirectoryFd_, file.hostPath, shown, LockFileIs::kOnlyLookedAt);
  TurnLook look;
  look.whyAlone = lock.whyAlone;
  if (lock.fd < 0) return look;
  const DescriptorCloser closer{lock.fd};
  // Held shared for this moment only: a run that asks meanwhile tries again.
  while (::flock(lock.fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return look;
    if (const auto holder = LockHolder(lock.fd); holder && *holder != ::geteuid())
      FailHeldByStranger(shown, *holder);
    look.busy = true;
    return look;
  }
  return look;
}

}  // namespace arkivate
