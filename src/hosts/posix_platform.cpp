#include "hosts/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "failure/failure.h"
#include "hosts/dos_path.h"
#include "hosts/host_platform.h"
#include "hosts/posix_archive_file.h"
#include "hosts/posix_common.h"
#include "hosts/posix_held_file.h"
#include "hosts/posix_input_file.h"
#include "text/directory.h"

namespace arkivate {

using namespace posix;

namespace {

// What a directory that may be searched but not read lists: nothing, or a
// failure.
enum class Unreadable { kFails, kEmpty };

// The directory `hostPath` open for listing its entries; nothing where it
// may be searched but not read and `unreadable` says it is empty. Any
// other host error fails.
DIR* OpenListing(int base, const std::string& hostPath, const std::string& shown,
                 Unreadable unreadable) {
  const int fd = ::openat(base, hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES && unreadable == Unreadable::kEmpty) return nullptr;
    FailWithErrno(errno, Place::kPosixList, "cannot search", shown, Missing::kDirectory);
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    FailWithErrno(error, Place::kPosixList, "cannot search", shown, Missing::kDirectory);
  }
  return dir;
}

}  // namespace

HostOptions ProcessHostOptions(int argc, char** argv) {
  HostOptions options;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // No date at all where the clock cannot be read: the run says so.
  if (::localtime_r(&now, &local)) {
    char today[40];
    std::snprintf(today, sizeof today, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900);
    options.today = today;
  }

  std::vector<char> directory(4096);
  while (!::getcwd(directory.data(), directory.size())) {
    if (errno != ERANGE) {
      options.workingDirectoryError = std::strerror(errno);
      directory.assign(1, '\0');
      break;
    }
    directory.resize(directory.size() * 2);
  }
  options.workingDirectory = directory.data();
  options.processWorkingDirectory = true;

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
  options.journalPriorities = StandardErrorIsTheJournal();
  return options;
}

std::unique_ptr<Host> MakeHostPlatform(int argc, char** argv) {
  IgnoreLeaseBreaks();
  return std::make_unique<PosixPlatform>(ProcessHostOptions(argc, argv));
}

void IgnoreLeaseBreaks() {
  // A program that holds a lease is told by SIGIO that another wants the
  // file; its default would end the run, and the lease's state says it all.
  ::signal(SIGIO, SIG_IGN);
}

