/*
 * Chooses the names of the hidden files the deletion keeps beside the log, and judges whether a
 * journal's values fit together. The fixed names come from the log's path alone; NamesInUse starts
 * from them and replaces those that another user holds with a suffixed form, which IsOtherFormOf
 * can recognise in a later run.
 */
#include "deletion/deletion_files.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/directory.h"
#include "text/text_parts.h"

namespace arkivate {

namespace {

using Phase = JournalRecord::Phase;

// The hex digits of a name of the other form, as UnguessableText gives them.
constexpr std::size_t kOtherFormDigits = 16;

}  // namespace

std::optional<std::string> JournalProblem(const JournalRecord& r, const DeletionFiles& files) {
  // A range shorter than kTailLength has a tail as long as itself, so to - tail.size() cannot wrap
  // below zero.
  if (r.tail.size() != std::min<std::uint64_t>(r.to, kTailLength))
    return "its last bytes do not fit the range it names";
  // A joinTo of 0 means no piece is noted. Otherwise joinFrom > joinTo is tested before the
  // subtraction, which is unsigned and would wrap. With to and joinFrom at 100 and joinTo at 105,
  // a joined of 103 is refused: it would lie inside the piece.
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
  DeletionFiles files;
  files.log = paths.sourcePath;
  files.saveDirectory = std::string(SplitLastPart(paths.archivePath).directory);
  files.saveTemporary = files.saveDirectory + std::string(kTemporaryFileName);
  return FixedNamesOf(files);
}

// Built from the log's name, not from the journal's present one, so a suffixed name passed in
// never gains a second suffix.
DeletionFiles FixedNamesOf(const DeletionFiles& files) {
  const auto [directory, name] = SplitLastPart(files.log);
  const std::string hidden = std::string(directory) + "." + std::string(name) + ".arkivate";
  DeletionFiles fixed = files;
  fixed.journal = hidden;
  fixed.journalTemporary = hidden + "-new";
  fixed.aside = hidden + "-old";
  return fixed;
}

bool IsOtherFormOf(std::string_view name, std::string_view fixed) {
  // The length is compared first, which keeps the index below in range. It also keeps a suffixed
  // "-new" name, four characters longer, from passing for the journal's.
  if (name.size() != fixed.size() + 1 + kOtherFormDigits || !name.starts_with(fixed) ||
      name[fixed.size()] != '.')
    return false;
  const std::string_view digits = name.substr(fixed.size() + 1);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<std::string> OtherFormsOf(Platform& platform, const std::string& fixed) {
  std::vector<std::string> names = platform.NamesBeginning(fixed + ".");
  std::erase_if(names, [&](const std::string& name) { return !IsOtherFormOf(name, fixed); });
  return names;
}

FilesInUse NamesInUse(Platform& platform, const DeletionFiles& files) {
  DeletionFiles chosen = FixedNamesOf(files);
  const auto others = [&](const std::string& name) {
    return platform.LookAtName(name).kind == NameLook::kOtherUser;
  };
  const auto fresh = [&](const std::string& fixed) {
    return fixed + "." + platform.UnguessableText();
  };
  // Entered for a free name as well as for another user's; a free one is kept unless this user has
  // a suffixed journal.
  if (platform.LookAtName(chosen.journal).kind != NameLook::kThisUser) {
    // A journal written while another user had the fixed name stays the
    // journal until it goes: what it describes must not be forgotten.
    const auto names = OtherFormsOf(platform, chosen.journal);
    const auto own = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
      return platform.LookAtName(name).kind == NameLook::kThisUser;
    });
    if (own != names.end()) {
      chosen.journal = *own;
    } else if (others(chosen.journal)) {
      chosen.journal = fresh(chosen.journal);
    }
  }
  // Unlike the journal, these two are not searched for under earlier suffixes: while another user
  // holds the fixed name, each call makes a new one.
  if (others(chosen.journalTemporary)) chosen.journalTemporary = fresh(chosen.journalTemporary);
  if (others(chosen.aside)) chosen.aside = fresh(chosen.aside);
  return FilesInUse(std::move(chosen));
}

}  // namespace arkivate
