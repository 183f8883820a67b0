// The chunks after the first, converted by a few threads and the caller's.
// A ring of slots holds the chunks converted but not yet written: a thread
// takes the next chunk only when its slot is free, so at most threads + 2
// chunks are held at once, whatever the size of the log. The caller's
// thread writes them in the order of the log, and converts chunks itself
// while the next one to write is not ready.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "convert/chunk_reader.h"
#include "convert/line_cutter.h"
#include "convert/log_pass.h"
#include "platform/platform.h"
#include "text/aligned_buffer.h"
#include "text/text_file.h"

namespace arkivate {

// How many threads convert: one for a small log, or where the host offers
// one processor; else as many as it offers, within the cap and one chunk each.
unsigned ThreadsFor(InputFile& file, const Geometry& geometry, const ConversionOptions& options);

// A chunk's archive lines, held until they are written.
struct ChunkOutput {
  AlignedBuffer bytes;
  std::size_t used = 0;
};

// The sink (chunk_reader.h) of a chunk converted ahead: its own buffer,
// grown as its lines need.
struct BufferSink {
  ChunkOutput& output;
  std::size_t longest;
  char* Begin() {
    const std::size_t needed = output.used + longest + kBufferSlack;
    if (needed > output.bytes.capacity()) {
      output.bytes.Grow(std::max(needed, 2 * output.bytes.capacity()), output.used);
    }
    return output.bytes.data() + output.used;
  }
  char* Limit() { return output.bytes.data() + output.bytes.capacity() - kBufferSlack - longest; }
  void End(char* out) { output.used = static_cast<std::size_t>(out - output.bytes.data()); }
};

class ParallelPass {
 public:
  ParallelPass(InputFile& file, const std::string& path, const Geometry& geometry,
               const LineCutter& cutter, unsigned threads);
  // Stops the threads and waits for them.
  ~ParallelPass();

  // Starts up to `count` threads; returns how many started. A thread that
  // cannot be started (no memory, no more threads) is simply not there.
  unsigned Start(unsigned count);

  // Hands the chunks from 1 on to write(lines, result) in order, until
  // `write` returns false or the last chunk is written. `write` must return
  // false (or throw) for a result that is not kDone or holds a failure: no
  // chunk after it is converted, so none would come. The caller's thread
  // converts chunks with `reader` while the next is not ready.
  template <class Write>
  void Run(ChunkReader& reader, Write write) {
    for (std::uint64_t i = 1; i < geometry_.Count(); ++i) {
      Slot& slot = slots_[i % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!slot.ready) {
          if (MayTake()) {
            const std::uint64_t j = next_++;
            lock.unlock();
            Convert(reader, j);
            lock.lock();
          } else {
            done_.wait(lock);
          }
        }
      }
      const bool goOn =
          write(std::string_view(slot.output.bytes.data(), slot.output.used), slot.result);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        written_ = i + 1;
      }
      work_.notify_one();
      if (!goOn) return;
    }
  }

 private:
  struct Slot {
    ChunkOutput output;
    ChunkResult result;
    bool ready = false;
  };

  // Under the lock: whether a chunk may be taken now.
  bool MayTake() const { return next_ < last_ && next_ < written_ + slots_.size(); }

  void Work(ChunkReader& reader);

  // Converts chunk i into its slot; a failure is kept in the slot's result.
  void Convert(ChunkReader& reader, std::uint64_t i);

  InputFile& file_;
  const std::string& path_;
  const Geometry& geometry_;
  const LineCutter& cutter_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<ChunkReader>> readers_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable work_;  // a chunk may be taken, or the pass stops
  std::condition_variable done_;  // the next chunk to write is ready
  bool stop_ = false;
  std::uint64_t next_ = 1;                  // the next chunk to take
  std::uint64_t written_ = 1;               // chunks written (the first by the caller)
  std::uint64_t last_ = geometry_.Count();  // chunks worth taking
};

}  // namespace arkivate
