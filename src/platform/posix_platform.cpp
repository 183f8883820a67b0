#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_platform.h"
#include "platform/posix_errors.h"
#include "platform/posix_input_file.h"
#include "text/directory.h"
#include "text/failure.h"

namespace arkivate {
namespace {

using namespace posix;

std::string Child(const std::string& directory, std::string_view name) {
  return directory == "/" ? "/" + std::string(name) : directory + "/" + std::string(name);
}

// The entry of `directory` equal to `name` without regard to ASCII case; the
// first in byte order when several are.
std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name,
                                            std::string_view dosPath) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) FailWithErrno(errno, kPlaceResolve, "cannot open", dosPath, true);
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (EqualIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  ::closedir(dir);
  return best;
}

// An archive: written to a file that has no name yet (O_TMPFILE) where the
// file system allows it, else under a hidden temporary name in its
// directory; made durable, then given its name only if that name is still
// free. An unnamed file leaves nothing behind even when the run is killed.
class PosixArchiveFile : public OutputFile {
 public:
  PosixArchiveFile(int directoryFd, int fd, std::string temporaryName, std::string finalName,
                   std::string dosPath)
      : directoryFd_(directoryFd),
        fd_(fd),
        temporaryName_(std::move(temporaryName)),
        finalName_(std::move(finalName)),
        dosPath_(std::move(dosPath)) {}

  ~PosixArchiveFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!temporaryName_.empty()) ::unlinkat(directoryFd_, temporaryName_.c_str(), 0);
    ::close(directoryFd_);
  }

  void Write(std::string_view bytes) override { WriteAll(fd_, bytes, kPlaceWrite, dosPath_); }

  FinishResult Finish() override {
    if (::fsync(fd_) != 0) FailWithErrno(errno, kPlaceSync, "cannot write", dosPath_);
    const bool named = temporaryName_.empty() ? LinkUnnamed() : MoveToFinalName();
    const int fd = fd_;
    fd_ = -1;
    if (!named) {
      ::close(fd);
      // Taken by a file: an archive made beside this run. Anything else in
      // the archive's place is a failure.
      struct stat st;
      if (::fstatat(directoryFd_, finalName_.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
        Fail(kAccessDenied, kPlaceCommit,
             "cannot create " + dosPath_ + ": something that is not a file has its name");
      }
      return FinishResult::kNameTaken;
    }
    // The name is now the archive's; only the directory entry's durability
    // remains, and a failure there must not remove the archive.
    temporaryName_.clear();
    ::close(fd);
    if (::fsync(directoryFd_) != 0) FailWithErrno(errno, kPlaceSync, "cannot write", dosPath_);
    return FinishResult::kDone;
  }

 private:
  // Gives the unnamed file its name; false when the name is taken. A link
  // never replaces an existing entry.
  bool LinkUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), directoryFd_, finalName_.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      return true;
    }
    if (errno == EEXIST) return false;
    FailWithErrno(errno, kPlaceCommit, "cannot create", dosPath_);
  }

  // Renames the temporary file; false when another file took the name first
  // (the temporary then goes).
  bool MoveToFinalName() {
    if (::renameat2(directoryFd_, temporaryName_.c_str(), directoryFd_, finalName_.c_str(),
                    RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      FailWithErrno(errno, kPlaceCommit, "cannot create", dosPath_);
    }
    // File systems without an exclusive rename: a hard link never replaces.
    if (::linkat(directoryFd_, temporaryName_.c_str(), directoryFd_, finalName_.c_str(), 0) != 0) {
      if (errno == EEXIST) return false;
      FailWithErrno(errno, kPlaceCommit, "cannot create", dosPath_);
    }
    ::unlinkat(directoryFd_, temporaryName_.c_str(), 0);
    return true;
  }

  int directoryFd_;
  int fd_;
  std::string temporaryName_;  // empty for an unnamed file, and once committed
  std::string finalName_;
  std::string dosPath_;
};

}  // namespace

