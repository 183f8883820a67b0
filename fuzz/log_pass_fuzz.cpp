// The chunked pass over any log against the line-by-line reading: small
// chunks, one thread or several, read in pieces, from any offset and up to
// any end; the archive, the result and the failure must be the same. The
// line-end scanners each give the byte-by-byte reading's answers on the
// same bytes.
#include <cstring>
#include <optional>

#include "config/built_in_settings.h"
#include "convert/line_conversion.h"
#include "core/identity_texts.h"
#include "fuzz_support.h"
#include "support/memory_platform.h"
#include "text/aligned_buffer.h"
#include "text/line_scanner.h"

namespace {

using namespace arkivate;

struct Seen {
  int code = 0;
  ConvertOutcome outcome = ConvertOutcome::kConverted;
  std::optional<std::string> archive;
  std::optional<FileIdentity> source;
  std::uint64_t archiveSize = 0;
};

bool SameSource(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  if (!a || !b) return !a && !b;
  return a->size == b->size && a->linesEnd == b->linesEnd;
}

Seen Convert(std::string_view log, std::uint64_t from, std::uint64_t until,
             const testing::MemoryFileOptions& file, const ConversionOptions& options) {
  testing::MemoryPlatform platform;
  platform.fileOptions = file;
  Settings settings = BuiltInSettings("C:\\TERM");
  settings.deleteStrings = {"SW", "00:0"};
  const ArchivePaths paths =
      MakeArchivePaths("19970314", settings.currentDir, settings.logName, settings.savePath);
  platform.files[paths.sourcePath] = std::string(log);
  Seen seen;
  try {
    const ConvertResult result =
        ConvertLog(platform, paths, settings, ComputeHeaderLayout(settings.columns),
                   PrepareIdentityTexts(), from, {}, until, options);
    seen.outcome = result.outcome;
    seen.source = result.source;
    seen.archiveSize = result.archiveSize;
  } catch (const Failure& failure) {
    seen.code = failure.code();
  }
  const auto archive = platform.files.find(paths.archivePath);
  if (archive != platform.files.end()) seen.archive = archive->second;
  return seen;
}

void ScannersAgree(std::string_view bytes) {
  const std::size_t words = bytes.size() / kCacheLine;
  AlignedBuffer blocks(words * kCacheLine + kCacheLine);
  std::memcpy(blocks.data(), bytes.data(), words * kCacheLine);
  std::vector<std::uint64_t> plain(words + 1), other(words + 1);
  MapLineEnds(ScannerKind::kScalar, blocks.data(), words, plain.data());
  const char* first = FindCrOrLf(ScannerKind::kScalar, bytes.data(), bytes.size());
  for (const ScannerKind kind : AvailableScanners()) {
    fuzz::Expect(FindCrOrLf(kind, bytes.data(), bytes.size()) == first);
    MapLineEnds(kind, blocks.data(), words, other.data());
    fuzz::Expect(std::memcmp(plain.data(), other.data(), words * sizeof(std::uint64_t)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Long lines are where chunks and the longest line meet: a byte repeats
  // a run of the log to make some.
  std::string log(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (data[3] & 1) log.insert(log.size() / 2, static_cast<std::size_t>(data[3]) * 80, 'x');
  ScannersAgree(log);

  const std::uint64_t from = data[0] % 4 == 0 && !log.empty() ? data[0] % log.size() : 0;
  const std::uint64_t until = data[1] % 3 == 0 ? from + data[1] * 7u : kWholeFile;
  testing::MemoryFileOptions file;
  file.readPiece = 1 + data[2] % 7 * 100;
  const Seen plain = Convert(log, from, until, file, ConversionOptions{1, 0, true});
  const std::size_t chunk = 16 + static_cast<std::size_t>(data[2]) * 5;
  file.concurrentReaders = 1 + data[3] % 4;
  for (const unsigned threads : {1u, 3u}) {
    const Seen chunked = Convert(log, from, until, file, ConversionOptions{threads, chunk, false});
    fuzz::Expect(chunked.code == plain.code);
    fuzz::Expect(chunked.outcome == plain.outcome);
    fuzz::Expect(chunked.archive == plain.archive);
    fuzz::Expect(SameSource(chunked.source, plain.source));
    fuzz::Expect(chunked.archiveSize == plain.archiveSize);
  }
  return 0;
}
