// The deterministic synthetic terminal log of the benchmarks, in the
// built-in column layout: call signs, dates, times, a share of lines that
// the benchmark's delete strings ("SWITCH", "00:00") drop, and some short
// and empty lines. Every machine writes the same log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace arkivate::bench {

class LogGenerator {
 public:
  // The next line with its CR LF.
  const std::string& NextLine() {
    const int kind = Below(100);
    if (kind < 2) {
      line_.clear();  // an empty line
    } else if (kind < 4) {
      line_ = "*** reconnected " + Two(Below(24)) + ":" + Two(Below(60));  // a short line
    } else {
      const std::string call = kind < 14 ? "SWITCH" : CallSign();
      const std::string date = Two(1 + Below(28)) + "/" + Two(1 + Below(12)) + "/2026";
      const int h = Below(24), m = Below(60), s = Below(60);
      const std::string start = Two(h) + ":" + Two(m) + ":" + Two(s);
      const std::string end =
          kind < 20 ? "00:00:00" : Two((h + 1) % 24) + ":" + Two(Below(60)) + ":" + Two(Below(60));
      line_ = Padded(call, 11) + Padded("via " + CallSign(), 11) + date + " " + start + " " +
              Padded("to " + CallSign(), 13) + end;
    }
    line_ += "\r\n";
    return line_;
  }

  // Lines up to at least `bytes` bytes.
  std::string Log(std::uint64_t bytes) {
    std::string log;
    log.reserve(bytes + 128);
    while (log.size() < bytes) log += NextLine();
    return log;
  }

 private:
  // A small fixed generator (xorshift).
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

  std::string CallSign() {
    static const char* prefixes[] = {"DL", "G", "PA", "OE", "F", "ON", "SM", "OK", "HB9", "EA"};
    std::string call = prefixes[Below(10)];
    call += static_cast<char>('0' + Below(10));
    for (int i = 0; i < 2 + Below(2); ++i) call += static_cast<char>('A' + Below(26));
    if (Below(3) == 0) call += "-" + std::to_string(1 + Below(15));
    return call;
  }
  static std::string Padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  }
  static std::string Two(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
  }

  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
  std::string line_;
};

}  // namespace arkivate::bench
