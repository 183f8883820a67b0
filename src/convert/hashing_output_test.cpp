#include "convert/hashing_output.h"

#include <gtest/gtest.h>

#include <random>

namespace arkivate {
namespace {

// Takes what is written, as the archive's file would.
struct Collecting : OutputFile {
  explicit Collecting(std::string& into) : into_(into) {}
  void Write(std::string_view bytes) override { into_.append(bytes); }
  FinishResult Finish() override { return FinishResult::kDone; }
  std::string& into_;
};

// Writes of every size, across the ring's slots or within one, give the
// digest of the bytes the file got, on a thread beside the writer or on
// the writer's.
TEST(HashingOutput, HashesWhatTheFileGetsInEitherMode) {
  std::mt19937 random(7);
  for (const bool beside : {false, true}) {
    for (const std::size_t most : {1u, 100u, 128u * 1024u, 128u * 1024u + 1u, 3u << 20}) {
      std::string written;
      HashingOutput hashing(std::make_unique<Collecting>(written), beside);
      std::size_t total = 0;
      while (total < (6u << 20)) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, most)(random);
        std::string piece(size, static_cast<char>('a' + total % 26));
        if (size > 0) piece[size / 2] = static_cast<char>(random());
        hashing.Write(piece);
        total += size + 1;
      }
      EXPECT_EQ(hashing.HexDigest(), Sha256Hex(written)) << "beside " << beside << ", " << most;
    }
  }
}

TEST(HashingOutput, AnUnfinishedHashStopsItsThread) {
  std::string written;
  auto hashing = std::make_unique<HashingOutput>(std::make_unique<Collecting>(written), true);
  hashing->Write(std::string(300 * 1024, 'x'));
  hashing.reset();  // joins; a thread left running would end the test binary
  SUCCEED();
}

}  // namespace
}  // namespace arkivate
