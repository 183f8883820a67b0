#include "convert/hashing_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "failure/failure.h"

namespace arkivate {
namespace {

// Takes what is written, as the archive's file would; fails its Write
// number `failAt` (counted from 1; 0: none) with a disk that is full, and
// tells how much it held when it was finished or asked for its identity.
struct Collecting : OutputFile {
  explicit Collecting(std::string& into, int failAt = 0) : into_(into), failAt_(failAt) {}
  void Write(std::string_view bytes) override {
    if (++writes_ == failAt_) Fail(kDiskFull, Place::kPosixWrite, "cannot write: disk full");
    into_.append(bytes);
  }
  FinishResult Finish() override {
    heldAtFinish = into_.size();
    return FinishResult::kDone;
  }
  std::optional<FileIdentity> Identity() override {
    heldAtIdentity = into_.size();
    return std::nullopt;
  }
  std::string& into_;
  int failAt_;
  int writes_ = 0;
  std::size_t heldAtFinish = 0;
  std::size_t heldAtIdentity = 0;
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
      // The file has every byte once the digest is there, not before.
      const std::string digest = hashing.HexDigest();
      EXPECT_EQ(digest, Sha256Hex(written)) << "beside " << beside << ", " << most;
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

// Whatever ends the writing, the file holds every byte written before it
// is finished or asked what it is, and before the output is gone: bytes
// still in the ring are handed on first.
TEST(HashingOutput, TheFileHoldsEveryByteWrittenBeforeItEnds) {
  const std::size_t size = 5 * 128 * 1024 + 1000;  // round the ring, the last slot part full
  const std::string bytes(size, 'x');
  // How the writing ends, and what the file held then (none: only after).
  struct Case {
    const char* ending;
    std::function<void(HashingOutput&)> end;
    std::size_t Collecting::*held;
  };
  const Case cases[] = {
      {"Finish", [](HashingOutput& h) { h.Finish(); }, &Collecting::heldAtFinish},
      {"Identity", [](HashingOutput& h) { h.Identity(); }, &Collecting::heldAtIdentity},
      {"HexDigest then Finish",
       [](HashingOutput& h) {
         h.HexDigest();
         h.Finish();
       },
       &Collecting::heldAtFinish},
      {"destruction", [](HashingOutput&) {}, nullptr},
  };
  for (const bool beside : {false, true}) {
    for (const Case& c : cases) {
      std::string written;
      auto file = std::make_unique<Collecting>(written);
      Collecting& seen = *file;
      auto hashing = std::make_unique<HashingOutput>(std::move(file), beside);
      hashing->Write(std::string_view(bytes).substr(0, 1000));
      hashing->Write(std::string_view(bytes).substr(1000));
      c.end(*hashing);
      if (c.held) {
        EXPECT_EQ(seen.*c.held, size) << c.ending << ", beside " << beside;
      }
      hashing.reset();  // joins; a thread left running would end the test binary
      EXPECT_EQ(written.size(), size) << c.ending << ", beside " << beside;
    }
  }
}

// The file's failure reaches the writer as it was raised: from the Write
// that fills a slot of the ring, or from the digest, which hands on the
// last part; nothing hangs, the output goes away, and the bytes that
// failed are never handed to the file again.
TEST(HashingOutput, TheFilesFailureReachesTheWriter) {
  struct Case {
    int failAt;  // the file's write that fails
    int pieces;  // of 48 KiB: the third fills the ring's first slot
  };
  for (const bool beside : {false, true}) {
    for (const Case c : {Case{1, 2}, Case{1, 3}, Case{2, 8}, Case{3, 20}}) {
      std::string written;
      auto hashing =
          std::make_unique<HashingOutput>(std::make_unique<Collecting>(written, c.failAt), beside);
      std::string message;
      try {
        for (int i = 0; i < c.pieces; ++i) hashing->Write(std::string(48 * 1024, 'y'));
        hashing->HexDigest();
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), kDiskFull);
        message = failure.what();
      }
      EXPECT_EQ(message, "cannot write: disk full")
          << "write " << c.failAt << " of " << c.pieces << " pieces, beside " << beside;
      hashing.reset();
      const std::size_t each = beside ? 128 * 1024 : 48 * 1024;
      EXPECT_EQ(written.size(), (c.failAt - 1) * each)
          << "write " << c.failAt << " of " << c.pieces << " pieces, beside " << beside;
    }
  }
}

}  // namespace
}  // namespace arkivate
