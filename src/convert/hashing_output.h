// The archive's bytes hashed as they go to the file, so that the checksum
// list holds the digest of what the conversion wrote, never of a second
// reading. With more than one processor the bytes are gathered, in order,
// into the slots of a small ring: each full slot goes to the file in one
// call, then to the hash, which runs on a thread of its own beside the
// writer. With one the writer's thread hashes what it writes, as it
// writes it.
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
  // Hands what the ring holds to the file, as an unfinished writer does.
  ~HashingOutput() override;

  // With the ring, the file gets the bytes a slot at a time: its failure
  // comes out of the Write that fills a slot, or out of what hands on the
  // last part (Finish, Identity, HexDigest).
  void Write(std::string_view bytes) override;
  // Both once every byte written is in the file.
  FinishResult Finish() override;
  std::optional<FileIdentity> Identity() override;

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
  // A slot the writer filled: into the file, then to the hash.
  void HandOn(Slot& slot);
  // The slot being filled, if it holds any byte.
  void HandOnPart();
  void Stop();

  std::unique_ptr<OutputFile> file_;
  Sha256 sha_;
  std::vector<Slot> slots_;
  std::size_t writeAt_ = 0;        // the slot the writer fills next
  const Slot* awaited_ = nullptr;  // the slot whose freeing the writer waits for
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::optional<std::string> failure_;  // what stopped the hash thread
  std::thread thread_;
};

}  // namespace arkivate
