// The journal a run keeps beside the log while an archive and the log may
// both hold the same records: what the archive holds of which log, so that
// a run stopped half way is finished by the next one and no record ends in
// two places. It is a small text file, replaced whole, never edited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arkivate {

struct JournalRecord {
  enum class Phase {
    // The archive of log bytes [0, to) is about to get, or has got, its
    // name; the log's archived part is then to be removed.
    kCommitting,
    // Log bytes [0, to) are archived and the log was kept (it grew, or
    // another program had it open): the next archive starts at `to`.
    kKept,
  };
  Phase phase = Phase::kCommitting;
  // The log as it was read (a link followed).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Log bytes [0, from) were archived by earlier runs; [from, to) by this
  // archive.
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  // The log's bytes right before `to` (at most kTailLength): a log that
  // still holds them there is still the log that was archived.
  std::string tail;
  // kCommitting: the archive, and its size once complete.
  std::string archivePath;
  std::uint64_t archiveSize = 0;
  // The archive's device and inode; 0 where the host could not tell (or a
  // journal of an earlier version): then its size alone is checked.
  std::uint64_t archiveDevice = 0;
  std::uint64_t archiveInode = 0;
  // A log moved aside gets what was appended to it after `to` joined to
  // the log under its name: [to, joined) has been, and while a piece is on
  // its way, [joinFrom, joinTo) was being appended to a log that was
  // joinLogSize bytes long.
  std::uint64_t joined = 0;
  std::uint64_t joinFrom = 0;
  std::uint64_t joinTo = 0;
  std::uint64_t joinLogSize = 0;
  // kCommitting: the SHA-256 of the archive's bytes as the conversion wrote
  // them (64 lowercase hex digits), for its line in the checksum list; empty
  // in a journal of an earlier version.
  std::string digest;

  bool operator==(const JournalRecord&) const = default;
};

inline constexpr std::size_t kTailLength = 64;

std::string FormatJournal(const JournalRecord& record);

// Nothing when the text is not a complete journal of this version.
std::optional<JournalRecord> ParseJournal(std::string_view text);

}  // namespace arkivate
