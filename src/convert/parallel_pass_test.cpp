/*
 * Checks how many threads a conversion gets, and that splitting the work leaves the result as it
 * was. ThreadsFor is tried on a table of cases. Then one log is converted chunk by chunk in a
 * plain loop, and a ParallelPass over the same geometry and cutter must give the same bytes and
 * totals for several thread counts.
 */
#include "convert/parallel_pass.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"
#include "support/memory_platform.h"

namespace arkivate {
namespace {

using testing::MemoryFileOptions;
using testing::MemoryInputFile;

TEST(ThreadsFor, TheLogTheHostAndTheOptionsSizeThePass) {
  struct Row {
    std::uint64_t logSize;
    unsigned hostReaders;
    unsigned optionThreads;
    std::size_t chunk;
    unsigned threads;
  };
  // A request above 0 overrides the log size and the host's readers, but not the number of chunks:
  // 100 bytes in chunks of 10 make ten chunks and leave all 6 threads, while chunks of 50 make
  // two, so 2 threads.
  const std::vector<Row> rows = {
      {kParallelLogSize - 1, 8, 0, kChunkSize, 1},  // a small log: no thread
      {kParallelLogSize, 1, 0, kChunkSize, 1},      // one processor
      {kParallelLogSize, 3, 0, kChunkSize, 3},
      {kParallelLogSize, 16, 0, kChunkSize, kMaxConversionThreads},
      {kParallelLogSize, 16, 0, kParallelLogSize / 2, 2},  // one chunk each
      {100, 1, 6, 10, 6},                                  // asked for
      {100, 1, 6, 50, 2},
      {100, 1, 1, 10, 1},
  };
  for (const Row& row : rows) {
    const std::string log(row.logSize, 'x');
    MemoryFileOptions options;
    options.concurrentReaders = row.hostReaders;
    MemoryInputFile file(log, options);
    const Geometry geometry{0, row.logSize, row.chunk};
    ConversionOptions conversion;
    conversion.threads = row.optionThreads;
    EXPECT_EQ(ThreadsFor(file, geometry, conversion), row.threads)
        << row.logSize << " bytes, " << row.hostReaders << " readers, " << row.optionThreads
        << " asked, chunks of " << row.chunk;
  }
}

// The chunks come to the writer in the log's order, each whole, from any
// number of threads; after a chunk that ends the log none comes.
TEST(ParallelPass, HandsTheChunksOverInOrder) {
  // The lines are 63 to 66 bytes long, so the borders of the 700-byte chunks fall at shifting
  // places in them.
  std::string log;
  for (int i = 0; i < 400; ++i) {
    log += "DL" + std::to_string(i % 10) + "ABC-" + std::to_string(i % 16) +
           "   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:" + std::to_string(i % 60) +
           (i % 3 == 0 ? "\n" : "\r\n");
  }
  const Settings settings = BuiltInSettings("C:\\TERM");
  const std::vector<std::string> strings = {"DL3"};
  const ColumnCuts cuts = PrepareCuts(settings.columns, strings);
  const LineCutter cutter(cuts);
  for (const bool marked : {false, true}) {
    std::string source = log;
    // Inserted before the geometry is built, because source.size() has to count the extra byte.
    if (marked) source.insert(source.size() / 2, "\x1a");
    MemoryInputFile file(source, MemoryFileOptions{});
    const Geometry geometry{0, source.size(), 700};

    // The chunks one after the other, on this thread.
    std::string expected;
    std::uint64_t lastExpected = 0, recordsExpected = 0, droppedExpected = 0;
    {
      ChunkReader reader(file, "F", geometry);
      for (std::uint64_t i = 1; i < geometry.Count(); ++i) {
        ChunkOutput output;
        output.bytes.Allocate(geometry.chunk + cutter.maxOutput() + kBufferSlack);
        BufferSink sink{output, cutter.maxOutput()};
        const ChunkResult result = ConvertChunk(reader, geometry, i, cutter, sink);
        expected.append(output.bytes.data(), output.used);
        // Chunk numbers start at 1 here, so the last one converted is also the count. It is set
        // before the break because the chunk that ends the log is handed over too.
        lastExpected = i;
        recordsExpected += result.records;
        droppedExpected += result.dropped;
        if (result.ending != Ending::kDone) break;
      }
    }
    for (const unsigned threads : {1u, 2u, 5u}) {
      ChunkReader reader(file, "F", geometry);
      ParallelPass pass(file, "F", geometry, cutter, threads);
      ASSERT_EQ(pass.Start(threads), threads);
      std::string seen;
      std::uint64_t chunks = 0, records = 0, dropped = 0;
      // The totals are changed without a lock, which relies on Run handing over one chunk at a
      // time.
      pass.Run(reader, [&](std::string_view lines, const ChunkResult& result) {
        seen += lines;
        ++chunks;
        records += result.records;
        dropped += result.dropped;
        return result.ending == Ending::kDone;
      });
      const std::string what = std::to_string(threads) + " threads" + (marked ? ", a Ctrl-Z" : "");
      EXPECT_EQ(seen, expected) << what;
      EXPECT_EQ(chunks, lastExpected) << what;
      EXPECT_EQ(records, recordsExpected) << what;
      EXPECT_EQ(dropped, droppedExpected) << what;
    }
  }
}

}  // namespace
}  // namespace arkivate
