#include "text/line_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/aligned_buffer.h"

namespace arkivate {
namespace {

constexpr std::size_t kBlocks = 3;

// What every scanner must answer for `bytes` (kBlocks blocks): the map of
// CRs and LFs and whether a Ctrl-Z is among them, read byte by byte.
struct Reading {
  std::vector<std::uint64_t> map = std::vector<std::uint64_t>(kBlocks);
  bool mark = false;
};

Reading ByteByByte(const std::string& bytes) {
  Reading r;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') r.map[i / 64] |= 1ull << (i % 64);
    r.mark = r.mark || bytes[i] == '\x1a';
  }
  return r;
}

std::string Named(ScannerKind kind) { return ScannerName(kind); }

// Each scanner against the byte-by-byte reading, with one byte of interest
// at every place of three blocks, over a background that is near to it in
// value (the plain version tests eight bytes at once by arithmetic, and the
// bytes one bit away from CR, LF and Ctrl-Z are where that could go wrong).
TEST(LineScanner, EveryScannerMapsLineEndsAndSeesTheMark) {
  const std::string backgrounds[] = {
      std::string(64 * kBlocks, 'x'), std::string(64 * kBlocks, '\x8d'),
      std::string(64 * kBlocks, '\x0c'), std::string(64 * kBlocks, '\x1b')};
  const char specials[] = {'\r', '\n', '\x1a', '\x8a', '\x9a', '\x0b', '\x19', '\0'};
  AlignedBuffer blocks(64 * kBlocks);
  for (const ScannerKind kind : AvailableScanners()) {
    for (const std::string& background : backgrounds) {
      for (const char special : specials) {
        for (std::size_t at = 0; at < 64 * kBlocks; ++at) {
          std::string bytes = background;
          bytes[at] = special;
          bytes[(at * 7 + 3) % bytes.size()] = '\n';  // a second line end elsewhere
          std::memcpy(blocks.data(), bytes.data(), bytes.size());
          const Reading expected = ByteByByte(bytes);
          Reading got;
          got.mark = MapLineEnds(kind, blocks.data(), kBlocks, got.map.data());
          const std::string row = Named(kind) + ", byte " + std::to_string(int(special) & 0xff) +
                                  " at " + std::to_string(at) + " on " +
                                  std::to_string(int(background[0]) & 0xff);
          EXPECT_EQ(got.map, expected.map) << row;
          EXPECT_EQ(got.mark, expected.mark) << row;
          // The search from every start finds the first CR or LF after it.
          for (std::size_t from : {std::size_t{0}, at, at / 2}) {
            const char* found = FindCrOrLf(kind, bytes.data() + from, bytes.size() - from);
            const std::size_t first = bytes.find_first_of("\r\n", from);
            EXPECT_EQ(found ? static_cast<std::size_t>(found - bytes.data()) : std::string::npos,
                      first)
                << row << ", from " << from;
          }
        }
      }
    }
  }
}

TEST(LineScanner, NoBlocksMapNothing) {
  std::uint64_t bits = 7;
  for (const ScannerKind kind : AvailableScanners()) {
    EXPECT_FALSE(MapLineEnds(kind, nullptr, 0, &bits)) << Named(kind);
    EXPECT_EQ(bits, 7u) << Named(kind);
  }
}

}  // namespace
}  // namespace arkivate
