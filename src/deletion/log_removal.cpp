#include "deletion/log_removal.h"

#include <algorithm>
#include <utility>

#include "deletion/deletion_journal.h"
#include "failure/failure.h"
#include "platform/shown_path.h"

namespace arkivate {
namespace {

// How far into the log a piece that may have joined it already is looked for.
constexpr std::uint64_t kJoinSearchLimit = 64 << 20;

using Phase = JournalRecord::Phase;

// One line on the diagnostics stream about a file of this program's name
// that is not acted on; it is removed where the host allows, so that it
// stops standing in the way.
void SetAside(Platform& platform, const std::string& path, const std::string& why,
              std::string_view consequence) {
  const std::string shown = ShownPath(platform, path);
  const auto refused = platform.RemoveName(path);
  platform.WriteDiagnostic(
      Severity::kWarning,
      "arkivate: " +
          (refused ? "left " + shown + " where it is (it cannot be removed: " + *refused + ")"
                   : "removed " + shown) +
          ": " + why + "; " + std::string(consequence));
}

// Up to `length` bytes, as many as `readSome(buffer, capacity, got)` hands
// out before it returns 0: fewer where the file ends first.
template <typename ReadSome>
std::string ReadUpTo(std::size_t length, ReadSome readSome) {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const std::size_t n = readSome(bytes.data() + got, length - got, got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Bytes [offset, offset + length) of a held file, or fewer where it ends.
std::string ReadHeld(HeldFile& file, std::uint64_t offset, std::size_t length) {
  return ReadUpTo(length, [&](char* buffer, std::size_t capacity, std::size_t got) {
    return file.ReadAt(offset + got, buffer, capacity);
  });
}

// The live log under another name (a hard link to it): never the moved log,
// whose file the log's name no longer has. Joining it would append the log
// to itself, and removing it would forget what the journal describes.
bool IsTheLiveLog(Platform& platform, const DeletionFiles& files, const FileIdentity& id) {
  const auto log = platform.Examine(files.log);
  return log && log->device == id.device && log->inode == id.inode;
}

// The file `id` is the log the journal describes: its inode where the
// device is the journal's, at least `to` bytes, the archived bytes where
// they were, as `read(offset, length)` gives the file's bytes.
template <class Read>
bool DescribesTheLog(const JournalRecord& record, const FileIdentity& id, Read read) {
  return !(id.device == record.device && id.inode != record.inode) && id.size >= record.to &&
         read(record.to - record.tail.size(), record.tail.size()) == record.tail;
}

// Asked of the file held, never of its name again: the name may have been
// given to another file since it was looked at.
bool HoldsWhatTheJournalDescribes(HeldFile& held, const JournalRecord& record) {
  return DescribesTheLog(record, held.Identity(), [&](std::uint64_t offset, std::size_t length) {
    return ReadHeld(held, offset, length);
  });
}

// The one rule for the moved-aside log, asked of a file seen under its name
// (MovedLogOf) or held (HoldMovedLog): the log the journal describes, long
// enough for the late piece it notes; on another device than the journal's
// (a remount, a restored copy), where the inode says nothing and another
// user could lay a copy of the log's last bytes, only a file of this
// user's; and never the live log under another name.
template <class Read>
bool IsTheMovedLog(Platform& platform, const DeletionFiles& files, const JournalRecord& record,
                   const FileIdentity& id, NameLook::Kind owner, Read read) {
  if (id.size < record.joinTo) return false;
  if (id.device != record.device && owner == NameLook::kOtherUser) return false;
  return DescribesTheLog(record, id, read) && !IsTheLiveLog(platform, files, id);
}

// The moved-aside log under `name`, held, when the journal describes it.
// Anything else under that name is a stranger's, never joined or removed:
// `stranger` is then set. Nothing, and no stranger, when another program
// keeps it open.
std::unique_ptr<HeldFile> HoldMovedLog(Platform& platform, const DeletionFiles& files,
                                       const std::string& name, const JournalRecord& record,
                                       bool& stranger) {
  stranger = true;
  const NameLook looked = platform.LookAtName(name);
  if (!looked.file) return nullptr;
  auto moved = platform.HoldFile(name);
  stranger = false;
  if (!moved) return nullptr;
  // The owner was looked at under the name: it holds for the file held only
  // when that is still the file the name had.
  const FileIdentity id = moved->Identity();
  stranger = id.device != looked.file->device || id.inode != looked.file->inode ||
             !IsTheMovedLog(platform, files, record, id, looked.kind,
                            [&](std::uint64_t offset, std::size_t length) {
                              return ReadHeld(*moved, offset, length);
                            });
  if (stranger) moved.reset();
  return moved;
}

// How much of the piece a stopped run was appending is in the log under its
// name already: all of it when the piece is found whole in what the log got
// since (records of others may stand around it); when the log ends in a
// first part of the piece that begins a line (a power cut tore the append;
// a terminal may have appended before it), that part; else nothing. Read in
// windows, so the memory does not grow with the log.
std::uint64_t PieceJoinedAlready(Platform& platform, const std::string& target,
                                 const JournalRecord& record, HeldFile& moved) {
  const auto log = platform.Examine(target);
  if (!log || log->size <= record.joinLogSize ||
      log->size - record.joinLogSize > kJoinSearchLimit) {
    return 0;
  }
  const std::string piece =
      ReadHeld(moved, record.joinFrom, static_cast<std::size_t>(record.joinTo - record.joinFrom));
  if (piece.empty() || piece.size() != record.joinTo - record.joinFrom) return 0;
  const std::size_t window = std::max<std::size_t>(kJoinPiece, piece.size()) * 2;
  for (std::uint64_t at = record.joinLogSize; at + piece.size() <= log->size;
       at += window - piece.size() + 1) {
    const std::string part = ReadBytes(platform, target, at, window);
    if (part.find(piece) != std::string::npos) return piece.size();
    if (part.size() < window) break;
  }
  // The log's last bytes, and a byte before them to tell where lines begin.
  const std::uint64_t start =
      std::max(record.joinLogSize, log->size - std::min<std::uint64_t>(log->size, piece.size()));
  const std::uint64_t before = start > record.joinLogSize ? 1 : 0;
  const std::string end = ReadBytes(platform, target, start - before,
                                    static_cast<std::size_t>(log->size - start + before));
  for (std::size_t q = before; q < end.size(); ++q) {
    const bool lineStart = q == 0 || end[q - 1] == '\n' || end[q - 1] == '\r';
    if (lineStart && piece.compare(0, end.size() - q, end, q) == 0) return end.size() - q;
  }
  return 0;
}

// What was appended to the moved log after `to` joins the log under its
// name (a new one, made by a writer or by this join), a piece at a time,
// each piece noted in the journal before it is appended.
void JoinLateTail(Platform& platform, const DeletionFiles& files, JournalRecord& record,
                  HeldFile& moved) {
  const std::string target = JoinTarget(platform, files);
  std::uint64_t at = std::max(record.to, record.joined);
  if (record.joinTo > record.joined) {
    const std::uint64_t there = PieceJoinedAlready(platform, target, record, moved);
    if (there == record.joinTo - record.joinFrom) {
      record.joined = record.joinTo;
      at = record.joined;
    } else if (there > 0) {
      // Only the part the power cut kept: the rest follows it, so that no
      // record is appended twice or torn in two.
      const std::string rest =
          ReadHeld(moved, record.joinFrom + there,
                   static_cast<std::size_t>(record.joinTo - record.joinFrom - there));
      platform.AppendToFile(target, rest);
      record.joined = record.joinTo;
      at = record.joined;
    }
  }
  const std::uint64_t end = moved.Identity().size;
  while (at < end) {
    std::string piece = ReadHeld(
        moved, at, static_cast<std::size_t>(std::min<std::uint64_t>(kJoinPiece, end - at)));
    const std::size_t got = piece.size();
    if (got == 0) break;
    // A piece ends at a line end unless it is the last: a record is never
    // split by a record that another program appends between two pieces.
    if (at + got < end) {
      const auto lineEnd = piece.find_last_of("\r\n");
      if (lineEnd != std::string::npos) piece.resize(lineEnd + 1);
    }
    record.joinFrom = at;
    record.joinTo = at + piece.size();
    const auto log = platform.Examine(target);
    record.joinLogSize = log ? log->size : 0;
    WriteJournal(platform, files, record);
    platform.AppendToFile(target, piece);
    record.joined = record.joinTo;
    at = record.joined;
  }
}

// The log has been moved aside and no new writer can reach it by name:
// whoever opened it before the move finishes, what they added joins the
// log under its name, and the moved log goes.
Outcome FinishMoved(Platform& platform, const DeletionFiles& files, JournalRecord record,
                    HeldFile& moved) {
  if (!moved.LetWaitersThrough()) {
    // A host that failed is said to have failed, not taken for a program
    // that keeps the log open; either way the next run finishes.
    moved.RaiseHostError();
    return Outcome::kStuck;
  }
  JoinLateTail(platform, files, record, moved);
  moved.Remove();
  // An open that was on its way when the name went may have got through
  // since: what it wrote joins too (with nothing left to name it, this
  // moment is the one a kill could still cost).
  moved.LetWaitersThrough();
  JoinLateTail(platform, files, record, moved);
  RemoveJournal(platform, files);
  return Outcome::kDeleted;
}

}  // namespace

std::optional<JournalRecord> TrustedJournal(Platform& platform, const DeletionFiles& files) {
  const OwnFile own = platform.ReadOwnFile(files.journal);
  if (own.kind != OwnFile::kOurs) return std::nullopt;
  auto record = ParseJournal(own.bytes);
  if (!record || JournalProblem(*record, files)) return std::nullopt;
  return record;
}

std::optional<JournalRecord> ReadJournal(Platform& platform, const DeletionFiles& files,
                                         NotOursLine line) {
  const OwnFile own = platform.ReadOwnFile(files.journal);
  if (own.kind == OwnFile::kNone) return std::nullopt;
  constexpr std::string_view kNotActedOn = "it is not acted on, and the log is kept as it is";
  if (own.kind == OwnFile::kNotOurs) {
    if (line == NotOursLine::kSay) SetAside(platform, files.journal, own.why, kNotActedOn);
    return std::nullopt;
  }
  auto record = ParseJournal(own.bytes);
  if (!record) {
    // Only this program writes it, whole and by a rename: a damaged one was
    // damaged by something else, and says nothing that can be trusted.
    SetAside(platform, files.journal, "it is damaged", "the archives may hold some records twice");
    return std::nullopt;
  }
  if (const auto wrong = JournalProblem(*record, files)) {
    if (line == NotOursLine::kSay) SetAside(platform, files.journal, *wrong, kNotActedOn);
    return std::nullopt;
  }
  return record;
}

void WriteJournal(Platform& platform, const DeletionFiles& files, const JournalRecord& record) {
  platform.ReplaceFile(files.journal, files.journalTemporary, FormatJournal(record));
}

void RemoveJournal(Platform& platform, const DeletionFiles& files) {
  if (const auto why = platform.RemoveName(files.journal))
    Fail(kAccessDenied, Place::kJournalKept,
         "cannot delete " + ShownPath(platform, files.journal) + ": " + *why);
}

std::string ReadBytes(Platform& platform, const std::string& path, std::uint64_t offset,
                      std::size_t length) {
  const auto file = platform.OpenForReading(path);
  file->Seek(offset);
  return ReadUpTo(length, [&](char* buffer, std::size_t capacity, std::size_t) {
    return file->Read(buffer, capacity);
  });
}

bool StillTheLog(Platform& platform, const JournalRecord& record, const std::string& path) {
  const auto now = platform.Examine(path);
  if (!now || now->size < record.to) return false;
  if (now->device == record.device && now->inode != record.inode) return false;
  return ReadBytes(platform, path, record.to - record.tail.size(), record.tail.size()) ==
         record.tail;
}

std::uint64_t EndOfArchived(Platform& platform, const JournalRecord& record,
                            const std::string& path) {
  if (record.tail.empty() || record.tail.back() != '\r') return record.to;
  return ReadBytes(platform, path, record.to, 1) == "\n" ? record.to + 1 : record.to;
}

void SayStranger(Platform& platform, const std::string& name, const DeletionFiles& files) {
  platform.WriteDiagnostic(Severity::kWarning,
                           "arkivate: left " + ShownPath(platform, name) +
                               " where it is: no journal of this program describes it, so it is "
                               "neither joined to " +
                               ShownPath(platform, files.log) +
                               " nor removed; if it holds records that are in no archive, append "
                               "them to the log");
}

std::string JoinTarget(Platform& platform, const DeletionFiles& files) {
  const FileLink link = platform.ExamineLink(files.log);
  return link.kind == FileLink::kLinkInSameDirectory ? link.target : files.log;
}

void KeepFrom(Platform& platform, const DeletionFiles& files, JournalRecord record) {
  if (record.phase == Phase::kKept) return;  // kept already, and said so
  record.phase = Phase::kKept;
  record.from = record.to;
  // The path stays: it names the last archive.
  record.archiveSize = record.archiveDevice = record.archiveInode = 0;
  record.joined = record.joinFrom = record.joinTo = record.joinLogSize = 0;
  WriteJournal(platform, files, record);
}

void Undo(Platform& platform, const DeletionFiles& files, JournalRecord record) {
  if (record.from == 0 || !platform.Examine(files.log)) {
    RemoveJournal(platform, files);
    return;
  }
  record.to = record.from;
  record.archivePath.clear();  // which archive ended at `from` is not known
  const std::size_t tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(record.to, kTailLength));
  record.tail = ReadBytes(platform, files.log, record.to - tail, tail);
  KeepFrom(platform, files, record);
}

Removal RemoveArchivedBytes(Platform& platform, const DeletionFiles& files,
                            const JournalRecord& record) {
  const auto keep = [&](const std::string& why) {
    KeepFrom(platform, files, record);
    return Removal{.outcome = Outcome::kKept,
                   .why = why + "; the next archive starts where this one ended"};
  };
  JournalRecord moving = record;
  const auto described = MovedLogOf(platform, files, record);
  if (described || NameTaken(platform, files.aside)) {
    const std::string& name = described ? *described : files.aside;
    bool stranger = false;
    auto moved = HoldMovedLog(platform, files, name, record, stranger);
    if (stranger) {
      // Not the log this journal moved: it stays, and so does the log.
      return keep("a file that no journal describes has the name it would be moved to, " +
                  ShownPath(platform, files.aside) + ", and is left where it is");
    }
    if (!moved) return {.outcome = Outcome::kStuck, .movedAt = name};
    if (record.tail.empty() || record.tail.back() != '\r') {
      moving.joined = std::max(moving.joined, record.to);
    } else {
      const bool lineFeed = ReadHeld(*moved, record.to, 1) == "\n";
      moving.joined = std::max(moving.joined, record.to + (lineFeed ? 1 : 0));
    }
    return {.outcome = FinishMoved(platform, files, moving, *moved), .movedAt = name};
  }
  const FileLink link = platform.ExamineLink(files.log);
  if (link.kind == FileLink::kLinkElsewhere) {
    return keep("it is a link to a file in another directory, which is left where it is");
  }
  const std::string& target = link.kind == FileLink::kLinkInSameDirectory ? link.target : files.log;
  if (!StillTheLog(platform, record, target)) {
    // Replaced or removed meanwhile: what stands there now was never archived.
    RemoveJournal(platform, files);
    return {.outcome = Outcome::kKept, .replacedAt = target};
  }
  if (platform.IsReadOnly(target)) {
    KeepFrom(platform, files, record);
    return {.outcome = Outcome::kKept, .readOnly = true};
  }
  // Looked at before it is held: while it is held, opening it would wait.
  moving.joined = std::max(moving.joined, EndOfArchived(platform, record, target));
  auto held = platform.HoldFile(target);
  if (!held) return keep("another program has it open and may still write to it");
  // Another file under the name since it was looked at (a writer that
  // saves through a rename, an operator's copy): that file is the live
  // log, never archived, and keeps every byte.
  const auto replaced = [&] {
    held.reset();
    RemoveJournal(platform, files);
    return Removal{.outcome = Outcome::kKept, .replacedAt = target};
  };
  if (!HoldsWhatTheJournalDescribes(*held, record)) return replaced();
  if (held->Identity().size != moving.joined) {
    held.reset();
    return keep("records were added to it while it was being archived");
  }
  // Moved aside under its journal's eyes, so that a writer opening it by
  // name from now on starts a new log. Only the held file moves: one put
  // under its name since it was held is left there.
  DeletionFiles moved = files;
  bool heldMoved = false;
  try {
    heldMoved = held->MoveTo(files.aside);
  } catch (const Failure&) {
    // Taken by another user since the names were looked at: the move goes
    // to a name of the other form instead, once. The log has not moved.
    moved = NamesInUse(platform, files);
    if (moved.aside == files.aside) throw;
    heldMoved = held->MoveTo(moved.aside);
  }
  if (!heldMoved) return replaced();
  return {.outcome = FinishMoved(platform, moved, moving, *held), .movedAt = moved.aside};
}

std::optional<std::string> MovedLogOf(Platform& platform, const DeletionFiles& files,
                                      const JournalRecord& record) {
  const std::string fixed = FixedNamesOf(files).aside;
  std::vector<std::string> names = OtherFormsOf(platform, fixed);
  if (NameTaken(platform, fixed)) names.insert(names.begin(), fixed);
  for (const std::string& name : names) {
    const NameLook look = platform.LookAtName(name);
    if (look.file && IsTheMovedLog(platform, files, record, *look.file, look.kind,
                                   [&](std::uint64_t offset, std::size_t length) {
                                     return ReadBytes(platform, name, offset, length);
                                   }))
      return name;
  }
  return std::nullopt;
}

}  // namespace arkivate
