// The conversion pass in chunks. The log, from `from` to the size it had
// when it was opened (or `until`, when that comes first), is cut into chunks of a fixed size; a
// chunk converts the lines that begin in it (the last one may run on into the next chunk), so that
// chunks can be converted in any order, on several threads at once, and their archive lines written
// in the order of the log.
//
// Each chunk is read with one positional read into a buffer of its thread,
// looked through for the end-of-file mark (Ctrl-Z) first, so that no line
// after it is converted, then mapped for line ends (line_scanner.h) and cut
// line by line. One thread, the caller's, writes the archive, and converts
// chunks itself while the next one to write is not ready. A small log, or a
// host that offers one processor, is converted on the caller's thread alone,
// with no thread started; so is every log when no thread can be started.
//
// Everything the line-by-line reading does, this pass does the same: the
// same archive bytes, the same failure for the first line that is too long
// wherever it falls, the same refusal of a first line beginning with "-",
// the same end at a Ctrl-Z, the same result (source identity, linesEnd,
// archiveSize, the lines read and dropped). A log that turns out shorter than it was when opened
// was truncated while being read: that is a failure (code 62), no archive.
//
// Its parts: chunk_reader.h (the chunks and the walk over their lines),
// line_cutter.h (a line's archive line), delete_lanes.h (the delete test)
// and parallel_pass.h (the threads and the order of writing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert/chunk_reader.h"
#include "convert/line_conversion.h"
#include "convert/log_pass.h"
#include "platform/platform.h"
#include "text/text_file.h"

namespace arkivate {

// The pass in chunks over one log, made in two steps so that nothing is
// created for a log that is not converted.
class ChunkedPass {
 public:
  // Reads the first chunk. Code 62 when there is nothing from `from` on.
  ChunkedPass(std::unique_ptr<InputFile> log, const std::string& path, std::uint64_t from,
              std::uint64_t until, const ConversionOptions& options);
  // Its reader refers to its own members.
  ChunkedPass(const ChunkedPass&) = delete;
  ChunkedPass& operator=(const ChunkedPass&) = delete;
  // The first line begins with "-": the log is an archive already.
  bool FirstLineRefuses();
  // Every line into `archive`, whose header is written. Fails as the
  // line-by-line reading does, for the first line too long or a read that
  // failed, wherever it falls.
  LogRead Convert(const ColumnCuts& cuts, TextFileWriter& archive);

 private:
  std::unique_ptr<InputFile> log_;
  std::string path_;
  ConversionOptions options_;
  Geometry geometry_;
  ChunkReader reader_;
};

}  // namespace arkivate
