#include "checksums/checksum_list.h"

#include <charconv>

#include "failure/failure.h"

namespace arkivate {
namespace {

constexpr std::size_t kHexLength = 64;

constexpr std::string_view kNoteHeading = "arkivate checksum note 1\n";

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What may stand at `at` of a checksum line: the digest, a blank, a blank or
// '*', then a name's bytes (no separator, no line end).
bool FitsAt(std::size_t at, char c) {
  if (at < kHexLength) return IsHex(c);
  if (at == kHexLength) return c == ' ';
  if (at == kHexLength + 1) return c == ' ' || c == '*';
  return c != '\n' && c != '\r' && c != '/' && c != '\\' && c != '\0';
}

bool BeginsChecksumLine(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!FitsAt(i, text[i])) return false;
  return true;
}

std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string WithoutLineEnd(std::string_view line) {
  return std::string(line.substr(0, line.find('\n')));
}

enum class Added { kListed, kAlready, kLeft };

// The archive's line into the list, once; the list is rewritten only to
// replace a torn last line, and only when it is this user's own and holds
// nothing but checksum lines.
Added AddLine(Platform& platform, const ChecksumFiles& files, const ListedArchive& archive) {
  const std::string line = ChecksumLine(archive.digest, archive.name);
  const auto left = [&](const std::string& why) {
    platform.WriteDiagnostic(Severity::kWarning,
                             "arkivate: not listed " + files.saveDirectory + archive.name + " in " +
                                 files.list + ": " + why +
                                 "; the list is left as it is for you, and the archive's line "
                                 "is: " +
                                 WithoutLineEnd(line));
    return Added::kLeft;
  };
  const OwnFile own = platform.ReadOwnFile(files.list);
  // The list is made, or rewritten, through its temporary: another user's
  // file there is left alone, and the list with it.
  const auto strangerAtTemporary = [&]() -> std::optional<std::string> {
    const NameLook owner = platform.LookAtName(files.listTemporary);
    if (owner.kind != NameLook::kOtherUser) return std::nullopt;
    return files.listTemporary + " belongs to " + owner.who;
  };
  switch (own.kind) {
    case OwnFile::kNone:
      if (const auto why = strangerAtTemporary()) return left(*why);
      platform.ReplaceFile(files.list, files.listTemporary, line);
      return Added::kListed;
    case OwnFile::kNotOurs:
      return left(own.why);
    case OwnFile::kOurs:
      break;
  }
  const ChecksumListReading reading = ReadChecksumList(own.bytes);
  if (reading.damagedLine > 0)
    return left("its line " + std::to_string(reading.damagedLine) + " is no checksum line");
  for (const ChecksumEntry& entry : reading.entries)
    if (entry.name == archive.name && entry.digest == archive.digest) return Added::kAlready;
  if (reading.torn.empty()) {
    platform.AppendToFile(files.list, line);
  } else if (std::string_view(line).starts_with(reading.torn)) {
    // This very line, cut short by a power cut: only the rest goes on.
    platform.AppendToFile(files.list, std::string_view(line).substr(reading.torn.size()));
  } else if (IsChecksumLine(reading.torn)) {
    platform.AppendToFile(files.list, "\n" + line);  // a whole line that lacked its end
  } else {
    // Another line torn: the list without it, and this line, in one rename.
    if (const auto why = strangerAtTemporary()) return left(*why);
    platform.ReplaceFile(files.list, files.listTemporary,
                         own.bytes.substr(0, reading.wholeLines) + line);
  }
  return Added::kListed;
}

void RemoveNote(Platform& platform, const ChecksumFiles& files) {
  // A note that stays would be finished again by the next run, harmlessly;
  // but the host refused a change, and the run says so as a failure.
  if (const auto why = platform.RemoveName(files.note)) {
    Fail(kAccessDenied, Place::kChecksumNoteStays, "cannot remove " + files.note + ": " + *why);
  }
}

}  // namespace

bool IsChecksumLine(std::string_view line) {
  return line.size() > kHexLength + 2 && BeginsChecksumLine(line);
}

std::string ChecksumLine(std::string_view digest, std::string_view name) {
  return std::string(digest) + "  " + std::string(name) + "\n";
}

ChecksumListReading ReadChecksumList(std::string_view text) {
  ChecksumListReading reading;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      if (BeginsChecksumLine(text)) {
        reading.torn = std::string(text);
      } else if (reading.damagedLine == 0) {
        reading.damagedLine = number;
      }
      return reading;
    }
    const std::string_view line = text.substr(0, end);
    if (IsChecksumLine(line)) {
      std::string digest(line.substr(0, kHexLength));
      for (char& c : digest)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      reading.entries.push_back({std::move(digest), std::string(line.substr(kHexLength + 2))});
    } else if (reading.damagedLine == 0) {
      reading.damagedLine = number;
    }
    reading.wholeLines += end + 1;
    text.remove_prefix(end + 1);
  }
  return reading;
}

