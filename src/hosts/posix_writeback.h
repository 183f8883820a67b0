// Writeback of an archive while it is still being written. The archive is
// made durable by one fsync at the end; on a slow disk or an SD card that
// fsync would write out the whole archive while the run waits. Handing the
// pages to the host's writeback every few MiB (sync_file_range with
// SYNC_FILE_RANGE_WRITE, which starts the writes and does not wait for
// them) lets the disk work while the conversion goes on, so the final fsync
// has only the last few MiB left. Nothing here changes what is written or
// when the archive counts as durable: that is still the fsync alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arkivate::posix {

inline constexpr std::uint64_t kWritebackStep = 4u << 20;

class WritebackPacer {
 public:
  // Call after each write of `bytes` bytes to `fd` (an archive written from
  // its start, in order). Errors of the host are not reported: a failing
  // writeback shows again in the fsync, which fails the run.
  void Wrote(int fd, std::size_t bytes);

  // The bytes from the file's start handed to the writeback so far.
  std::uint64_t started() const { return started_; }

 private:
  std::uint64_t written_ = 0;
  std::uint64_t started_ = 0;
};

}  // namespace arkivate::posix