HostOptions ProcessHostOptions(int argc, char** argv) {
  HostOptions options;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char today[40];
  std::snprintf(today, sizeof today, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  options.today = today;

  std::vector<char> directory(4096);
  while (!::getcwd(directory.data(), directory.size())) {
    if (errno != ERANGE) {
      directory.assign(2, '\0');
      directory[0] = '/';
      break;
    }
    directory.resize(directory.size() * 2);
  }
  options.workingDirectory = directory.data();

  for (int i = 1; i < argc; ++i) {
    if (i > 1) options.commandTail += ' ';
    options.commandTail += argv[i];
  }
  options.writeOut = [](std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  };
  options.writeErr = [](std::string_view line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  return options;
}

std::unique_ptr<Platform> MakeHostPlatform(int argc, char** argv) {
  return std::make_unique<PosixPlatform>(ProcessHostOptions(argc, argv));
}

PosixPlatform::PosixPlatform(HostOptions options)
    : options_(std::move(options)), currentParts_(SplitHostPath(options_.workingDirectory)) {}

std::string PosixPlatform::CurrentDirectoryText() {
  return DosDirectoryText(options_.workingDirectory);
}

PosixPlatform::Resolved PosixPlatform::Resolve(std::string_view dosPath) const {
  const auto parts = HostPathParts(dosPath, currentParts_);
  Resolved resolved;
  resolved.hostPath = JoinHostPath(parts);
  struct stat st;
  if (::lstat(resolved.hostPath.c_str(), &st) == 0) {
    resolved.exists = true;
    return resolved;
  }
  // Some part differs in letter case (or is missing): walk from the root.
  std::string current = "/";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string next = Child(current, parts[i]);
    if (::lstat(next.c_str(), &st) != 0) {
      const auto match = FindIgnoringCase(current, parts[i], dosPath);
      if (!match) {
        if (!last)
          FailWithErrno(ENOENT, kPlaceResolve, "cannot find the directory of", dosPath, true);
        resolved.hostPath = next;
        resolved.exists = false;
        return resolved;
      }
      next = Child(current, *match);
    }
    current = next;
  }
  resolved.hostPath = current;
  resolved.exists = true;
  return resolved;
}

std::unique_ptr<InputFile> PosixPlatform::OpenForReading(std::string_view path) {
  const Resolved file = Resolve(path);
  if (!file.exists) FailWithErrno(ENOENT, kPlaceOpen, "cannot open", path);
  // Non-blocking, so that a FIFO in the log's place cannot hang the run; it
  // is refused below like any other file that is not a regular one.
  const int fd = ::open(file.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) FailWithErrno(errno, kPlaceOpen, "cannot open", path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(kAccessDenied, kPlaceNotRegular,
         "cannot open " + std::string(path) + ": not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return MakeInputFile(fd, std::string(path));
}

std::unique_ptr<OutputFile> PosixPlatform::CreateArchive(std::string_view path) {
  const auto [dosDirectory, name] = SplitLastPart(path);
  const Resolved directory = Resolve(dosDirectory);
  if (!directory.exists) FailWithErrno(ENOENT, kPlaceCreate, "cannot create", path, true);
  const int directoryFd = ::open(directory.hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) FailWithErrno(errno, kPlaceCreate, "cannot create", path, true);

  // An entry that differs only in letter case holds the name already.
  const auto existing = FindIgnoringCase(directory.hostPath, name, path);
  const std::string finalName = existing ? *existing : std::string(name);
  struct stat st;
  if (existing && ::fstatat(directoryFd, finalName.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
    ::close(directoryFd);
    Fail(kAccessDenied, kPlaceCreate,
         "cannot create " + std::string(path) + ": something that is not a file has its name");
  }
  static const bool procFds = ::access("/proc/self/fd", F_OK) == 0;
  if (procFds && options_.unnamedArchives) {
    const int fd = ::openat(directoryFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return std::make_unique<PosixArchiveFile>(directoryFd, fd, std::string(), finalName,
                                                std::string(path));
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int error = errno;
      ::close(directoryFd);
      FailWithErrno(error, kPlaceCreate, "cannot create", path);
    }
  }
  for (int attempt = 0;; ++attempt) {
    const std::string temporaryName = "." + finalName + ".arkivate-" + std::to_string(::getpid()) +
                                      "-" + std::to_string(attempt) + ".tmp";
    const int fd =
        ::openat(directoryFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return std::make_unique<PosixArchiveFile>(directoryFd, fd, temporaryName, finalName,
                                                std::string(path));
    }
    if (errno != EEXIST || attempt == 100) {
      const int error = errno;
      ::close(directoryFd);
      FailWithErrno(error, kPlaceCreate, "cannot create", path);
    }
  }
}

std::vector<std::string> PosixPlatform::MatchingNames(std::string_view pattern) {
  auto [dosDirectory, namePattern] = SplitLastPart(pattern);
  const Resolved directory = Resolve(dosDirectory);
  if (!directory.exists) FailWithErrno(ENOENT, kPlaceList, "cannot search", pattern, true);
  struct stat st;
  if (namePattern.empty()) namePattern = "*.*";

  std::vector<std::string> names;
  if (!HasWildcard(namePattern)) {
    // The usual case, one exact name: no need to read the whole directory.
    const std::string exact = Child(directory.hostPath, namePattern);
    if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode) && namePattern.front() != '.') {
      names.push_back(AsciiUpperCase(namePattern));
      return names;
    }
  }
  DIR* dir = ::opendir(directory.hostPath.c_str());
  if (!dir) FailWithErrno(errno, kPlaceList, "cannot search", pattern, true);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.front() == '.') continue;
    const bool matches = HasWildcard(namePattern) ? MatchesDosPattern(name, namePattern)
                                                  : EqualIgnoringAsciiCase(name, namePattern);
    if (!matches) continue;
    const std::string full = Child(directory.hostPath, name);
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(AsciiUpperCase(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void PosixPlatform::DeleteFile(std::string_view path) {
  const Resolved file = Resolve(path);
  if (!file.exists) FailWithErrno(ENOENT, kPlaceDelete, "cannot delete", path);
  if (::unlink(file.hostPath.c_str()) != 0)
    FailWithErrno(errno, kPlaceDelete, "cannot delete", path);
}

DeleteResult PosixPlatform::DeleteIfUnchanged(std::string_view path, const FileIdentity& expected) {
  const Resolved file = Resolve(path);
  if (!file.exists) return DeleteResult::kChanged;
  const auto cut = file.hostPath.rfind('/');
  const std::string directory = cut == 0 ? "/" : file.hostPath.substr(0, cut);
  const std::string name = file.hostPath.substr(cut + 1);
  const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) FailWithErrno(errno, kPlaceDelete, "cannot delete", path);
  const DescriptorCloser closeDirectory{directoryFd};

  // Move the log aside first: a writer that opens it by name from now on
  // starts a new log, so nothing it appends can be lost with this one.
  const std::string aside = "." + name + ".arkivate-" + std::to_string(::getpid()) + ".old";
  if (::renameat2(directoryFd, name.c_str(), directoryFd, aside.c_str(), RENAME_NOREPLACE) != 0) {
    FailWithErrno(errno, kPlaceDelete, "cannot delete", path);
  }
  auto putBack = [&] {
    return ::renameat2(directoryFd, aside.c_str(), directoryFd, name.c_str(), RENAME_NOREPLACE) ==
           0;
  };
  const int from = ::openat(directoryFd, aside.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    const int error = errno;
    putBack();
    FailWithErrno(error, kPlaceDelete, "cannot delete", path);
  }
  const DescriptorCloser closeFrom{from};

  // A writer that opened the log before it was moved may still write to
  // it. A write lease is granted only while no other descriptor is open on
  // the file, and while it is held nobody opens it unnoticed; a writer that
  // is just finishing a record gets a moment to close. File systems without
  // leases fall back on the checks below.
  ::signal(SIGIO, SIG_IGN);  // a broken lease must not end the run
  const auto takeLease = [&] {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (::fcntl(from, F_SETLEASE, F_WRLCK) == 0) return true;
      if (errno != EAGAIN && errno != EBUSY) return true;
      ::usleep(25 * 1000);
    }
    return false;
  };
  const bool alone = takeLease();

  // Copies what the log holds from `offset` on to the end of the log under
  // its name (a new one, if need be); returns where the copy ended. Each
  // write ends at a line end, so that a writer appending at the same time
  // can put its records between ours but never inside one.
  const auto appendFrom = [&](std::uint64_t offset) {
    const int to =
        ::openat(directoryFd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    bool copied = to >= 0 && ::lseek(from, static_cast<off_t>(offset), SEEK_SET) >= 0;
    std::vector<char> buffer(64 * 1024);
    std::size_t held = 0;
    const auto put = [&](std::size_t n) {
      try {
        WriteAll(to, std::string_view(buffer.data(), n), kPlaceDelete, path);
      } catch (const Failure&) {
        copied = false;
      }
      std::memmove(buffer.data(), buffer.data() + n, held - n);
      held -= n;
    };
    while (copied) {
      if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than it
      const ssize_t got = ::read(from, buffer.data() + held, buffer.size() - held);
      if (got < 0) {
        copied = errno == EINTR;
        continue;
      }
      if (got == 0) break;
      held += static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
      const std::string_view bytes(buffer.data(), held);
      const auto lf = bytes.rfind('\n');
      const auto end = lf != std::string_view::npos ? lf : bytes.rfind('\r');
      if (end != std::string_view::npos) put(end + 1);
    }
    if (copied && held > 0) put(held);
    copied = copied && ::fsync(to) == 0;
    if (to >= 0) ::close(to);
    if (!copied) {
      Fail(kDeviceError, kPlaceDelete,
           "cannot put back " + std::string(path) + ": it is kept beside it as " + aside);
    }
    return offset;
  };

  // Once the log has left its name, an open of it that began before it was
  // moved may be waiting on the lease: let it through, wait until it is
  // done, and keep whatever it wrote beyond `accounted`; again while another
  // such open is waiting (the lease then shows a break).
  const auto keepLateWrites = [&](std::uint64_t accounted) {
    for (int round = 0; round < 50; ++round) {
      ::fcntl(from, F_SETLEASE, F_UNLCK);
      ::usleep(1000);
      const bool leased = takeLease() && ::fcntl(from, F_GETLEASE) == F_WRLCK;
      struct stat late;
      if (::fstat(from, &late) == 0 && static_cast<std::uint64_t>(late.st_size) > accounted) {
        accounted = appendFrom(accounted);
      }
      if (!leased || ::fcntl(from, F_GETLEASE) == F_WRLCK) break;
    }
    ::fcntl(from, F_SETLEASE, F_UNLCK);
  };

  // Examined as the reader examined it, through an open descriptor, so that
  // both see the same times.
  struct stat st;
  if (::fstat(from, &st) != 0) {
    const int error = errno;
    putBack();
    FailWithErrno(error, kPlaceDelete, "cannot delete", path);
  }
  const FileIdentity now = IdentityOf(st);
  const bool unchanged = now.device == expected.device && now.inode == expected.inode &&
                         now.size == expected.size &&
                         now.modifiedNanoseconds == expected.modifiedNanoseconds;
  if (unchanged && alone) {
    if (::unlinkat(directoryFd, aside.c_str(), 0) != 0) {
      const int error = errno;
      putBack();
      FailWithErrno(error, kPlaceDelete, "cannot delete", path);
    }
    keepLateWrites(now.size);
    return DeleteResult::kDeleted;
  }
  ::fcntl(from, F_SETLEASE, F_UNLCK);
  const DeleteResult kept = unchanged ? DeleteResult::kInUse : DeleteResult::kChanged;

  // Keep it: put it back. If a writer has started a new log meanwhile, what
  // this one holds beyond the archived lines joins the new one; a last line
  // that had no line end when it was read may have been cut short, so it
  // joins whole.
  if (putBack()) return kept;
  const bool grown =
      now.device == expected.device && now.inode == expected.inode && now.size > expected.linesEnd;
  const std::uint64_t copiedTo = appendFrom(grown ? expected.linesEnd : 0);
  ::unlinkat(directoryFd, aside.c_str(), 0);
  keepLateWrites(copiedTo);
  return kept;
}

}  // namespace arkivate
