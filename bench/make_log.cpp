// Writes a deterministic synthetic terminal log of about the size asked for,
// in the built-in column layout: call signs, dates, times, a share of lines
// that the benchmark's delete strings drop, and some short and empty lines.
//   make_log <bytes> <file>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A small fixed generator, so that every machine writes the same log.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

std::string CallSign(Random& r) {
  static const char* prefixes[] = {"DL", "G", "PA", "OE", "F", "ON", "SM", "OK", "HB9", "EA"};
  std::string call = prefixes[r.Below(10)];
  call += static_cast<char>('0' + r.Below(10));
  for (int i = 0; i < 2 + r.Below(2); ++i) call += static_cast<char>('A' + r.Below(26));
  if (r.Below(3) == 0) call += "-" + std::to_string(1 + r.Below(15));
  return call;
}

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_log <bytes> <file>\n");
    return 2;
  }
  const unsigned long long target = std::strtoull(argv[1], nullptr, 10);
  std::FILE* file = std::fopen(argv[2], "wb");
  if (!file) return 1;
  Random r;
  unsigned long long written = 0;
  std::string line;
  while (written < target) {
    const int kind = r.Below(100);
    if (kind < 2) {
      line.clear();  // an empty line
    } else if (kind < 4) {
      line = "*** reconnected " + Two(r.Below(24)) + ":" + Two(r.Below(60));  // a short line
    } else {
      const std::string call = kind < 14 ? "SWITCH" : CallSign(r);
      const std::string date = Two(1 + r.Below(28)) + "/" + Two(1 + r.Below(12)) + "/2026";
      const int h = r.Below(24), m = r.Below(60), s = r.Below(60);
      const std::string start = Two(h) + ":" + Two(m) + ":" + Two(s);
      const std::string end =
          kind < 20 ? "00:00:00"
                    : Two((h + 1) % 24) + ":" + Two(r.Below(60)) + ":" + Two(r.Below(60));
      line = Padded(call, 11) + Padded("via " + CallSign(r), 11) + date + " " + start + " " +
             Padded("to " + CallSign(r), 13) + end;
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), file);
    written += line.size();
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
