// What either pass over the log (the chunked one, the line-by-line
// reference) is told and what it tells: both convert the same lines into
// the same archive bytes, and say the same of the log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace arkivate {

// How the pass is made; the archive and the result are the same every way.
struct ConversionOptions {
  // Threads that convert at once: 0 for as many as the host offers the
  // source (InputFile::ConcurrentReaders, at most kMaxConversionThreads),
  // and then only for a log of kParallelLogSize bytes or more; 1 for the
  // serial pass, which starts no thread at all.
  unsigned threads = 0;
  // The bytes of a chunk, the unit of reading and of work: 0 for
  // kChunkSize. Any size gives the same archive; the tests use small ones.
  std::size_t chunkBytes = 0;
  // The plain serial reading, line by line through a TextFileReader: the
  // reference that the chunked pass is tested against.
  bool lineByLine = false;
};

inline constexpr unsigned kMaxConversionThreads = 4;
inline constexpr std::uint64_t kParallelLogSize = 4u << 20;
inline constexpr std::size_t kChunkSize = 128 * 1024;

// What a pass read of the log, once every line is in the archive.
struct LogRead {
  // The log as read: its size is where the reading stopped (the first byte
  // after the Ctrl-Z marks when text follows them), linesEnd where the last
  // line with its line end ended.
  FileIdentity identity;
  // False when text follows an end-of-file mark: the log was not read to
  // its very end.
  bool whole = true;
  // The lines converted, from `from` up to where the reading stopped (the
  // last one counted too when no line end follows it), and those of them
  // that a delete string dropped: what the run reports of the log.
  std::uint64_t records = 0;
  std::uint64_t dropped = 0;
};

}  // namespace arkivate
