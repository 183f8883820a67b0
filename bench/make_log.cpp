// Writes the deterministic synthetic terminal log of the benchmarks
// (log_generator.h), of about the size asked for.
//   make_log <bytes> <file>
#include <cstdio>
#include <cstdlib>

#include "log_generator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_log <bytes> <file>\n");
    return 2;
  }
  const unsigned long long target = std::strtoull(argv[1], nullptr, 10);
  std::FILE* file = std::fopen(argv[2], "wb");
  if (!file) return 1;
  arkivate::bench::LogGenerator generator;
  unsigned long long written = 0;
  while (written < target) {
    const std::string& line = generator.NextLine();
    std::fwrite(line.data(), 1, line.size(), file);
    written += line.size();
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
