// The POSIX host's answers to the dry run held against its own calls: each
// change is made through the held-back platform (which asks the host's
// ChangeQuestions and changes nothing) and then for real, and the two must
// end alike, in the same words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "heldback/held_back_platform.h"
#include "hosts/posix_platform.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

using testing::TestHost;

// How a change ended: "done", or the failure's code and its diagnostic.
std::string Outcome(const std::function<void()>& change) {
  try {
    change();
  } catch (const Failure& failure) {
    return std::to_string(failure.code()) + " " + failure.what();
  }
  return "done";
}

// A change a run makes, made on `platform` (the host, or the held-back
// platform over it) in the directory `dir` (a DOS path ending in "\").
struct Change {
  const char* what;
  std::function<void(Platform& platform, const std::string& dir)> make;
  // Archives are written unnamed where the file system allows (else under
  // a temporary name, renamed).
  bool unnamedArchives = true;
};

// The changes of Changes(), by their place there.
enum ChangeIndex : std::size_t {
  kMoveAside,
  kRemoveName,
  kReplace,
  kWriteNew,
  kAppend,
  kAppendNew,
  kArchive,
  kArchiveUnderTemporaryName,
};

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"the file moved aside",
       [](Platform& p, const std::string& dir) {
         auto held = p.HoldFile(dir + "F.LOG");
         ASSERT_NE(held, nullptr);
         EXPECT_TRUE(held->MoveTo(dir + ".F.LOG.arkivate-old"));
       }},
      {"the file's name removed",
       [](Platform& p, const std::string& dir) {
         if (const auto why = p.RemoveName(dir + "F.LOG"))
           Fail(kAccessDenied, Place::kPosixDelete, "refused: " + *why);
       }},
      {"the file replaced",
       [](Platform& p, const std::string& dir) {
         p.ReplaceFile(dir + "F.LOG", dir + "F.LOG-new", "new");
       }},
      {"a new file written whole",
       [](Platform& p, const std::string& dir) {
         p.ReplaceFile(dir + "N.LOG", dir + "N.LOG-new", "new");
       }},
      {"the file appended to",
       [](Platform& p, const std::string& dir) { p.AppendToFile(dir + "F.LOG", "more"); }},
      {"a new file appended to",
       [](Platform& p, const std::string& dir) { p.AppendToFile(dir + "N.LOG", "more"); }},
      {"an archive made",
       [](Platform& p, const std::string& dir) {
         auto archive = p.CreateArchive(dir + "19970314.LOG");
         archive->Write("-header-\r\n");
         EXPECT_EQ(archive->Finish(), FinishResult::kDone);
       }},
      {"an archive made under a temporary name",
       [](Platform& p, const std::string& dir) {
         auto archive = p.CreateArchive(dir + "19970314.LOG");
         archive->Write("-header-\r\n");
         EXPECT_EQ(archive->Finish(), FinishResult::kDone);
       },
       false},
  };
  return changes;
}

// Sets the attributes of `path`, and clears them again when it goes, so
// that the test's directory can be removed.
class Attributes {
 public:
  Attributes(const std::string& path, int flags) : path_(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int now = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0) {
      now |= flags;
      if (::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0) {
        set_ = flags;
      } else {
        error_ = errno;
      }
    } else {
      error_ = errno;
    }
    if (fd >= 0) ::close(fd);
  }
  ~Attributes() {
    if (set_ == 0) return;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int now = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0) {
      now &= ~set_;
      ::ioctl(fd, FS_IOC_SETFLAGS, &now);
    }
    if (fd >= 0) ::close(fd);
  }
  bool set() const { return set_ != 0; }
  int error() const { return error_; }

 private:
  std::string path_;
  int set_ = 0;
  int error_ = 0;
};

