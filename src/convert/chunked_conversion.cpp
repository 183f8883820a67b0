#include "convert/chunked_conversion.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include "convert/chunk_reader.h"
#include "convert/line_cutter.h"
#include "convert/parallel_pass.h"
#include "failure/failure.h"
#include "text/text_file.h"

namespace arkivate {
namespace {

// The sink (chunk_reader.h) of the serial pass and of the first chunk:
// straight into the archive's writer.
struct WriterSink {
  TextFileWriter& writer;
  std::size_t longest;
  char* Begin() { return writer.LinesBegin(longest); }
  char* Limit() { return writer.LinesLimit(longest); }
  void End(char* out) { writer.LinesEnd(out); }
};

// Where the lines converted ended, and the Ctrl-Z that ended the log, if
// one did; the lines of the chunks taken, and those dropped.
struct LinesRead {
  std::uint64_t linesEnd;
  std::uint64_t mark = kNoOffset;
  std::uint64_t records = 0;
  std::uint64_t dropped = 0;
};

// Converts the chunks into the archive in the log's order, the first one
// held by `reader` already: on a few threads for a large log, else on this
// one. Fails as the line-by-line reading does, for the first line too long
// or a read that failed, wherever it falls.
LinesRead ConvertEveryChunk(InputFile& file, const std::string& path, const Geometry& geometry,
                            ChunkReader& reader, const LineCutter& cutter, TextFileWriter& archive,
                            const ConversionOptions& options) {
  WriterSink toArchive{archive, cutter.maxOutput()};
  // Takes a chunk's result in the order of the log; false once the log has
  // ended at a Ctrl-Z.
  LinesRead read{geometry.from};
  const auto take = [&](const ChunkResult& chunk) {
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    if (chunk.ending == Ending::kTooLong) FailLineTooLong(path);
    if (chunk.linesEnd != kNoOffset) read.linesEnd = chunk.linesEnd;
    if (chunk.ending == Ending::kAtMark) read.mark = chunk.mark;
    read.records += chunk.records;
    read.dropped += chunk.dropped;
    return chunk.ending == Ending::kDone;
  };

  const unsigned threads = ThreadsFor(file, geometry, options);
  std::unique_ptr<ParallelPass> parallel;
  if (threads > 1) {
    parallel = std::make_unique<ParallelPass>(file, path, geometry, cutter, threads);
    if (parallel->Start(threads - 1) == 0) parallel.reset();
  }
  bool goOn = take(
      reader.Walk(reader.Index(geometry.from), reader.Index(geometry.Stop(0)), cutter, toArchive));
  if (goOn && parallel) {
    parallel->Run(reader, [&](std::string_view lines, const ChunkResult& chunk) {
      const bool more = take(chunk);
      archive.WriteLines(lines);
      return more;
    });
  } else {
    for (std::uint64_t i = 1; goOn && i < geometry.Count(); ++i) {
      goOn = take(ConvertChunk(reader, geometry, i, cutter, toArchive));
    }
  }
  return read;
}

// Code 62 when there is nothing from `from` on, before any buffer is taken:
// the daily ending of a kept log that has had nothing added.
Geometry GeometryOf(InputFile& log, const std::string& path, std::uint64_t from,
                    std::uint64_t until, const ConversionOptions& options) {
  const Geometry geometry{from, std::max(std::min(log.Identity().size, until), from),
                          options.chunkBytes > 0 ? options.chunkBytes : kChunkSize};
  if (geometry.end == from) FailReadPastEnd(path);
  return geometry;
}

}  // namespace

ChunkedPass::ChunkedPass(std::unique_ptr<InputFile> log, const std::string& path,
                         std::uint64_t from, std::uint64_t until, const ConversionOptions& options)
    : log_(std::move(log)),
      path_(path),
      options_(options),
      geometry_(GeometryOf(*log_, path_, from, until, options)),
      reader_(*log_, path_, geometry_) {
  // The first line decides, before anything is created: none (a Ctrl-Z
  // first) or one too long fails, one beginning with "-" is refused.
  reader_.Load(from, std::min<std::uint64_t>(geometry_.end, geometry_.Stop(0) + kLookAhead));
}

bool ChunkedPass::FirstLineRefuses() {
  return reader_.FirstLineLength() > 0 && reader_.At(reader_.Index(geometry_.from)) == '-';
}

LogRead ChunkedPass::Convert(const ColumnCuts& cuts, TextFileWriter& archive) {
  const LineCutter cutter(cuts);
  const LinesRead read =
      ConvertEveryChunk(*log_, path_, geometry_, reader_, cutter, archive, options_);
  // As the line-by-line reading: the source counts as read whole when
  // nothing but end marks follows the first one.
  const std::uint64_t text = read.mark == kNoOffset ? geometry_.end : reader_.PastMarks(read.mark);
  LogRead result{log_->Identity(), text == geometry_.end, read.records, read.dropped};
  result.identity.size = text;
  result.identity.linesEnd = read.linesEnd;
  return result;
}

}  // namespace arkivate
