// The files of a conversion, in memory, for the tests and benchmarks of the
// conversion pass: a source that many threads may read at once, that can be
// made to fail a read or to turn out shorter than it was when opened, and
// archives that appear under their names only when finished.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "platform/platform.h"

namespace arkivate::testing {

struct MemoryFileOptions {
  unsigned concurrentReaders = 1;
  // The size the file reports when opened; the bytes end at bytes.size().
  // Larger than the bytes: the file was truncated after it was opened.
  std::uint64_t reportedSize = static_cast<std::uint64_t>(-1);
  // The read (counted from 1, across threads) that fails with code 57; 0: none.
  int failingRead = 0;
  // Reads hand out at most this many bytes at a time.
  std::size_t readPiece = static_cast<std::size_t>(-1);
};

class MemoryInputFile : public InputFile {
 public:
  MemoryInputFile(std::string_view bytes, const MemoryFileOptions& options)
      : bytes_(bytes), options_(options) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = ReadAt(at_, buffer, capacity);
    at_ += n;
    return n;
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    if (options_.failingRead > 0 && ++reads_ == options_.failingRead)
      Fail(kDeviceError, Place::kPosixRead, "cannot read F: Input/output error");
    if (offset >= bytes_.size()) return 0;
    const std::size_t n =
        std::min({capacity, options_.readPiece, static_cast<std::size_t>(bytes_.size() - offset)});
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  void Seek(std::uint64_t offset) override { at_ = offset; }
  FileIdentity Identity() override {
    FileIdentity identity;
    identity.device = 1;
    identity.inode = 2;
    identity.size = options_.reportedSize == static_cast<std::uint64_t>(-1) ? bytes_.size()
                                                                            : options_.reportedSize;
    identity.modifiedNanoseconds = 3;
    return identity;
  }
  unsigned ConcurrentReaders() override { return options_.concurrentReaders; }

 private:
  std::string_view bytes_;
  MemoryFileOptions options_;
  std::uint64_t at_ = 0;
  std::atomic<int> reads_{0};
};

class MemoryFiles : public ConversionFiles {
 public:
  // Files by their DOS path, exactly as the program names them.
  std::map<std::string, std::string> files;
  MemoryFileOptions fileOptions;
  // Archives keep only their size (benchmarks): files[path] holds it as text.
  bool discardArchives = false;

  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override {
    const auto file = files.find(std::string(path));
    if (file == files.end())
      Fail(kFileNotFound, Place::kPosixOpen, "cannot open " + std::string(path));
    return std::make_unique<MemoryInputFile>(file->second, fileOptions);
  }

  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override {
    return std::make_unique<Archive>(*this, std::string(path));
  }

 private:
  class Archive : public OutputFile {
   public:
    Archive(MemoryFiles& platform, std::string path)
        : platform_(platform), path_(std::move(path)) {}
    void Write(std::string_view bytes) override {
      if (platform_.discardArchives) {
        size_ += bytes.size();
      } else {
        bytes_.append(bytes);
      }
    }
    FinishResult Finish() override {
      if (platform_.files.count(path_) > 0) return FinishResult::kNameTaken;
      platform_.files[path_] =
          platform_.discardArchives ? std::to_string(size_) : std::move(bytes_);
      return FinishResult::kDone;
    }

   private:
    MemoryFiles& platform_;
    std::string path_;
    std::string bytes_;
    std::uint64_t size_ = 0;
  };
};

}  // namespace arkivate::testing