// An append-only or immutable file keeps its name, and an append-only
// directory every name in it; an immutable directory takes no change. The
// dry run fails each change the host refuses, in the host's own words, and
// lets through each one it makes.
TEST(PosixChangeQuestions, AttributesRefuseTheChangesTheHostRefuses) {
  struct Row {
    const char* what;
    const char* on;  // "F.LOG" or "." (the directory)
    int flags;
    // The changes the host refuses.
    std::vector<std::size_t> refused;
  };
  const std::vector<Row> rows = {
      {"no attribute", ".", 0, {}},
      {"an append-only file", "F.LOG", FS_APPEND_FL, {kMoveAside, kRemoveName, kReplace}},
      {"an immutable file", "F.LOG", FS_IMMUTABLE_FL, {kMoveAside, kRemoveName, kReplace, kAppend}},
      // The unnamed archive is linked in: a name made, none taken away.
      {"an append-only directory",
       ".",
       FS_APPEND_FL,
       {kMoveAside, kRemoveName, kReplace, kWriteNew, kArchiveUnderTemporaryName}},
      {"an immutable directory",
       ".",
       FS_IMMUTABLE_FL,
       {kMoveAside, kRemoveName, kReplace, kWriteNew, kAppendNew, kArchive,
        kArchiveUnderTemporaryName}},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < Changes().size(); ++i) {
      const Change& change = Changes()[i];
      SCOPED_TRACE(std::string(row.what) + ", " + change.what);
      TestHost host("03-15-1997", "", change.unnamedArchives);
      host.dir.MakeDirectory("D");
      host.dir.WriteFile("D/F.LOG", "R1\r\n");
      const std::string dir = host.dir.Dos() + "\\D\\";
      std::optional<Attributes> attributes;
      if (row.flags != 0) {
        attributes.emplace(host.dir.Host(std::string("D/") + row.on), row.flags);
        if (!attributes->set()) {
          GTEST_SKIP() << "the attributes cannot be set here ("
                       << std::strerror(attributes->error())
                       << "): they need root (CAP_LINUX_IMMUTABLE) and a file system that has them";
        }
      }
      HeldBackPlatform held(*host.platform, *host.platform);
      const std::string dry = Outcome([&] { change.make(held, dir); });
      const std::string real = Outcome([&] { change.make(*host.platform, dir); });
      const bool refused =
          std::find(row.refused.begin(), row.refused.end(), i) != row.refused.end();
      EXPECT_EQ(real == "done", !refused) << real;
      EXPECT_EQ(dry, real);
    }
  }
}

// A host whose working directory is `directory`.
HostOptions HostIn(const std::string& directory) {
  HostOptions options;
  options.today = "03-15-1997";
  options.workingDirectory = directory;
  options.writeOut = [](std::string_view) {};
  options.writeErr = [](std::string_view) {};
  return options;
}

// A directory of a file system the kernel makes up (sysfs, proc, devpts)
// holds no file of a run: the dry run fails making one there as the run's
// making fails, in its words, whoever runs it.
TEST(PosixChangeQuestions, AFileSystemTheKernelMakesUpRefusesAFileAsTheHostDoes) {
  struct Row {
    const char* directory;
    std::uint32_t magic;
  };
  const std::vector<Row> rows = {
      {"/sys", SYSFS_MAGIC},
      {"/sys/kernel", SYSFS_MAGIC},
      // Kept empty for debugfs, where debugfs is not mounted on it.
      {"/sys/kernel/debug", SYSFS_MAGIC},
      {"/sys/kernel/debug", DEBUGFS_MAGIC},
      {"/proc", PROC_SUPER_MAGIC},
      {"/proc/sys", PROC_SUPER_MAGIC},
      {"/dev/pts", DEVPTS_SUPER_MAGIC},
  };
  const std::vector<std::size_t> making = {kWriteNew, kAppendNew, kArchive};
  std::size_t asked = 0;
  for (const Row& row : rows) {
    // Only where it is that file system here: a real call is made, and
    // must not make a file anywhere else.
    struct statfs fs;
    if (::statfs(row.directory, &fs) != 0 || static_cast<std::uint32_t>(fs.f_type) != row.magic)
      continue;
    for (std::size_t i : making) {
      const Change& change = Changes()[i];
      SCOPED_TRACE(std::string(row.directory) + ", " + change.what);
      // Run in the directory itself: walked from the root, it would be
      // looked for in the system root an emulator (qemu -L) puts at "/".
      PosixPlatform host(HostIn(row.directory));
      const std::string dir = testing::DosTextOf(row.directory) + "\\";
      HeldBackPlatform held(host, host);
      const std::string dry = Outcome([&] { change.make(held, dir); });
      const std::string real = Outcome([&] { change.make(host, dir); });
      EXPECT_NE(real, "done");
      EXPECT_EQ(dry, real);
      ++asked;
    }
  }
  if (asked == 0)
    GTEST_SKIP() << "neither sysfs, proc nor devpts is mounted where it is looked for";
}

// A name longer than the file system takes cannot be made: the journal's
// temporary (".<log>.arkivate-new") of a log name of 242 characters or more.
TEST(PosixChangeQuestions, ANameTooLongToMakeFailsTheReplacementAsTheHostDoes) {
  for (const std::size_t length : {241u, 242u, 245u, 246u, 255u}) {
    SCOPED_TRACE("a log name of " + std::to_string(length) + " characters");
    TestHost host;
    const std::string log(length, 'L');
    const std::string journal = "." + log + ".arkivate";
    HeldBackPlatform held(*host.platform, *host.platform);
    const auto replace = [&](Platform& p) { p.ReplaceFile(journal, journal + "-new", "journal"); };
    const std::string dry = Outcome([&] { replace(held); });
    const std::string real = Outcome([&] { replace(*host.platform); });
    EXPECT_EQ(real == "done", length + 14 <= 255) << real;
    EXPECT_EQ(dry, real);
  }
}

}  // namespace
}  // namespace arkivate
