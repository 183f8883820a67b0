// The deletion journal: any bytes are either no journal or one that reads
// back to itself after it is written again; any record written reads back
// the same; a byte changed anywhere makes it no journal; and a record that
// JournalProblem lets through holds the values every run relies on.
#include <algorithm>
#include <cstring>
#include <string>

#include "convert/archive_naming.h"
#include "deletion/deletion_journal.h"
#include "deletion/source_deletion.h"
#include "fuzz_support.h"
#include "text/directory.h"

namespace {

using namespace arkivate;

bool Same(const JournalRecord& a, const JournalRecord& b) {
  return a.phase == b.phase && a.device == b.device && a.inode == b.inode && a.from == b.from &&
         a.to == b.to && a.tail == b.tail && a.archivePath == b.archivePath &&
         a.archiveSize == b.archiveSize && a.joined == b.joined && a.joinFrom == b.joinFrom &&
         a.joinTo == b.joinTo && a.joinLogSize == b.joinLogSize;
}

const DeletionFiles& Files() {
  static const DeletionFiles files = DeletionFilesFor(
      MakeArchivePaths("19970802", "C:\\TERM\\", "TSTHOST.LOG", "C:\\TERM\\LOGS\\"));
  return files;
}

// What every run that acts on a journal relies on.
void HoldsWhatItPromises(const JournalRecord& r) {
  if (JournalProblem(r, Files())) return;
  fuzz::Expect(r.tail.size() == std::min<std::uint64_t>(r.to, kTailLength));
  if (r.joinTo == 0) {
    fuzz::Expect(r.joinFrom == 0);
  } else {
    fuzz::Expect(r.to <= r.joinFrom && r.joinFrom <= r.joinTo && r.joined <= r.joinFrom);
    fuzz::Expect(r.joinTo - r.joinFrom <= (1u << 20));
  }
  if (r.phase == JournalRecord::Phase::kCommitting) {
    const auto [directory, name] = SplitLastPart(r.archivePath);
    fuzz::Expect(!name.empty() && name.front() != '.');
    fuzz::Expect(AsciiUpperCase(directory) == AsciiUpperCase(Files().saveDirectory));
    fuzz::Expect(r.archiveSize > 0);
  }
}

// Takes values from the fuzz input, most of them near each other, so that
// the checks' edges are met as often as their far sides.
class Values {
 public:
  Values(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint64_t Raw() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | Byte();
    return value;
  }
  // Near `base` (either side), small, or anything.
  std::uint64_t Near(std::uint64_t base) {
    switch (Byte() % 4) {
      case 0:
        return base + Byte() % 80;
      case 1:
        return base - std::min<std::uint64_t>(base, Byte() % 80);
      case 2:
        return base + (std::uint64_t{1} << 20) - 2 + Byte() % 4;
      default:
        return Raw();
    }
  }
  std::string Text(std::size_t most) {
    const std::size_t length = std::min<std::size_t>(Byte() % (most + 1), size_ - at_);
    std::string text(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

JournalRecord RecordFrom(Values& v) {
  JournalRecord r;
  r.phase = v.Byte() & 1 ? JournalRecord::Phase::kKept : JournalRecord::Phase::kCommitting;
  r.device = v.Raw();
  r.inode = v.Raw();
  r.to = v.Near(0);
  r.from = v.Near(r.to);
  r.tail = v.Text(kTailLength + 8);
  const std::string name = v.Text(12);
  switch (v.Byte() % 5) {
    case 0:
      r.archivePath = Files().saveDirectory + name;
      break;
    case 1:
      r.archivePath = AsciiUpperCase(Files().saveDirectory) + "19970802.LOG";
      break;
    case 2:
      r.archivePath = "D:\\X.LOG";
      break;
    case 3:
      r.archivePath = "C:\\TERM\\" + name;
      break;
    default:
      r.archivePath = name;
      break;
  }
  r.archiveSize = v.Near(0);
  r.joinFrom = v.Byte() & 1 ? 0 : v.Near(r.to);
  r.joinTo = v.Byte() & 1 ? 0 : v.Near(r.joinFrom);
  r.joined = v.Near(r.joinFrom);
  r.joinLogSize = v.Raw();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    // Any bytes: no journal, or one that is written back as it reads.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (const auto record = ParseJournal(text)) {
      const auto again = ParseJournal(FormatJournal(*record));
      fuzz::Expect(again && Same(*again, *record));
      HoldsWhatItPromises(*record);
    }
    return 0;
  }
  // Any values under a right checksum.
  Values values(data + 1, size - 1);
  const JournalRecord record = RecordFrom(values);
  std::string text = FormatJournal(record);
  const auto back = ParseJournal(text);
  // Only a range out of order is no journal at all.
  fuzz::Expect(record.from > record.to ? !back : back && Same(*back, record));
  HoldsWhatItPromises(record);
  // One byte changed anywhere: the journal is damaged, never a different one.
  const std::size_t at = values.Raw() % text.size();
  text[at] = static_cast<char>(text[at] ^ (1 + values.Byte() % 255));
  fuzz::Expect(!ParseJournal(text));
  return 0;
}