ChecksumFiles ChecksumFilesIn(std::string_view saveDirectory) {
  ChecksumFiles files;
  files.saveDirectory = std::string(saveDirectory);
  files.list = files.saveDirectory + std::string(kChecksumListName);
  files.listTemporary = files.list + "-new";
  files.note = files.list + "-next";
  files.noteTemporary = files.note + "-new";
  return files;
}

std::string FormatChecksumNote(const ListedArchive& archive) {
  // Twenty digits each: the note is as long whatever the numbers, as the
  // dry run, which cannot know the archive's inode, foretells it.
  const auto number = [](std::uint64_t value) {
    const std::string digits = std::to_string(value);
    return std::string(20 - digits.size(), '0') + digits;
  };
  return std::string(kNoteHeading) + ChecksumLine(archive.digest, archive.name) +
         number(archive.size) + " " + number(archive.device) + " " + number(archive.inode) + "\n";
}

std::optional<ListedArchive> ParseChecksumNote(std::string_view text) {
  if (!text.starts_with(kNoteHeading)) return std::nullopt;
  text.remove_prefix(kNoteHeading.size());
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos || !IsChecksumLine(text.substr(0, lineEnd)) ||
      text[kHexLength + 1] != ' ')
    return std::nullopt;
  ListedArchive archive;
  archive.digest = std::string(text.substr(0, kHexLength));
  for (const char c : archive.digest)
    if (c >= 'A' && c <= 'F') return std::nullopt;
  archive.name = std::string(text.substr(kHexLength + 2, lineEnd - kHexLength - 2));
  text.remove_prefix(lineEnd + 1);
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const std::size_t first = text.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto size = Number(text.substr(0, first));
  const auto device = Number(text.substr(first + 1, second - first - 1));
  const auto inode = Number(text.substr(second + 1));
  if (!size || !device || !inode) return std::nullopt;
  archive.size = *size;
  archive.device = *device;
  archive.inode = *inode;
  return archive;
}

bool NoteArchive(Platform& platform, const ChecksumFiles& files, const ListedArchive& archive) {
  const auto unnoted = [&](const std::string& why) {
    platform.WriteDiagnostic(Severity::kWarning,
                             "arkivate: cannot note " + files.saveDirectory + archive.name +
                                 "'s line beside " + files.list + ": " + why +
                                 "; it is listed all the same, unless the run is stopped first");
    return false;
  };
  const OwnFile own = platform.ReadOwnFile(files.note);
  if (own.kind == OwnFile::kNotOurs)
    return unnoted("left " + files.note + " where it is: " + own.why);
  if (const NameLook owner = platform.LookAtName(files.noteTemporary);
      owner.kind == NameLook::kOtherUser)
    return unnoted("left " + files.noteTemporary + " where it is: it belongs to " + owner.who);
  // A host's failure fails the run here, before the archive has its name.
  platform.ReplaceFile(files.note, files.noteTemporary, FormatChecksumNote(archive));
  return true;
}

void ListArchive(Platform& platform, const ChecksumFiles& files, const ListedArchive& archive) {
  AddLine(platform, files, archive);
  if (platform.ReadOwnFile(files.note).kind == OwnFile::kOurs) RemoveNote(platform, files);
}

void DropNote(Platform& platform, const ChecksumFiles& files) {
  try {
    if (platform.ReadOwnFile(files.note).kind == OwnFile::kOurs) RemoveNote(platform, files);
  } catch (const Failure&) {
    // Left for the next run, which finds no archive of it and removes it.
  }
}

bool HasChecksumNote(Platform& platform, const ChecksumFiles& files) {
  return NameTaken(platform, files.note) || NameTaken(platform, files.noteTemporary) ||
         NameTaken(platform, files.listTemporary);
}

void FinishNotedArchive(Platform& platform, const ChecksumFiles& files) {
  // A temporary a stopped run left goes, when it is this user's own.
  for (const std::string& temporary : {files.noteTemporary, files.listTemporary}) {
    if (platform.ReadOwnFile(temporary).kind == OwnFile::kOurs) platform.RemoveName(temporary);
  }
  const OwnFile own = platform.ReadOwnFile(files.note);
  if (own.kind == OwnFile::kNone) return;
  if (own.kind == OwnFile::kNotOurs) {
    platform.WriteDiagnostic(Severity::kWarning,
                             "arkivate: left " + files.note + " where it is: " + own.why);
    return;
  }
  const auto noted = ParseChecksumNote(own.bytes);
  if (!noted) {
    platform.WriteDiagnostic(Severity::kWarning, "arkivate: removed " + files.note +
                                                     ": it is no note this program writes");
    RemoveNote(platform, files);
    return;
  }
  // Listed only when it is the archive the note was written for: it got
  // its name (a run stopped before that left no archive), and no other
  // file has the name now (on the same device, the same inode).
  if (IsRecordedFile(platform.LookAtName(files.saveDirectory + noted->name).file, noted->size,
                     noted->device, noted->inode))
    AddLine(platform, files, *noted);
  RemoveNote(platform, files);
}

}  // namespace arkivate
