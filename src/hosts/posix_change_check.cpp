// Whether a change would go through, asked without making it: what the
// dry run needs to fail where the run would. Only the host's own answers
// are used (stat, statx's attributes, statfs and access rights); nothing is
// opened for writing, so a lease another run holds is never broken by
// asking.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "failure/failure.h"
#include "hosts/posix_common.h"
#include "hosts/posix_platform.h"
#include "text/directory.h"

namespace arkivate {

using posix::FailWithErrno;
using posix::kHere;
using posix::Missing;
using posix::NameOf;
using posix::ParentOf;
using posix::Walked;
using posix::WalkTo;

namespace {

// The attributes (chattr +a, +i) under which the kernel refuses to take a
// name away: an append-only or immutable file keeps its name, and an
// append-only directory keeps every name in it (an immutable one refuses
// writing at all, which its access rights already say). statx reads them
// without opening anything; a file system that tells none has none here.
struct Attributes {
  bool appendOnly = false;
  bool immutable = false;
};

Attributes AttributesOf(int at, const char* name, int flags) {
  struct statx sx;
  Attributes attributes;
  if (::statx(at, name, flags | AT_SYMLINK_NOFOLLOW, 0, &sx) != 0) return attributes;
  const auto told = sx.stx_attributes & sx.stx_attributes_mask;
  attributes.appendOnly = (told & STATX_ATTR_APPEND) != 0;
  attributes.immutable = (told & STATX_ATTR_IMMUTABLE) != 0;
  return attributes;
}

Attributes AttributesOfDirectory(const Walked& walk) {
  return AttributesOf(walk.directory, "", AT_EMPTY_PATH);
}

// File systems the kernel makes up as they are looked at. None holds a
// file of this program's, and none can be asked whether one could be made
// without making it; how making one ends there is known from how each
// answers the run's own making (O_TMPFILE, which only hugetlbfs has, then
// O_CREAT, then the first write).
constexpr std::uint32_t kFuseControlMagic = 0x65735543;    // fusectl
constexpr std::uint32_t kMessageQueueMagic = 0x19800202;   // mqueue
constexpr std::uint32_t kConfigurationMagic = 0x62656570;  // configfs

enum class Making {
  kMissing,     // the name is refused at its lookup, as missing, before any right is asked
  kNoFiles,     // there is no way to make a file (EACCES)
  kUnwritable,  // the file is made, and what is written to it is refused (EINVAL)
  kNotKnown,    // how it ends is not known beforehand
};

struct MadeUp {
  std::uint32_t magic;
  const char* name;
  Making making;
};

constexpr MadeUp kMadeUp[] = {
    {PROC_SUPER_MAGIC, "proc", Making::kMissing},
    {SYSFS_MAGIC, "sysfs", Making::kNoFiles},
    {CGROUP_SUPER_MAGIC, "cgroup", Making::kNoFiles},
    {CGROUP2_SUPER_MAGIC, "cgroup2", Making::kNoFiles},
    {DEVPTS_SUPER_MAGIC, "devpts", Making::kNoFiles},
    {DEBUGFS_MAGIC, "debugfs", Making::kNoFiles},
    {TRACEFS_MAGIC, "tracefs", Making::kNoFiles},
    {SECURITYFS_MAGIC, "securityfs", Making::kNoFiles},
    {PSTOREFS_MAGIC, "pstore", Making::kNoFiles},
    {BINFMTFS_MAGIC, "binfmt_misc", Making::kNoFiles},
    {kFuseControlMagic, "fusectl", Making::kNoFiles},
    {HUGETLBFS_MAGIC, "hugetlbfs", Making::kUnwritable},
    {kMessageQueueMagic, "mqueue", Making::kUnwritable},
    // Each name of this program's holds a dot, which bpf refuses to look
    // up: a run fails there before it makes anything.
    {BPF_FS_MAGIC, "bpf", Making::kNotKnown},
    {kConfigurationMagic, "configfs", Making::kNotKnown},
    {EFIVARFS_MAGIC, "efivarfs", Making::kNotKnown},
    {SELINUX_MAGIC, "selinuxfs", Making::kNotKnown},
    {SMACK_MAGIC, "smackfs", Making::kNotKnown},
    {AAFS_MAGIC, "apparmorfs", Making::kNotKnown},
    {RDTGROUP_SUPER_MAGIC, "resctrl", Making::kNotKnown},
    {BINDERFS_SUPER_MAGIC, "binder", Making::kNotKnown},
    {USBDEVICE_SUPER_MAGIC, "usbfs", Making::kNotKnown},
    {OPENPROM_SUPER_MAGIC, "openpromfs", Making::kNotKnown},
    {XENFS_SUPER_MAGIC, "xenfs", Making::kNotKnown},
};

// A sysfs directory kept empty for another file system to be mounted on
// (debug, security, tracing, bpf...) refuses every name as missing: it is
// made read and search only, and lists nothing.
bool IsEmptyMountPoint(int directory) {
  struct stat st;
  if (::fstat(directory, &st) != 0 || (st.st_mode & 07777) != 0555) return false;
  const int fd = ::openat(directory, kHere.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

struct MadeUpDirectory {
  const char* fileSystem;
  Making making;
};

// How making a file in the directory the walk opened ends, where its file
// system is one the kernel makes up; nothing elsewhere.
std::optional<MadeUpDirectory> MadeUpDirectoryOf(int directory) {
  struct statfs fs;
  if (::fstatfs(directory, &fs) != 0) return std::nullopt;
  // f_type is a signed word of either width: its low 32 bits are the magic.
  const auto magic = static_cast<std::uint32_t>(fs.f_type);
  for (const MadeUp& each : kMadeUp) {
    if (each.magic != magic) continue;
    if (each.magic == SYSFS_MAGIC && IsEmptyMountPoint(directory))
      return MadeUpDirectory{each.name, Making::kMissing};
    return MadeUpDirectory{each.name, each.making};
  }
  return std::nullopt;
}

// The failure of making a file in `walk`'s made-up directory, in the words
// the run's making fails in (`what` its own: "cannot create").
[[noreturn]] void FailMaking(const MadeUpDirectory& madeUp, const Walked& walk, Place place,
                             const char* what, const std::string& shown) {
  switch (madeUp.making) {
    case Making::kMissing:
      FailWithErrno(ENOENT, place, what, shown);
    case Making::kNoFiles:
      FailWithErrno(EACCES, place, what, shown);
    case Making::kUnwritable:
      FailWithErrno(EINVAL, Place::kPosixWrite, "cannot write", shown);
    case Making::kNotKnown:
      break;
  }
  Fail(kAccessDenied, place,
       std::string(what) + " " + shown + ": " + walk.at + " is on " + madeUp.fileSystem +
           ", a file system of the kernel's own: whether a file can be made there cannot be "
           "asked without making one, so a run is taken to fail here");
}

}  // namespace

void PosixPlatform::CheckChange(ChangeKind kind, std::string_view path) {
  if (kind == ChangeKind::kCreate) {
    // As CreateArchive looks: the directory first, in its own words.
    const std::string_view directoryPath = SplitLastPart(path).directory;
    const Resolved directory = Resolve(directoryPath);
    if (!directory.exists) {
      FailWithErrno(ENOENT, Place::kPosixCreate, "cannot create", Shown(path, directory.hostPath),
                    Missing::kDirectory);
    }
  }
  const Resolved file = Resolve(path);
  const std::string shown = Shown(path, file.hostPath);
  const char* what = kind == ChangeKind::kCreate    ? "cannot create"
                     : kind == ChangeKind::kReplace ? "cannot write"
                                                    : "cannot append to";
  const Place place = kind == ChangeKind::kAppend ? Place::kPosixWrite : Place::kPosixCreate;
  // Asked of the one directory the walk opened, as the change is made in it.
  const Walked walk = OpenDirectory(ParentOf(file.hostPath), place, what, shown);
  const int at = walk.directory;
  const std::string name = NameOf(file.hostPath);
  struct stat st;
  const bool there = file.exists && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (there) {
    switch (kind) {
      case ChangeKind::kCreate:
        // A file under the name is an archive made beside this run; the
        // naming says so. Anything else fails the creation.
        if (::fstatat(at, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
          Fail(kAccessDenied, place,
               "cannot create " + shown + ": something that is not a file has its name");
        break;
      case ChangeKind::kReplace:
        if (S_ISDIR(st.st_mode)) FailWithErrno(EISDIR, place, what, shown);
        break;
      case ChangeKind::kAppend:
        if (S_ISLNK(st.st_mode))
          Fail(kAccessDenied, place, "cannot append to " + shown + ": it is a link");
        if (!S_ISREG(st.st_mode))
          Fail(kAccessDenied, place, "cannot append to " + shown + ": not a regular file");
        if (::faccessat(at, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
          FailWithErrno(errno, place, what, shown);
        return;  // the directory is not written
    }
  }
  // A file is made: the archive, the temporary a replacement is written
  // under, a log appended to that is not there yet.
  const auto madeUp = kind == ChangeKind::kReplace || !there ? MadeUpDirectoryOf(at) : std::nullopt;
  // A plain open that makes a file looks its name up before it asks for
  // any right; the archive's unnamed making asks for the rights first.
  const bool unnamed = kind == ChangeKind::kCreate && options_.unnamedArchives;
  if (madeUp && madeUp->making == Making::kMissing && !unnamed)
    FailMaking(*madeUp, walk, place, what, shown);
  if (::faccessat(at, kHere.data(), W_OK | X_OK, AT_EACCESS) != 0)
    FailWithErrno(errno, place, what, shown);
  if (madeUp) FailMaking(*madeUp, walk, place, what, shown);
  // The name a new file is written under is taken away again: the
  // temporary's, when it is renamed over `path` (and the name replaced
  // with it); the archive's temporary, when the host writes one.
  const bool renamed =
      kind == ChangeKind::kReplace || (kind == ChangeKind::kCreate && !options_.unnamedArchives);
  if (renamed && AttributesOfDirectory(walk).appendOnly)
    FailWithErrno(EPERM, Place::kPosixCommit, what, shown);
  if (kind == ChangeKind::kReplace && there) {
    const Attributes replaced = AttributesOf(at, name.c_str(), 0);
    if (replaced.appendOnly || replaced.immutable)
      FailWithErrno(EPERM, Place::kPosixCommit, what, shown);
  }
}

std::optional<std::string> PosixPlatform::WhyNameCannotGo(std::string_view path) {
  const Resolved file = Resolve(path);
  if (!file.exists) return std::nullopt;
  // The name and its directory, as the one directory the walk opened holds them.
  const Walked walk = WalkHostPath(ParentOf(file.hostPath), WalkTo::kDirectory, {});
  if (walk.error != 0) return std::nullopt;  // the removal fails there in its own words
  const int at = walk.directory;
  const std::string name = NameOf(file.hostPath);
  struct stat st;
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // In the order the kernel asks: the directory's rights, what the
  // directory's and the file's attributes allow, then what the name is.
  if (::faccessat(at, kHere.data(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::string(std::strerror(errno));
  if (AttributesOfDirectory(walk).appendOnly) return std::string(std::strerror(EPERM));
  // A sticky directory lets only the owner of a name, or of the directory,
  // remove it.
  const uid_t self = ::geteuid();
  const struct stat& directory = walk.status;
  if ((directory.st_mode & S_ISVTX) != 0 && self != 0 && st.st_uid != self &&
      directory.st_uid != self) {
    return std::string(std::strerror(EPERM));
  }
  const Attributes attributes = AttributesOf(at, name.c_str(), 0);
  if (attributes.appendOnly || attributes.immutable) return std::string(std::strerror(EPERM));
  if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
  return std::nullopt;
}

std::string PosixPlatform::WordsFor(NameError error) {
  return std::strerror(error == NameError::kMissing ? ENOENT : EEXIST);
}

std::optional<std::string> PosixPlatform::WhyNameCannotBeMade(std::string_view path) {
  const Resolved file = Resolve(path);
  if (file.exists) return std::nullopt;
  // The file system's own limit on a name, where it tells one.
  const Walked walk = WalkHostPath(ParentOf(file.hostPath), WalkTo::kDirectory, {});
  if (walk.error != 0) return std::nullopt;  // the creation fails there in its own words
  long longest = ::fpathconf(walk.directory, _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  if (NameOf(file.hostPath).size() > static_cast<std::size_t>(longest))
    return std::string(std::strerror(ENAMETOOLONG));
  return std::nullopt;
}

}  // namespace arkivate
