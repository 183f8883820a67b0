// The checksum list in the save directory: one line per archive, as
// `sha256sum -c` reads it ("<64 lowercase hex>  <name>\n"), so that an
// operator can prove years later that an archive still holds what the run
// wrote. A run adds its archive's line in the durable order
// (docs/deletion.md): the digest is durable before the archive gets its
// name (in the deletion's journal, or, with no journal, in a note beside
// the list), the line is appended once the name is durable, and a note then
// removed; a run stopped anywhere in between is finished by the next one,
// from the journal or the note, never from what is on the disk by then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace arkivate {

// Hidden on POSIX (a dot), never an archive by its name (not *.LOG).
inline constexpr std::string_view kChecksumListName = ".arkivate.sha256";

struct ChecksumEntry {
  std::string digest;  // 64 lowercase hex digits
  std::string name;    // the archive's name in the save directory

  bool operator==(const ChecksumEntry&) const = default;
};

// What a list's text holds.
struct ChecksumListReading {
  std::vector<ChecksumEntry> entries;
  // The first line that is no checksum line (counted from 1); 0: none.
  std::size_t damagedLine = 0;
  // A last line without its line end that begins a checksum line (a power
  // cut while it was appended), or a whole one without it; empty: none.
  std::string torn;
  // The bytes up to and with the last line end.
  std::size_t wholeLines = 0;
};

// A line as sha256sum writes it: 64 lowercase (or upper case) hex digits,
// a blank, a blank or '*', and a plain name (no separator, no line end).
bool IsChecksumLine(std::string_view line);
// "<digest>  <name>\n".
std::string ChecksumLine(std::string_view digest, std::string_view name);
ChecksumListReading ReadChecksumList(std::string_view text);

// The list's files in a save directory (`directory` ends in its separator).
struct ChecksumFiles {
  std::string saveDirectory;
  std::string list;           // .arkivate.sha256
  std::string listTemporary;  // .arkivate.sha256-new: the list rewritten (a torn line replaced)
  std::string note;           // .arkivate.sha256-next: the line of an archive being named
  std::string noteTemporary;  // .arkivate.sha256-next-new
};
ChecksumFiles ChecksumFilesIn(std::string_view saveDirectory);

// The archive a run lists: its name and digest, and what the next run
// checks it by before listing it from a note (its size, and its device and
// inode where the host told them; 0 otherwise).
struct ListedArchive {
  std::string name;
  std::string digest;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The note's text, and back; nothing when it is no note of this version.
std::string FormatChecksumNote(const ListedArchive& archive);
std::optional<ListedArchive> ParseChecksumNote(std::string_view text);

// Before the archive gets its name: its line noted beside the list,
// durably; the host's failure fails the run, before the name. False (said
// on stderr) when another user has the note's name or its temporary's: the
// archive is listed after its naming all the same, but a run stopped in
// between leaves it unlisted.
bool NoteArchive(Platform& platform, const ChecksumFiles& files, const ListedArchive& archive);

// Once the archive's name is durable: its line appended to the list,
// durably, unless the list holds it already; then the note goes. A list
// that is not this user's own, or that holds a line that is no checksum
// line, is left exactly as it is and said on stderr with the line it
// lacks. A failure of the host fails the run (before the log is touched)
// and leaves the note for the next run.
void ListArchive(Platform& platform, const ChecksumFiles& files, const ListedArchive& archive);

// The archive's name was taken by another run's: its note goes.
void DropNote(Platform& platform, const ChecksumFiles& files);

// True when a stopped run left a note (or a temporary) for this one.
bool HasChecksumNote(Platform& platform, const ChecksumFiles& files);

// What a stopped run left: the archive its note names is listed when it
// got its name (the same size, and inode where known), and the note goes;
// temporaries of this user's go. A failure of the host passes on, so that
// no log is deleted before its archive's line is durable.
void FinishNotedArchive(Platform& platform, const ChecksumFiles& files);

}  // namespace arkivate
