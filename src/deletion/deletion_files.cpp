#include "deletion/deletion_files.h"

#include <algorithm>

#include "text/directory.h"
#include "text/text_parts.h"

namespace arkivate {

using Phase = JournalRecord::Phase;

std::optional<std::string> JournalProblem(const JournalRecord& r, const DeletionFiles& files) {
  if (r.tail.size() != std::min<std::uint64_t>(r.to, kTailLength))
    return "its last bytes do not fit the range it names";
  if (r.joinTo == 0 ? r.joinFrom != 0
                    : r.joinFrom < r.to || r.joinFrom > r.joinTo ||
                          r.joinTo - r.joinFrom > kJoinPiece || r.joined > r.joinFrom) {
    return "the late records it names are out of range";
  }
  if (r.phase == Phase::kCommitting) {
    const auto [directory, name] = SplitLastPart(r.archivePath);
    if (name.empty() || name.front() == '.' ||
        AsciiUpperCase(directory) != AsciiUpperCase(files.saveDirectory))
      return "the archive it names is not in the save directory " + files.saveDirectory;
  }
  if (r.phase == Phase::kCommitting && r.archiveSize == 0) return "the archive it names is empty";
  return std::nullopt;
}

DeletionFiles DeletionFilesFor(const ArchivePaths& paths) {
  const auto [directory, name] = SplitLastPart(paths.sourcePath);
  const std::string hidden = std::string(directory) + "." + std::string(name) + ".arkivate";
  DeletionFiles files;
  files.log = paths.sourcePath;
  files.journal = hidden;
  files.journalTemporary = hidden + "-new";
  files.aside = hidden + "-old";
  files.saveDirectory = std::string(SplitLastPart(paths.archivePath).directory);
  files.saveTemporary = files.saveDirectory + std::string(kTemporaryFileName);
  return files;
}

}  // namespace arkivate
