// The plain serial reading of the log, one line at a time through a
// TextFileReader: the reference that the chunked pass is tested and fuzzed
// against, in the same two steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "convert/line_conversion.h"
#include "convert/log_pass.h"
#include "platform/platform.h"
#include "text/text_file.h"

namespace arkivate {

class LineByLinePass {
 public:
  // Reads the first line: code 62 when there is none from `from` on.
  LineByLinePass(std::unique_ptr<InputFile> log, const std::string& path, std::uint64_t from,
                 std::uint64_t until);
  // Its first line is a view into its own reader.
  LineByLinePass(const LineByLinePass&) = delete;
  LineByLinePass& operator=(const LineByLinePass&) = delete;
  // The first line begins with "-": the log is an archive already.
  bool FirstLineRefuses() const { return !first_.empty() && first_.front() == '-'; }
  // Every line into `archive`, whose header is written.
  LogRead Convert(const ColumnCuts& cuts, TextFileWriter& archive);

 private:
  TextFileReader reader_;
  std::string_view first_;  // into the reader's buffer, until the next line is read
};

}  // namespace arkivate
