/*
 * Converts the chunks of a log on several threads through a shared ring of slots. Each worker
 * takes the next chunk number under the mutex and converts it without the lock. Convert, which the
 * caller's thread also uses from Run, marks the slot ready under the mutex, and that hands the
 * slot's contents to the writer.
 */
#include "convert/parallel_pass.h"

#include <algorithm>
#include <exception>

namespace arkivate {

unsigned ThreadsFor(InputFile& file, const Geometry& geometry, const ConversionOptions& options) {
  // A count set in the options skips the size test and the cap, but not the limit of one thread
  // per chunk: 6 asked for on 100 bytes in chunks of 50 gives 2.
  std::uint64_t threads = options.threads;
  if (threads == 0) {
    if (geometry.end - geometry.from < kParallelLogSize) return 1;
    threads = std::min(file.ConcurrentReaders(), kMaxConversionThreads);
  }
  return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min(threads, geometry.Count())));
}

ParallelPass::ParallelPass(InputFile& file, const std::string& path, const Geometry& geometry,
                           const LineCutter& cutter, unsigned threads)
    : file_(file), path_(path), geometry_(geometry), cutter_(cutter), slots_(threads + 2) {}

ParallelPass::~ParallelPass() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a worker cannot miss the wake-up between testing stop_ and going
    // to sleep.
    stop_ = true;
  }
  work_.notify_all();
  for (auto& thread : threads_) thread.join();
}

unsigned ParallelPass::Start(unsigned count) {
  try {
    readers_.reserve(count);
    threads_.reserve(count);
    for (unsigned k = 0; k < count; ++k) {
      readers_.push_back(std::make_unique<ChunkReader>(file_, path_, geometry_));
      ChunkReader& reader = *readers_.back();
      threads_.emplace_back([this, &reader] { Work(reader); });
    }
  } catch (const std::exception&) {
    // Fewer threads, or none: the caller's thread converts what is left.
  }
  return static_cast<unsigned>(threads_.size());
}

void ParallelPass::Work(ChunkReader& reader) {
  for (;;) {
    std::uint64_t i;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stop_ || next_ >= last_ || MayTake(); });
      if (stop_ || next_ >= last_) return;
      i = next_++;
    }
    Convert(reader, i);
  }
}

void ParallelPass::Convert(ChunkReader& reader, std::uint64_t i) {
  Slot& slot = slots_[i % slots_.size()];
  slot.output.used = 0;
  try {
    if (slot.output.bytes.capacity() == 0) {
      slot.output.bytes.Allocate(geometry_.chunk / 2 + cutter_.maxOutput() + kBufferSlack);
    }
    BufferSink sink{slot.output, cutter_.maxOutput()};
    slot.result = ConvertChunk(reader, geometry_, i, cutter_, sink);
  } catch (...) {
    // An exception leaving a worker thread would end the program, so it travels in the result and
    // reaches the writer in its chunk's turn.
    slot.result = ChunkResult{};
    slot.result.failure = std::current_exception();
  }
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.ready = true;
    // Nothing after a Ctrl-Z, a line too long or a failed read counts.
    if (slot.result.failure || slot.result.ending != Ending::kDone) last_ = std::min(last_, i + 1);
    // Run sleeps only for chunk written_; it finds a later chunk ready when it gets there, so that
    // one needs no signal.
    wake = i == written_;
  }
  if (wake) done_.notify_one();
}

}  // namespace arkivate
