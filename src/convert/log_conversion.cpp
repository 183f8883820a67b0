#include "convert/log_conversion.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "convert/chunked_conversion.h"
#include "convert/hashing_output.h"
#include "convert/line_by_line_pass.h"
#include "convert/line_conversion.h"
#include "convert/parallel_pass.h"
#include "failure/failure.h"
#include "platform/shown_path.h"

namespace arkivate {
namespace {

// The one skeleton of a conversion, whichever pass reads the log: the
// refusal before anything is created, the plan, the archive, the lines.
// `refused`: the log's first line, read apart when the pass starts after
// it, begins with "-".
template <typename Pass>
PendingArchive Convert(Pass& pass, ConversionFiles& files, const ArchivePaths& paths,
                       const Settings& settings, const HeaderLayout& layout,
                       const IdentityTexts& ids, std::optional<bool> refused, bool hashBeside) {
  PendingArchive pending;
  if (refused ? *refused : pass.FirstLineRefuses()) {
    pending.result.outcome = ConvertOutcome::kRefused;
    return pending;
  }
  // The plan, made once: cuts that no line can fail, then (once the archive
  // is there, as columns too wide for it fail the archive) the header.
  const ColumnCuts cuts = PrepareCuts(settings.columns, settings.deleteStrings);
  // Every byte the archive gets is hashed on its way to the file.
  auto hashing =
      std::make_unique<HashingOutput>(files.CreateArchive(paths.archivePath), hashBeside);
  HashingOutput& hash = *hashing;
  pending.archive = std::make_unique<TextFileWriter>(std::move(hashing), paths.archivePath);
  TextFileWriter& archive = *pending.archive;
  WriteArchiveHeader(archive, settings, layout, ids);
  const LogRead read = pass.Convert(cuts, archive);

  ConvertResult& result = pending.result;
  (read.whole ? result.source : result.markedSource) = read.identity;
  result.records = read.records;
  result.dropped = read.dropped;
  archive.Flush();
  result.archiveSize = archive.bytesWritten();
  result.digest = hash.HexDigest();
  result.archive = archive.Identity();
  return pending;
}

}  // namespace

FinishResult NameArchive(PendingArchive& pending) {
  const FinishResult named = pending.archive->Close();
  pending.archive.reset();
  return named;
}

PendingArchive ConvertLog(ConversionFiles& files, const ArchivePaths& paths,
                          const Settings& settings, const HeaderLayout& layout,
                          const IdentityTexts& ids, std::uint64_t from, std::uint64_t until,
                          const ConversionOptions& options) {
  // The buffers are taken as the pass goes: a host that has no memory left
  // for them fails the conversion like any other, with no archive.
  try {
    std::unique_ptr<InputFile> log = files.OpenForReading(paths.sourcePath);
    // A log is an archive by its first line, never by the first record after
    // the last archive: a kept log's new record that begins with "-" is a
    // record like any other, and must not stop every later archive.
    // The hash runs beside the writer where another processor can take it
    // and the log is large enough for the pass's threads; a small archive
    // is hashed sooner than a thread is started.
    const std::uint64_t size = log->Identity().size;
    const bool hashBeside = log->ConcurrentReaders() > 1 && size > from &&
                            std::min(size, until) - std::min(from, size) >= kParallelLogSize;
    std::optional<bool> refused;
    if (from > 0) {
      char first = 0;
      refused = log->ReadAt(0, &first, 1) == 1 && first == '-';
    }
    PendingArchive pending;
    if (options.lineByLine) {
      LineByLinePass pass(std::move(log), paths.sourcePath, from, until);
      pending = Convert(pass, files, paths, settings, layout, ids, refused, hashBeside);
    } else {
      ChunkedPass pass(std::move(log), paths.sourcePath, from, until, options);
      pending = Convert(pass, files, paths, settings, layout, ids, refused, hashBeside);
    }
    pending.result.from = from;
    return pending;
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory, Place::kConversionOutOfMemory,
         "cannot archive " + ShownPath(files, paths.sourcePath) + ": out of memory");
  }
}

}  // namespace arkivate
