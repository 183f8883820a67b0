/*
 * Sums write sizes and, on Linux, starts writeback once at least 4 MiB are pending.
 */
#include "hosts/posix_writeback.h"

#include <fcntl.h>

namespace arkivate::posix {

void WritebackPacer::Wrote(int fd, std::size_t bytes) {
  written_ += bytes;
  if (written_ - started_ < kWritebackStep) return;
#if defined(__linux__)
  ::sync_file_range(fd, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
  // Advances even if the call failed, so no range is retried.
  started_ = written_;
}

}  // namespace arkivate::posix
