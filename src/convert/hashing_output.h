// The archive's bytes hashed as they go to the file, so that the checksum
// list holds the digest of what the conversion wrote, never of a second
// reading. With more than one processor the hash runs on a thread of its
// own, fed copies of the bytes in order through a small ring, beside the
// writer; with one it runs on the writer's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "digest/sha256.h"
#include "platform/platform.h"
#include "text/aligned_buffer.h"

namespace arkivate {

class HashingOutput : public OutputFile {
 public:
  // `beside`: hash on a thread of its own (where it cannot be started, the
  // writer's thread hashes).
  HashingOutput(std::unique_ptr<OutputFile> file, bool beside);
  ~HashingOutput() override;

  void Write(std::string_view bytes) override;
  FinishResult Finish() override { return file_->Finish(); }
  std::optional<FileIdentity> Identity() override { return file_->Identity(); }

  // The digest of every byte written so far, once the hash has caught up;
  // nothing more may be written after it.
  std::string HexDigest();

 private:
  struct Slot {
    AlignedBuffer bytes;
    std::size_t used = 0;
    bool full = false;
  };
  void Hash();
  void Stop();

  std::unique_ptr<OutputFile> file_;
  Sha256 sha_;
  std::vector<Slot> slots_;
  std::size_t writeAt_ = 0;  // the slot the writer fills next
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::optional<std::string> failure_;  // what stopped the hash thread
  std::thread thread_;
};

}  // namespace arkivate
