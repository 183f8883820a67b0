// Copying the source log into the archive: a three-line header, then of each
// kept source line the five cut columns with "> " before the fourth; a line
// in which a cut field begins with a delete string is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/archive_naming.h"
#include "core/identity_texts.h"
#include "core/settings.h"
#include "text/platform.h"
#include "text/text_file.h"

namespace arkivate {

// Where the archive header puts its labels (columns counted from 1) and how
// long the separator line under them is. Numbers as computed: each becomes
// a whole number where the header is written.
struct HeaderLayout {
  std::array<float, kColumnCount> labelColumns{};
  float separatorLength = 0;
};

// P1 = 3, each next label two to the right of its field's first output
// column ("> " widens the fourth), and a separator of (sum of the five
// lengths + 3). Never fails: columns too wide for the header (a number
// beyond 16 bits, a separator beyond the longest text) fail the conversion
// when it writes the header, the one ending that unusable columns have,
// wherever the sum breaks.
HeaderLayout ComputeHeaderLayout(const std::array<ColumnSpec, kColumnCount>& columns);

// The separator line: "=" repeated separatorLength times; none for a
// negative length (such columns then fail on the first line converted).
// Code 6 beyond 16 bits, 15 beyond the longest text.
std::string SeparatorLine(const HeaderLayout& layout);

// A delete string with its first (up to) eight bytes as a word and a mask,
// for a quick test that needs no branch.
struct DeleteString {
  std::string_view text;
  std::uint64_t prefix = 0;
  std::uint64_t mask = 0;
};

// The columns of a run as whole numbers, checked once. Column 5 takes part
// only when its length is above 0.
struct ColumnCuts {
  std::array<int, kColumnCount> start{};
  std::array<int, kColumnCount> length{};
  std::size_t activeColumns = 4;
  std::size_t fullLength = 0;               // a line this long holds every active column whole
  std::vector<DeleteString> deleteStrings;  // only those of two or more characters
};

// Code 5 for a start below 1 or a negative length in an active column, the
// failure that cutting any line would raise.
ColumnCuts PrepareCuts(const std::array<ColumnSpec, kColumnCount>& columns,
                       const std::vector<std::string>& deleteStrings);

// The cut fields of `line` (views into it; field 5 empty when inactive);
// false when a delete string drops the line. Reads up to eight bytes past a
// field, so `line` must be followed by kBufferSlack readable bytes, as a
// line of TextFileReader is.
bool CutFields(std::string_view line, const ColumnCuts& cuts,
               std::array<std::string_view, kColumnCount>& fields);

// The archive line for one source line without its line end, or nothing
// when the line is dropped.
std::optional<std::string> ConvertLine(std::string_view line,
                                       const std::array<ColumnSpec, kColumnCount>& columns,
                                       const std::vector<std::string>& deleteStrings);

enum class ConvertOutcome {
  kConverted,
  kRefused,    // the source's first line begins with "-": an archive already
  kNameTaken,  // another run gave an archive this name first
};

struct ConvertResult {
  ConvertOutcome outcome = ConvertOutcome::kConverted;
  // The source as read, when it was read to its very end (its size: where
  // the reading stopped); what the deletion insists on finding. Empty when
  // text follows an end-of-file mark.
  std::optional<FileIdentity> source;
  // When text follows an end-of-file mark: the source with the size at the
  // first byte of that text, which the next archive of a kept log begins with.
  std::optional<FileIdentity> markedSource;
  std::uint64_t archiveSize = 0;  // bytes of the archive, header included
  // The archive's device and inode, where the host tells them before it is
  // named: what a later run checks before it deletes on the archive's word.
  std::optional<FileIdentity> archive;
};

// Called once every byte of the archive is written, before the archive gets
// its name: the last moment at which nothing of the conversion is visible.
using BeforeNaming = std::function<void(const ConvertResult&)>;

// How the pass is made; the archive and the result are the same every way.
struct ConversionOptions {
  // Threads that convert at once: 0 for as many as the host offers the
  // source (InputFile::ConcurrentReaders, at most kMaxConversionThreads),
  // and then only for a log of kParallelLogSize bytes or more; 1 for the
  // serial pass, which starts no thread at all.
  unsigned threads = 0;
  // The bytes of a chunk, the unit of reading and of work: 0 for
  // kChunkSize. Any size gives the same archive; the tests use small ones.
  std::size_t chunkBytes = 0;
  // The plain serial reading, line by line through a TextFileReader: the
  // reference that the chunked pass is tested against.
  bool lineByLine = false;
};

inline constexpr unsigned kMaxConversionThreads = 4;
inline constexpr std::uint64_t kParallelLogSize = 4u << 20;
inline constexpr std::size_t kChunkSize = 128 * 1024;

// The whole pass over the source from byte `from` on (0: the whole log), up
// to `until` or the size it had when opened, whichever comes first; a line
// feed alone ends a line, as in a log written on a Linux host. The archive appears under its name
// complete or not at all; any failure passes on as a Failure and leaves no archive.
ConvertResult ConvertLog(Platform& platform, const ArchivePaths& paths, const Settings& settings,
                         const HeaderLayout& layout, const IdentityTexts& ids,
                         std::uint64_t from = 0, const BeforeNaming& beforeNaming = {},
                         std::uint64_t until = kWholeFile, const ConversionOptions& options = {});

// The three header lines (and more when a label is pushed onto a line of its
// own) of every archive.
void WriteArchiveHeader(TextFileWriter& archive, const Settings& settings,
                        const HeaderLayout& layout, const IdentityTexts& ids);

}  // namespace arkivate
