// The chunked pass over any log against the line-by-line reading: small
// chunks, one thread or several, read in pieces, from any offset and up to
// any end; the archive, the result and the failure must be the same. The
// line-end scanners each give the byte-by-byte reading's answers on the
// same bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/log_conversion.h"
#include "fuzz_support.h"
#include "support/conversion_in_memory.h"
#include "text/aligned_buffer.h"
#include "text/line_scanner.h"

namespace {

using namespace arkivate;

void ScannersAgree(std::string_view bytes) {
  const std::size_t words = bytes.size() / kCacheLine;
  AlignedBuffer blocks(words * kCacheLine + kCacheLine);
  std::memcpy(blocks.data(), bytes.data(), words * kCacheLine);
  std::vector<std::uint64_t> plain(words + 1), other(words + 1);
  const bool mark = MapLineEnds(ScannerKind::kScalar, blocks.data(), words, plain.data());
  fuzz::Expect(mark == (std::memchr(blocks.data(), '\x1a', words * kCacheLine) != nullptr));
  const char* first = FindCrOrLf(ScannerKind::kScalar, bytes.data(), bytes.size());
  for (const ScannerKind kind : AvailableScanners()) {
    fuzz::Expect(FindCrOrLf(kind, bytes.data(), bytes.size()) == first);
    fuzz::Expect(MapLineEnds(kind, blocks.data(), words, other.data()) == mark);
    fuzz::Expect(std::memcmp(plain.data(), other.data(), words * sizeof(std::uint64_t)) == 0);
  }
}

// The bytes of the longest line, between line ends (CR or LF).
std::size_t LongestLine(std::string_view log) {
  std::size_t longest = 0;
  std::size_t line = 0;
  for (const char c : log) {
    line = c == '\r' || c == '\n' ? 0 : line + 1;
    longest = std::max(longest, line);
  }
  return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Long lines are where chunks and the longest line meet: an odd fourth
  // byte puts a run of up to 20 000 bytes in the middle of the log.
  std::string log(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (data[3] & 1) log.insert(log.size() / 2, static_cast<std::size_t>(data[3]) * 80, 'x');
  ScannersAgree(log);

  testing::Case c;
  c.log = log;
  c.deleteStrings = {"SW", "00:0"};
  c.from = data[0] % 4 == 0 && !log.empty() ? data[0] % log.size() : 0;
  c.until = data[1] % 3 == 0 ? c.from + data[1] * 7u : kWholeFile;
  c.file.readPiece = 1 + data[2] % 7 * 100;
  const testing::Seen plain = testing::Convert(c, ConversionOptions{1, 0, true});
  // The counts against the archive: three header lines, then one per record kept.
  fuzz::Expect(!plain.archive || std::ranges::count(*plain.archive, '\n') ==
                                     3 + static_cast<std::int64_t>(plain.records - plain.dropped));
  // A chunk that begins inside a line reads on to the line's end, as far
  // as the longest line a log may have: with chunks of 16 bytes, a 16 KiB
  // line would be read again for each of its thousand chunks. A chunk of at
  // least an eighth of the longest line keeps each input's work linear in
  // its length, and that line still runs across eight chunk boundaries.
  const std::size_t chunk =
      std::max<std::size_t>(16 + static_cast<std::size_t>(data[2]) * 5, LongestLine(log) / 8);
  c.file.concurrentReaders = 1 + data[3] % 4;
  for (const unsigned threads : {1u, 3u}) {
    fuzz::Expect(
        testing::Same(testing::Convert(c, ConversionOptions{threads, chunk, false}), plain));
  }
  return 0;
}
