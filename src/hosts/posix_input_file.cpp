/*
 * Reads an open descriptor for the rest of the program, either in sequence through the
 * descriptor's own position or at explicit offsets that leave it alone. Host errors become
 * failures that carry the DOS path.
 */
#include "hosts/posix_input_file.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hosts/posix_common.h"

namespace arkivate::posix {
namespace {

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, std::string dosPath) : fd_(fd), dosPath_(std::move(dosPath)) {}
  ~PosixInputFile() override { ::close(fd_); }

  // May return fewer bytes than `capacity`; 0 means the end of the file, if `capacity` is not 0. A
  // read interrupted by a signal before any byte arrived is repeated.
  std::size_t Read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, capacity);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FailWithErrno(errno, Place::kPosixRead, "cannot read", dosPath_);
    }
  }

  // pread neither uses nor moves the position, so these calls can be mixed with Read without
  // disturbing its sequence.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FailWithErrno(errno, Place::kPosixRead, "cannot read", dosPath_);
    }
  }

  // The processors of the affinity mask; one when it cannot be read.
  unsigned ConcurrentReaders() override {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    const int count = CPU_COUNT(&cpus);
    return count > 1 ? static_cast<unsigned>(count) : 1;
  }

  // Sets where the next Read starts; an offset past the end is accepted, and Read then returns 0.
  void Seek(std::uint64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
      FailWithErrno(errno, Place::kPosixRead, "cannot read", dosPath_);
  }

  FileIdentity Identity() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) FailWithErrno(errno, Place::kPosixStat, "cannot examine", dosPath_);
    return IdentityOf(st);
  }

 private:
  // Owned: closed once, by the destructor.
  int fd_;
  std::string dosPath_;
};

}  // namespace

std::unique_ptr<InputFile> MakeInputFile(int fd, std::string dosPath) {
  return std::make_unique<PosixInputFile>(fd, std::move(dosPath));
}

}  // namespace arkivate::posix
