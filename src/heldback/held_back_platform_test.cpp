#include "heldback/held_back_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace arkivate {
namespace {

// The count eight bytes at a time against one byte by byte, in texts made
// of line feeds and the bytes a word-wide test could take for one (0x8a has
// the line feed's low bits, 0x00 and 0xff the extremes), at every length
// and start, and in runs long enough to fill a lane.
TEST(CountLineFeeds, CountsWhatAByteByByteCountFinds) {
  std::mt19937 random(29);
  const char alphabet[] = {'\n', '\r', '\x8a', '\x0b', '\x09', '\x00', '\xff', 'A'};
  for (std::size_t size :
       {0, 1, 7, 8, 9, 15, 16, 17, 64, 255, 2040, 2047, 2048, 2049, 4096, 70000}) {
    for (int round = 0; round < 4; ++round) {
      std::string text(size + 8, ' ');
      for (char& c : text) c = alphabet[random() % (round == 3 ? 1 : sizeof alphabet)];
      for (std::size_t start = 0; start < 8; ++start) {
        const std::string_view part = std::string_view(text).substr(start, size);
        EXPECT_EQ(CountLineFeeds(part),
                  static_cast<std::uint64_t>(std::count(part.begin(), part.end(), '\n')))
            << "size " << size << ", start " << start << ", round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace arkivate
