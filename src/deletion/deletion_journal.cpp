/*
 * Turns a JournalRecord into line-based text and back. Each line is a key, a blank and a value:
 * numbers in decimal, the tail and the archive path in hex, the phase and digest as they are.
 * FormatJournal closes the text with a checksum of everything before it; ParseJournal verifies
 * heading and checksum before it reads a single value, then gathers the lines by key and fills the
 * record. A refusal at any step yields nullopt, so a caller never gets a half-filled record.
 */
#include "deletion/deletion_journal.h"

#include <charconv>
#include <map>

namespace arkivate {
namespace {

constexpr std::string_view kHeading = "arkivate journal 1";

// FNV-1a: enough to tell a complete journal from a damaged one.
std::uint64_t Checksum(std::string_view text) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : text) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and change
    // the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  return hash;
}

// Texts are kept as hex, so that any byte of a path or of the log fits on
// one journal line.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // from_chars stops at the first character that is no hex digit: "4g" yields 4 with `end` one
    // short, so the pair is refused.
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// The whole text must be a decimal number: empty text, a sign, trailing characters or a value
// beyond 64 bits give nullopt.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatJournal(const JournalRecord& r) {
  std::string text = std::string(kHeading) + "\n";
  const auto line = [&](std::string_view key, const std::string& value) {
    text.append(key).append(" ").append(value).append("\n");
  };
  line("phase", r.phase == JournalRecord::Phase::kKept ? "kept" : "committing");
  line("device", std::to_string(r.device));
  line("inode", std::to_string(r.inode));
  line("from", std::to_string(r.from));
  line("to", std::to_string(r.to));
  line("tail", Hex(r.tail));
  line("archive", Hex(r.archivePath));
  line("archive-size", std::to_string(r.archiveSize));
  line("archive-device", std::to_string(r.archiveDevice));
  line("archive-inode", std::to_string(r.archiveInode));
  line("joined", std::to_string(r.joined));
  line("join-from", std::to_string(r.joinFrom));
  line("join-to", std::to_string(r.joinTo));
  line("join-log-size", std::to_string(r.joinLogSize));
  // No digest, no line: a reader finds the key missing and leaves the field empty.
  if (!r.digest.empty()) line("digest", r.digest);
  // The right side is computed before the append, so the sum covers every byte up to "end ", the
  // same span ParseJournal hashes.
  text += "end " + std::to_string(Checksum(text)) + "\n";
  return text;
}

std::optional<JournalRecord> ParseJournal(std::string_view text) {
  // Hex values cannot contain "end ", so the last match is the checksum line.
  const auto end = text.rfind("end ");
  if (end == std::string_view::npos ||
      text.substr(0, kHeading.size() + 1) != std::string(kHeading) + "\n")
    return std::nullopt;
  std::string_view sum = text.substr(end + 4);
  if (sum.empty() || sum.back() != '\n') return std::nullopt;
  sum.remove_suffix(1);
  // An unreadable sum is nullopt, which equals no number, so it is refused here too.
  if (Number(sum) != Checksum(text.substr(0, end))) return std::nullopt;

  std::map<std::string, std::string, std::less<>> values;
  std::string_view rest = text.substr(kHeading.size() + 1, end - kHeading.size() - 1);
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    const std::string_view entry = rest.substr(0, newline);
    const auto blank = entry.find(' ');
    // Must precede the steps below: npos + 1 wraps to 0, so without a newline remove_prefix would
    // drop nothing and the loop would not end.
    if (newline == std::string_view::npos || blank == std::string_view::npos) return std::nullopt;
    // emplace keeps the first of two lines with the same key. Unknown keys are stored but not
    // looked up, and order does not matter.
    values.emplace(std::string(entry.substr(0, blank)), std::string(entry.substr(blank + 1)));
    rest.remove_prefix(newline + 1);
  }
  const auto number = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : Number(it->second);
  };
  // An empty value is still a value: "tail " gives an empty string, while a missing line gives
  // nullopt.
  const auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : FromHex(it->second);
  };

  JournalRecord r;
  const auto phase = values.find("phase");
  // Checked first because the choice below would take any other word for committing.
  if (phase == values.end() || (phase->second != "kept" && phase->second != "committing"))
    return std::nullopt;
  r.phase =
      phase->second == "kept" ? JournalRecord::Phase::kKept : JournalRecord::Phase::kCommitting;
  const auto device = number("device"), inode = number("inode"), from = number("from"),
             to = number("to"), archiveSize = number("archive-size"), joined = number("joined"),
             joinFrom = number("join-from"), joinTo = number("join-to"),
             joinLogSize = number("join-log-size");
  const auto tail = text_of("tail"), archive = text_of("archive");
  // An empty range (from equal to to) passes. The archive's device and inode are left out, as they
  // may be missing.
  if (!device || !inode || !from || !to || !archiveSize || !joined || !joinFrom || !joinTo ||
      !joinLogSize || !tail || !archive || *from > *to) {
    return std::nullopt;
  }
  r.device = *device;
  r.inode = *inode;
  r.from = *from;
  r.to = *to;
  r.tail = *tail;
  r.archivePath = *archive;
  r.archiveSize = *archiveSize;
  // Written since the archive's identity was recorded; missing in older journals.
  r.archiveDevice = values.count("archive-device") ? number("archive-device").value_or(0) : 0;
  // An unreadable value also becomes 0 instead of refusing the journal.
  r.archiveInode = values.count("archive-inode") ? number("archive-inode").value_or(0) : 0;
  r.joined = *joined;
  r.joinFrom = *joinFrom;
  r.joinTo = *joinTo;
  r.joinLogSize = *joinLogSize;
  // Written since the checksum list; missing in older journals. Anything
  // but a digest is none.
  if (const auto digest = values.find("digest"); digest != values.end()) {
    const bool hex = digest->second.size() == 64 &&
                     digest->second.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (hex) r.digest = digest->second;
  }
  return r;
}

}  // namespace arkivate
