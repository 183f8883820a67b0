// Another user who takes one of the deletion's names between the run's look
// and its write: the run passes the name by and archives and deletes all
// the same, leaving the other user's file as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/program_flow.h"
#include "failure/failure.h"
#include "hosts/posix_platform.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

using testing::PassingHeldFile;
using testing::TempDir;

const std::string kLog = "DL1ABC-5   via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n";
constexpr uid_t kOtherUser = 65534;

// Another user's file under `name`, as a neighbour in a sticky directory
// would make it.
void TakeName(const TempDir& dir, const std::string& name) {
  const std::string path = dir.Host(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ::close(fd);
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);
}

// The host the neighbour races: the first write of the journal or the first
// move aside finds the name just taken, and fails as a sticky directory
// makes it fail for the station's user.
class RacedHost : public testing::OverPosixHost {
 public:
  RacedHost(HostOptions options, const TempDir& dir, std::string name)
      : OverPosixHost(std::move(options)), dir_(dir), name_(std::move(name)) {}

  void ReplaceFile(std::string_view path, std::string_view temporaryPath,
                   std::string_view bytes) override {
    const bool raced = Race(path) || Race(temporaryPath);
    if (raced) Fail(kAccessDenied, Place::kPosixCommit, "cannot write: Operation not permitted");
    OverPosixHost::ReplaceFile(path, temporaryPath, bytes);
  }
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    auto held = OverPosixHost::HoldFile(path);
    if (!held) return held;
    struct Raced : PassingHeldFile {
      Raced(std::unique_ptr<HeldFile> held, RacedHost& host)
          : PassingHeldFile(std::move(held)), host_(host) {}
      bool MoveTo(std::string_view path) override {
        if (host_.Race(path)) Fail(kAccessDenied, Place::kPosixMove, "cannot move: File exists");
        return PassingHeldFile::MoveTo(path);
      }
      RacedHost& host_;
    };
    return std::make_unique<Raced>(std::move(held), *this);
  }

  // Takes the name the first time the run is about to use it.
  bool Race(std::string_view path) {
    if (raced_ || !path.ends_with("\\" + name_)) return false;
    raced_ = true;
    TakeName(dir_, name_);
    return true;
  }
  bool raced() const { return raced_; }

 private:
  const TempDir& dir_;
  std::string name_;
  bool raced_ = false;
};

TEST(NamesTaken, ANameTakenBetweenTheLookAndTheWriteIsPassedBy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
  for (const std::string name :
       {".TSTHOST.LOG.arkivate", ".TSTHOST.LOG.arkivate-new", ".TSTHOST.LOG.arkivate-old"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.WriteFile("ARKIVATE.CFG", "KILL=YES\r\nALL\r\n");
    dir.WriteFile("TSTHOST.LOG", kLog);
    dir.MakeDirectory("LOGS");
    std::string out, err;
    HostOptions options;
    options.today = "03-08-1997";
    options.workingDirectory = dir.path();
    options.writeOut = [&](std::string_view bytes) { out.append(bytes); };
    options.writeErr = [&](std::string_view line) { err += std::string(line) + "\n"; };
    RacedHost host(std::move(options), dir, name);
    EXPECT_EQ(RunProgram(host), 0) << err;
    EXPECT_TRUE(host.raced());
    EXPECT_TRUE(dir.Exists("LOGS/19970307.LOG"));
    EXPECT_FALSE(dir.Exists("TSTHOST.LOG")) << "the log was kept:\n" << err;
    // The neighbour's file as it was, and nothing of the run's beside it.
    struct stat st;
    ASSERT_EQ(::lstat(dir.Host(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(dir.List(), name + " ARKIVATE.CFG LOGS");
  }
}

}  // namespace
}  // namespace arkivate