PosixPlatform::PosixPlatform(HostOptions options) : options_(std::move(options)) {
  if (options_.workingDirectoryError.empty()) {
    currentParts_ = SplitHostPath(options_.workingDirectory);
    const char* at = options_.processWorkingDirectory ? "." : options_.workingDirectory.c_str();
    workingDirectoryFd_ = ::open(at, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (workingDirectoryFd_ < 0) options_.workingDirectoryError = std::strerror(errno);
  }
}

PosixPlatform::~PosixPlatform() {
  if (workingDirectoryFd_ >= 0) ::close(workingDirectoryFd_);
}

std::unique_ptr<InputFile> PosixPlatform::OpenForReading(std::string_view path) {
  const Resolved file = Resolve(path);
  const std::string shown = Shown(path, file.hostPath);
  if (!file.exists) FailWithErrno(ENOENT, Place::kPosixOpen, "cannot open", shown);
  // The log may be a link (its rules are the deletion's), followed here
  // link by link so that each passes the rule the first one does; a FIFO
  // in its place cannot hang the run, and a device is never opened.
  const Walked walk =
      WalkHostPath(file.hostPath, WalkTo::kFile, {.othersLinks = true, .asRoot = ::geteuid() == 0});
  const std::string self = AbsoluteHostPath(file.hostPath);
  const auto refuse = [&](const std::string& subject, const std::string& why) {
    Fail(kAccessDenied, Place::kPosixNotRegular,
         "cannot open " + shown + ": " + (subject == self ? "it" : subject) + " " + why);
  };
  if (!walk.why.empty()) refuse(walk.at, walk.why);
  if (walk.error != 0) FailWithErrno(walk.error, Place::kPosixOpen, "cannot open", shown);
  if (!walk.exists) FailWithErrno(ENOENT, Place::kPosixOpen, "cannot open", shown);
  if (!S_ISREG(walk.status.st_mode)) refuse(walk.at, "is not a regular file");
  const int fd =
      ::openat(walk.directory, walk.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Replaced since it was looked at: by a link, or by a FIFO nobody reads.
    if (errno == ELOOP || errno == ENXIO) refuse(walk.at, "is not a regular file");
    FailWithErrno(errno, Place::kPosixOpen, "cannot open", shown);
  }
  struct stat st, directory;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != walk.status.st_dev ||
      st.st_ino != walk.status.st_ino || ::fstat(walk.directory, &directory) != 0) {
    ::close(fd);
    refuse(walk.at, "is not a regular file");
  }
  // Another user's file under the log's name in a shared directory is not
  // the station's log: its records are never read into the station's
  // archive, nor is it left for a deletion that could not remove it.
  if (LaidByAnotherUser(st, directory)) {
    ::close(fd);
    refuse(walk.at, "belongs to " + UserText(st.st_uid) + ", not to " + UserText(::geteuid()) +
                        " who runs arkivate, in a directory others may write: it is not read; "
                        "it is not the station's log until its owner or the directory's owner "
                        "removes it");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return MakeInputFile(fd, shown);
}

std::unique_ptr<OutputFile> PosixPlatform::CreateArchive(std::string_view path) {
  const auto [dosDirectory, name] = SplitLastPart(path);
  const Resolved directory = Resolve(dosDirectory);
  if (!directory.exists) {
    FailWithErrno(ENOENT, Place::kPosixCreate, "cannot create", Shown(path, directory.hostPath),
                  Missing::kDirectory);
  }
  // The name is matched in, and the archive made in, the one directory
  // the walk opened.
  const Walked walk = OpenDirectory(directory.hostPath, Place::kPosixCreate, "cannot create",
                                    Shown(path, Child(directory.hostPath, std::string(name))));
  // An entry that differs only in letter case holds the name already.
  const auto existing = FindIgnoringCase(walk.directory, std::string(kHere), name);
  const std::string finalName = existing ? *existing : std::string(name);
  return CreateArchiveFile(walk.directory, std::string(kHere), finalName,
                           Shown(path, Child(directory.hostPath, finalName)),
                           options_.unnamedArchives);
}

std::vector<std::string> PosixPlatform::MatchingNames(std::string_view pattern) {
  auto [dosDirectory, namePattern] = SplitLastPart(pattern);
  const Resolved directory = Resolve(dosDirectory);
  const std::string shown = Shown(pattern, directory.hostPath);
  if (!directory.exists)
    FailWithErrno(ENOENT, Place::kPosixList, "cannot search", shown, Missing::kDirectory);
  // Every name is looked for in the one directory the walk opened.
  const Walked walk = OpenDirectory(directory.hostPath, Place::kPosixList, "cannot search", shown);
  const int at = walk.directory;
  struct stat st;
  if (namePattern.empty()) namePattern = "*.*";

  std::vector<std::string> names;
  if (!HasWildcard(namePattern)) {
    // The usual case, one exact name: no need to read the whole directory.
    const std::string exact(namePattern);
    if (::fstatat(at, exact.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
        namePattern.front() != '.') {
      names.push_back(AsciiUpperCase(namePattern));
      return names;
    }
  }
  // A directory that may be searched but not read holds no other match.
  DIR* dir = OpenListing(at, std::string(kHere), shown,
                         HasWildcard(namePattern) ? Unreadable::kFails : Unreadable::kEmpty);
  if (!dir) return names;
  const std::string_view wanted = namePattern;  // a structured binding is not captured
  ForEachEntry(dir, shown, [&](std::string_view name) {
    if (name.front() == '.') return;
    const bool matches = HasWildcard(wanted) ? MatchesDosPattern(name, wanted)
                                             : EqualIgnoringAsciiCase(name, wanted);
    if (!matches) return;
    const std::string entry(name);
    if (::fstatat(at, entry.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode))
      names.push_back(AsciiUpperCase(name));
  });
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PosixPlatform::NamesBeginning(std::string_view prefix) {
  const auto [dosDirectory, start] = SplitLastPart(prefix);
  std::vector<std::string> names;
  const Resolved directory = Resolve(dosDirectory);
  if (!directory.exists || start.empty()) return names;
  const std::string shown = Shown(dosDirectory, directory.hostPath);
  // May be searched, not read: the exact names are all there is. Any other
  // error is a failure: a name missed could be a journal forgotten.
  DIR* dir = OpenListing(workingDirectoryFd_, directory.hostPath, shown, Unreadable::kEmpty);
  if (!dir) return names;
  // Structured bindings are not captured (clang).
  const std::string_view wanted = start;
  const std::string written(dosDirectory);
  ForEachEntry(dir, shown, [&](std::string_view name) {
    if (name.starts_with(wanted)) names.push_back(written + std::string(name));
  });
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<FileIdentity> PosixPlatform::Examine(std::string_view path) {
  const Resolved file = Resolve(path);
  if (!file.exists) return std::nullopt;
  struct stat st;
  if (::fstatat(workingDirectoryFd_, file.hostPath.c_str(), &st, 0) != 0) {
    if (errno == ENOENT) return std::nullopt;  // a link to nothing
    FailWithErrno(errno, Place::kPosixStat, "cannot examine", Shown(path, file.hostPath));
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return IdentityOf(st);
}

FileLink PosixPlatform::ExamineLink(std::string_view path) {
  const Resolved file = Resolve(path);
  FileLink link;
  if (!file.exists) return link;
  const std::string shown = Shown(path, file.hostPath);
  struct stat directory;
  if (::fstatat(workingDirectoryFd_, ParentOf(file.hostPath).c_str(), &directory, 0) != 0)
    FailWithErrno(errno, Place::kPosixStat, "cannot examine", shown);
  // Follows a chain of links while each stays in the directory of the first.
  std::string at = file.hostPath;
  for (int hop = 0; hop < 8; ++hop) {
    struct stat st;
    const bool missing = ::fstatat(workingDirectoryFd_, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    // A link beside a file that is gone (moved aside, say) still names it.
    if (missing && (errno != ENOENT || hop == 0))
      FailWithErrno(errno, Place::kPosixStat, "cannot examine", shown);
    if (missing || !S_ISLNK(st.st_mode)) {
      if (hop > 0) {
        link.kind = FileLink::kLinkInSameDirectory;
        link.target = std::string(SplitLastPart(path).directory) + NameOf(at);
      }
      return link;
    }
    char target[4096];
    const ssize_t n = ::readlinkat(workingDirectoryFd_, at.c_str(), target, sizeof target - 1);
    if (n < 0) FailWithErrno(errno, Place::kPosixStat, "cannot examine", shown);
    std::string to(target, static_cast<std::size_t>(n));
    // Relative to the link's own directory.
    if (to.front() != '/') to = Child(ParentOf(at), to);
    struct stat where;
    if (::fstatat(workingDirectoryFd_, ParentOf(to).c_str(), &where, 0) != 0 ||
        where.st_dev != directory.st_dev || where.st_ino != directory.st_ino) {
      link.kind = FileLink::kLinkElsewhere;
      return link;
    }
    at = Child(ParentOf(file.hostPath), NameOf(to));
  }
  link.kind = FileLink::kLinkElsewhere;  // too long a chain to follow
  return link;
}

bool PosixPlatform::IsReadOnly(std::string_view path) {
  const Resolved file = Resolve(path);
  struct stat st;
  if (!file.exists || ::fstatat(workingDirectoryFd_, file.hostPath.c_str(), &st, 0) != 0)
    return false;
  // No write bit at all is read-only even for a user whom the host lets
  // write anything (root): the owner marked it so.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::faccessat(workingDirectoryFd_, file.hostPath.c_str(), W_OK, AT_EACCESS) != 0 &&
         (errno == EACCES || errno == EROFS || errno == EPERM);
}

std::optional<std::string> PosixPlatform::RemoveName(std::string_view path) {
  const Resolved file = Resolve(path);
  if (!file.exists) return std::nullopt;
  const std::string shown = Shown(path, file.hostPath);
  if (::unlinkat(workingDirectoryFd_, file.hostPath.c_str(), 0) != 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == EIO) FailWithErrno(errno, Place::kPosixDelete, "cannot delete", shown);
    return std::string(std::strerror(errno));
  }
  SyncDirectoryOf(workingDirectoryFd_, file.hostPath, shown);
  return std::nullopt;
}

void PosixPlatform::ReplaceFile(std::string_view path, std::string_view temporaryPath,
                                std::string_view bytes) {
  const Resolved file = Resolve(path);
  const Resolved temporary = Resolve(temporaryPath);
  const std::string shown = Shown(path, file.hostPath);
  const int base = workingDirectoryFd_;
  // Never truncated in place (some FUSE file systems hang on that): a
  // temporary left by a killed run goes, and a fresh one is written.
  if (::unlinkat(base, temporary.hostPath.c_str(), 0) != 0 && errno != ENOENT)
    FailWithErrno(errno, Place::kPosixCreate, "cannot write", shown);
  const int fd =
      ::openat(base, temporary.hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) FailWithErrno(errno, Place::kPosixCreate, "cannot write", shown);
  {
    const DescriptorCloser closer{fd};
    WriteAll(fd, bytes, Place::kPosixWrite, shown);
    if (::fsync(fd) != 0) FailWithErrno(errno, Place::kPosixSync, "cannot write", shown);
  }
  if (::renameat(base, temporary.hostPath.c_str(), base, file.hostPath.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(base, temporary.hostPath.c_str(), 0);  // nothing of this version is left
    FailWithErrno(error, Place::kPosixCommit, "cannot write", shown);
  }
  SyncDirectoryOf(base, file.hostPath, shown);
}

void PosixPlatform::AppendToFile(std::string_view path, std::string_view bytes) {
  const Resolved file = Resolve(path);
  const std::string shown = Shown(path, file.hostPath);
  // The file is opened, or made, and its directory synced, in the one
  // directory the walk opened.
  const Walked walk =
      OpenDirectory(ParentOf(file.hostPath), Place::kPosixWrite, "cannot append to", shown);
  const std::string name = NameOf(file.hostPath);
  // Never through a link: a log's name that another user turned into a
  // link must not carry records into a file outside this directory.
  int fd = -1;
  if (file.exists) {
    const Opened opened =
        OpenRegular(walk.directory, name, O_WRONLY | O_APPEND, LastLink::kRefused);
    if (opened.fd < 0 && !opened.missing)
      Fail(kAccessDenied, Place::kPosixWrite, "cannot append to " + shown + ": " + opened.why);
    fd = opened.fd;
  }
  if (fd < 0) {
    fd = ::openat(walk.directory, name.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) FailWithErrno(errno, Place::kPosixWrite, "cannot append to", shown);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      Fail(kAccessDenied, Place::kPosixWrite, "cannot append to " + shown + ": not a regular file");
    }
  }
  {
    const DescriptorCloser closer{fd};
    WriteAll(fd, bytes, Place::kPosixWrite, shown);
    if (::fsync(fd) != 0) FailWithErrno(errno, Place::kPosixSync, "cannot write", shown);
  }
  // Always: a log that a terminal has just started has a name that may not
  // be durable yet, and what it now holds must outlast what it replaces.
  SyncDirectoryOf(walk.directory, name, shown);
}

std::unique_ptr<HeldFile> PosixPlatform::HoldFile(std::string_view path) {
  const Resolved file = Resolve(path);
  const std::string shown = Shown(path, file.hostPath);
  if (!file.exists) FailWithErrno(ENOENT, Place::kPosixOpen, "cannot open", shown);
  // Held in the directory the walk opened: the move aside and the removal
  // happen there, never in a directory reached by its name again.
  const Walked walk =
      OpenDirectory(ParentOf(file.hostPath), Place::kPosixOpen, "cannot open", shown);
  const int directory = ::fcntl(walk.directory, F_DUPFD_CLOEXEC, 0);
  if (directory < 0) FailWithErrno(errno, Place::kPosixOpen, "cannot open", shown);
  return HoldPosixFile(directory, NameOf(file.hostPath), shown,
                       [this](std::string_view dos) { return NameOf(Resolve(dos).hostPath); });
}

}  // namespace arkivate
