// Bytes per second of the steps of a conversion: reading lines, cutting
// them, and the whole pass over a log held in memory on one thread and on
// several (the conversion's own speed, without the host's copies).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/built_in_settings.h"
#include "convert/line_conversion.h"
#include "convert/log_conversion.h"
#include "core/settings.h"
#include "hosts/posix_platform.h"
#include "log_generator.h"
#include "support/memory_platform.h"
#include "text/line_scanner.h"
#include "text/text_file.h"

namespace arkivate {
namespace {

// Times the steps of a conversion on two fixed inputs: this one line, cut and converted alone or
// repeated into a temporary file, and the synthetic log that MemoryLog keeps for the whole-log and
// line-end runs. Both logs are function statics, first asked for before a timed loop, so making
// them is not measured. After its loop each benchmark reports the bytes covered, line ends
// included.
constexpr const char* kLine = "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30";

// A 16 MiB log in a temporary file, made once and removed at exit.
struct TemporaryLog {
  std::string path;
  ~TemporaryLog() { ::unlink(path.c_str()); }
};

const std::string& LogPath() {
  // The object is built in place from the lambda's string, so there is no temporary TemporaryLog
  // whose destructor would unlink the file early.
  static const TemporaryLog log{[] {
    std::string name = "/tmp/arkivate-microbench-XXXXXX";
    const int fd = ::mkstemp(name.data());
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += std::string(kLine) + "\r\n";
    // A chunk is 16132 whole lines of 65 bytes, 1048580 in all, so sixteen of them come to
    // slightly more than 16 MiB.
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
  // The count has already grown over all passes, so it is not multiplied by the iterations as in
  // the other benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(ReadLines)->Unit(benchmark::kMillisecond);

void CutLines(benchmark::State& state) {
  const Settings settings = BuiltInSettings("C:\\TERM");
  const std::vector<std::string> strings = {"SWITCH", "00:00"};
  const ColumnCuts cuts = PrepareCuts(settings.columns, strings);
  std::string padded = std::string(kLine) + std::string(kBufferSlack, ' ');
  // The view ends after the line's 63 bytes; the blanks behind it stay in padded, so reading up to
  // kBufferSlack bytes further is still inside the string.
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
  // 65 is the 63 bytes of kLine and its CR LF, so it has to change with kLine.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 65));
}
BENCHMARK(ConvertWholeLine);

// The synthetic log of make_log, 64 MiB of it.
const std::string& MemoryLog() {
  static const std::string log = bench::LogGenerator().Log(64u << 20);
  return log;
}

// range(0): threads (1: the serial pass); range(1): 1 for the line-by-line
// reading instead; range(2): 1 for no delete strings.
void ConvertLogInMemory(benchmark::State& state) {
  testing::MemoryFiles platform;
  platform.discardArchives = true;
  platform.fileOptions.concurrentReaders = static_cast<unsigned>(state.range(0));
  Settings settings = BuiltInSettings("C:\\TERM");
  if (state.range(2) == 0) settings.deleteStrings = {"SWITCH", "00:00"};
  const ArchivePaths paths =
      MakeArchivePaths("19970314", settings.currentDir, settings.logName, settings.savePath);
  platform.files[paths.sourcePath] = MemoryLog();
  ConversionOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  options.lineByLine = state.range(1) != 0;
  const HeaderLayout layout = ComputeHeaderLayout(settings.columns);
  const IdentityTexts ids = PrepareIdentityTexts();
  for (auto _ : state) {
    // Each pass starts without the archive that an earlier pass left under this name; both this
    // erasing and the naming below count in the time.
    platform.files.erase(paths.archivePath);
    PendingArchive pending =
        ConvertLog(platform, paths, settings, layout, ids, 0, kWholeFile, options);
    NameArchive(pending);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MemoryLog().size()));
}
// The first three runs use one thread and differ in reading and delete strings; the rest add
// threads to the second. Real time is measured because the library's default, the main thread's
// CPU time, would leave out the other threads' work.
BENCHMARK(ConvertLogInMemory)
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 0, 0})
    ->Args({4, 0, 0})
    ->Args({8, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The line-end search of each scanner over the synthetic log.
void FindLineEnds(benchmark::State& state) {
  const auto kind = static_cast<ScannerKind>(state.range(0));
  const std::string& log = MemoryLog();
  for (auto _ : state) {
    std::size_t lines = 0;
    // Each find is a single byte that ++p steps over, so a CR LF counts twice. After the log's
    // final LF, p equals end, and the search of zero bytes must give null to stop.
    for (const char *p = log.data(), *end = p + log.size();
         (p = FindCrOrLf(kind, p, static_cast<std::size_t>(end - p))) != nullptr; ++p)
      ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetLabel(ScannerName(kind));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}

void MapLineEndsOf(benchmark::State& state) {
  const auto kind = static_cast<ScannerKind>(state.range(0));
  AlignedBuffer block(1u << 20);
  std::memcpy(block.data(), MemoryLog().data(), block.capacity());
  // One bit stands for each byte: 1 MiB needs 16384 words, and the same number tells MapLineEnds
  // how many 64-byte blocks to read.
  std::vector<std::uint64_t> bits(block.capacity() / 64);
  for (auto _ : state) {
    MapLineEnds(kind, block.data(), bits.size(), bits.data());
    benchmark::DoNotOptimize(bits.data());
  }
  state.SetLabel(ScannerName(kind));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.capacity()));
}

// Called at registration, before main runs; the kind travels as an integer argument, which the two
// scanner benchmarks cast back.
void EveryScanner(benchmark::internal::Benchmark* b) {
  for (const ScannerKind kind : AvailableScanners()) b->Arg(static_cast<int>(kind));
}
BENCHMARK(FindLineEnds)->Apply(EveryScanner)->Unit(benchmark::kMillisecond);
BENCHMARK(MapLineEndsOf)->Apply(EveryScanner);

}  // namespace
}  // namespace arkivate

BENCHMARK_MAIN();
