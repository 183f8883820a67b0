// Bytes per second of the two per-line steps of a conversion: reading lines
// and cutting them.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include "config/built_in_settings.h"
#include "convert/line_conversion.h"
#include "core/settings.h"
#include "platform/posix_platform.h"
#include "text/text_file.h"

namespace arkivate {
namespace {

constexpr const char* kLine = "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";

// A 16 MiB log in a temporary file, made once and removed at exit.
struct TemporaryLog {
  std::string path;
  ~TemporaryLog() { ::unlink(path.c_str()); }
};

const std::string& LogPath() {
  static const TemporaryLog log{[] {
    std::string name = "/tmp/arkivate-microbench-XXXXXX";
    const int fd = ::mkstemp(name.data());
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += std::string(kLine) + "\r\n";
    for (int i = 0; i < 16; ++i) {
      if (::write(fd, chunk.data(), chunk.size()) < 0) std::perror("write");
    }
    ::close(fd);
    return name;
  }()};
  return log.path;
}

void ReadLines(benchmark::State& state) {
  HostOptions options;
  options.workingDirectory = "/";
  options.writeOut = options.writeErr = [](std::string_view) {};
  PosixPlatform platform(options);
  const std::string dos = "C:" + LogPath();
  std::size_t bytes = 0;
  for (auto _ : state) {
    TextFileReader reader(platform, dos);
    while (!reader.AtEnd()) bytes += reader.ReadLine().size() + 2;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(ReadLines)->Unit(benchmark::kMillisecond);

void CutLines(benchmark::State& state) {
  const Settings settings = BuiltInSettings("C:\\TERM");
  const ColumnCuts cuts = PrepareCuts(settings.columns, {"SWITCH", "00:00"});
  std::string padded = std::string(kLine) + std::string(kBufferSlack, ' ');
  const std::string_view line(padded.data(), std::char_traits<char>::length(kLine));
  std::array<std::string_view, kColumnCount> fields;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CutFields(line, cuts, fields));
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (line.size() + 2)));
}
BENCHMARK(CutLines);

void ConvertWholeLine(benchmark::State& state) {
  const Settings settings = BuiltInSettings("C:\\TERM");
  const std::vector<std::string> deleteStrings = {"SWITCH", "00:00"};
  for (auto _ : state)
    benchmark::DoNotOptimize(ConvertLine(kLine, settings.columns, deleteStrings));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 65));
}
BENCHMARK(ConvertWholeLine);

}  // namespace
}  // namespace arkivate

BENCHMARK_MAIN();
