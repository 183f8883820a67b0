#include "hosts/posix_writeback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace arkivate::posix {
namespace {

TEST(WritebackPacer, StartsTheWritebackEveryStep) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/archive";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(1u << 20, 'x');
  WritebackPacer pacer;
  std::uint64_t written = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    pacer.Wrote(fd, block.size());
    written += block.size();
    // Never more than a step behind, never ahead of what was written.
    EXPECT_LE(pacer.started(), written);
    EXPECT_LT(written - pacer.started(), kWritebackStep);
  }
  EXPECT_EQ(pacer.started(), written / kWritebackStep * kWritebackStep);
  // A descriptor that cannot take it changes nothing either.
  WritebackPacer closed;
  closed.Wrote(-1, kWritebackStep);
  EXPECT_EQ(closed.started(), kWritebackStep);
  EXPECT_EQ(::fsync(fd), 0);
  ::close(fd);
}

}  // namespace
}  // namespace arkivate::posix
