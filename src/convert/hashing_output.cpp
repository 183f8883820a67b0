#include "convert/hashing_output.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "failure/failure.h"

namespace arkivate {
namespace {

// Four slots of 128 KiB: the writer rarely waits for the hash, the file
// gets twice as much in a call as the pass hands on (half the calls of the
// build before the hash), and the run's peak memory grows by half a MiB at
// most.
constexpr std::size_t kSlots = 4;
constexpr std::size_t kSlotSize = 128 * 1024;

}  // namespace

HashingOutput::HashingOutput(std::unique_ptr<OutputFile> file, bool beside)
    : file_(std::move(file)) {
  if (!beside) return;
  slots_.resize(kSlots);
  for (Slot& slot : slots_) slot.bytes.Allocate(kSlotSize);
  try {
    thread_ = std::thread([this] { Hash(); });
  } catch (const std::system_error&) {
    slots_.clear();  // no thread: the writer's thread hashes
  }
}

HashingOutput::~HashingOutput() {
  try {
    if (!slots_.empty()) HandOnPart();
  } catch (const Failure&) {
    // The run is already ending on a failure; the first one is reported.
  }
  Stop();
}

void HashingOutput::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HashingOutput::Hash() {
  std::size_t readAt = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot& slot = slots_[readAt];
    changed_.wait(lock, [&] { return slot.full || done_; });
    if (!slot.full) return;  // done, and nothing left to hash
    lock.unlock();
    try {
      sha_.Update(std::string_view(slot.bytes.data(), slot.used));
    } catch (const Failure& failure) {
      lock.lock();
      failure_ = failure.what();
      changed_.notify_all();
      return;
    }
    lock.lock();
    slot.full = false;
    slot.used = 0;
    readAt = (readAt + 1) % slots_.size();
    if (&slot == awaited_) changed_.notify_all();
  }
}

void HashingOutput::Write(std::string_view bytes) {
  if (slots_.empty()) {
    file_->Write(bytes);
    sha_.Update(bytes);
    return;
  }
  while (!bytes.empty()) {
    Slot& slot = slots_[writeAt_];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (slot.full && !failure_) {
        // A whole ring ahead of the hash: on once it has freed this slot
        // and the next, so that the two threads meet every other slot, not
        // at every one (a dry run, which writes no file, waits throughout).
        const Slot& next = slots_[(writeAt_ + 1) % slots_.size()];
        awaited_ = &next;
        changed_.wait(lock, [&] { return !next.full || failure_; });
        awaited_ = nullptr;
      }
      if (failure_) Fail(kOutOfMemory, Place::kDigestFailed, *failure_);
    }
    // The slot is the writer's alone until it is marked full.
    const std::size_t piece = std::min(bytes.size(), kSlotSize - slot.used);
    std::memcpy(slot.bytes.data() + slot.used, bytes.data(), piece);
    slot.used += piece;
    bytes.remove_prefix(piece);
    if (slot.used == kSlotSize) HandOn(slot);
  }
}

void HashingOutput::HandOn(Slot& slot) {
  try {
    file_->Write(std::string_view(slot.bytes.data(), slot.used));
  } catch (...) {
    slot.used = 0;  // the run fails; never written twice
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.full = true;
  }
  changed_.notify_all();
  writeAt_ = (writeAt_ + 1) % slots_.size();
}

void HashingOutput::HandOnPart() {
  Slot& slot = slots_[writeAt_];
  {
    // Full: still the hash's, with nothing of the writer's in it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot.full || slot.used == 0) return;
  }
  HandOn(slot);
}

FinishResult HashingOutput::Finish() {
  if (!slots_.empty()) HandOnPart();
  return file_->Finish();
}

std::optional<FileIdentity> HashingOutput::Identity() {
  if (!slots_.empty()) HandOnPart();
  return file_->Identity();
}

std::string HashingOutput::HexDigest() {
  if (!slots_.empty()) {
    HandOnPart();
    Stop();
    if (failure_) Fail(kOutOfMemory, Place::kDigestFailed, *failure_);
    slots_.clear();
  }
  return sha_.HexDigest();
}

}  // namespace arkivate
