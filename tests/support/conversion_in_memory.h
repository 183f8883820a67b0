// One conversion pass over a log held in memory, and everything it shows,
// so that passes made different ways (chunk sizes, threads, the
// line-by-line reading) can be compared: by the tests and the fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/built_in_settings.h"
#include "convert/log_conversion.h"
#include "core/identity_texts.h"
#include "failure/failure.h"
#include "support/memory_platform.h"

namespace arkivate::testing {

// Everything a conversion shows: the outcome or the failure, the archive
// once named, and the result.
struct Seen {
  std::string failure;  // "<code> <diagnostic>", empty when none
  ConvertOutcome outcome = ConvertOutcome::kConverted;
  std::optional<std::string> archive;
  std::optional<FileIdentity> source;
  std::optional<FileIdentity> markedSource;
  std::uint64_t archiveSize = 0;
  std::uint64_t records = 0;
  std::uint64_t dropped = 0;
};

inline std::string Describe(const Seen& s) {
  std::string text = s.failure.empty() ? "converted" : "failure " + s.failure;
  text += " outcome " + std::to_string(static_cast<int>(s.outcome));
  text += " archive " + (s.archive ? std::to_string(s.archive->size()) + " bytes" : "none");
  if (s.source) {
    text += " source size " + std::to_string(s.source->size) + " linesEnd " +
            std::to_string(s.source->linesEnd);
  } else {
    text += " no source";
  }
  if (s.markedSource) text += " text after the marks at " + std::to_string(s.markedSource->size);
  text += " size " + std::to_string(s.archiveSize);
  text += " records " + std::to_string(s.records) + " dropped " + std::to_string(s.dropped);
  return text;
}

inline bool SameSource(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  if (!a || !b) return !a && !b;
  return a->device == b->device && a->inode == b->inode && a->size == b->size &&
         a->modifiedNanoseconds == b->modifiedNanoseconds && a->linesEnd == b->linesEnd;
}

inline bool Same(const Seen& a, const Seen& b) {
  return a.failure == b.failure && a.outcome == b.outcome && a.archive == b.archive &&
         SameSource(a.source, b.source) && SameSource(a.markedSource, b.markedSource) &&
         a.archiveSize == b.archiveSize && a.records == b.records && a.dropped == b.dropped;
}

// A log, the part of it read, the settings and the host's behaviour.
struct Case {
  std::string log;
  std::uint64_t from = 0;
  std::uint64_t until = kWholeFile;
  std::vector<std::string> deleteStrings = {"SWITCH", "00:00", "DL1ABCDEFGHIJ"};
  std::array<ColumnSpec, kColumnCount> columns = BuiltInSettings("C:\\TERM").columns;
  MemoryFileOptions file;
};

inline Seen Convert(const Case& c, const ConversionOptions& options) {
  MemoryFiles platform;
  platform.fileOptions = c.file;
  Settings settings = BuiltInSettings("C:\\TERM");
  settings.deleteStrings = c.deleteStrings;
  settings.columns = c.columns;
  const ArchivePaths paths =
      MakeArchivePaths("19970314", settings.currentDir, settings.logName, settings.savePath);
  platform.files[paths.sourcePath] = c.log;
  Seen seen;
  try {
    PendingArchive pending =
        ConvertLog(platform, paths, settings, ComputeHeaderLayout(settings.columns),
                   PrepareIdentityTexts(), c.from, c.until, options);
    // Nothing is visible before the name.
    if (platform.files.count(paths.archivePath)) seen.failure = "an archive before its name";
    const ConvertResult result = pending.result;
    if (pending.archive) NameArchive(pending);
    seen.outcome = result.outcome;
    seen.source = result.source;
    seen.markedSource = result.markedSource;
    seen.archiveSize = result.archiveSize;
    seen.records = result.records;
    seen.dropped = result.dropped;
  } catch (const Failure& failure) {
    seen.failure = std::to_string(failure.code()) + " " + failure.what();
  }
  const auto archive = platform.files.find(paths.archivePath);
  if (archive != platform.files.end()) seen.archive = archive->second;
  return seen;
}

}  // namespace arkivate::testing
