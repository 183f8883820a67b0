// A byte buffer that starts on a 64-byte boundary. The host copies file
// bytes into and out of it much faster when the buffer and the file offset
// agree modulo a cache line (a buffer 16 bytes off a page boundary, as a
// large malloc gives, makes a read take 2.5 times as long), and the
// line-end map reads it in aligned 64-byte blocks.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace arkivate {

inline constexpr std::size_t kCacheLine = 64;

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(std::size_t capacity) { Allocate(capacity); }

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

  // A new buffer of `capacity` bytes; what the old one held is gone. The
  // bytes are left uninitialised, so that pages never used are never touched.
  void Allocate(std::size_t capacity) {
    data_.reset(static_cast<char*>(::operator new(capacity, std::align_val_t(kCacheLine))));
    capacity_ = capacity;
  }
  // At least `capacity` bytes, the first `keep` of them kept.
  void Grow(std::size_t capacity, std::size_t keep) {
    if (capacity <= capacity_) return;
    AlignedBuffer bigger(capacity);
    if (keep > 0) std::memcpy(bigger.data(), data(), keep);
    *this = std::move(bigger);
  }

 private:
  struct Free {
    void operator()(char* p) const { ::operator delete(p, std::align_val_t(kCacheLine)); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t capacity_ = 0;
};

}  // namespace arkivate
