// The checksum list's reader on any bytes: every entry it finds is a line
// the run could have written (64 lowercase hex digits and a plain name) and
// reads back the same once written again; a torn last line is the text's
// tail; the bytes up to the last line end are whole lines. The note reads
// back to itself after it is written again.
#include <string>

#include "checksums/checksum_list.h"
#include "fuzz_support.h"

namespace {

using namespace arkivate;

bool PlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\\n\r") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ChecksumListReading reading = ReadChecksumList(text);
  fuzz::Expect(reading.wholeLines <= text.size());
  fuzz::Expect(reading.wholeLines == 0 || text[reading.wholeLines - 1] == '\n');
  std::string again;
  for (const ChecksumEntry& entry : reading.entries) {
    fuzz::Expect(entry.digest.size() == 64);
    for (const char c : entry.digest)
      fuzz::Expect((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    fuzz::Expect(PlainName(entry.name));
    fuzz::Expect(
        IsChecksumLine(ChecksumLine(entry.digest, entry.name).substr(0, 66 + entry.name.size())));
    again += ChecksumLine(entry.digest, entry.name);
  }
  if (!reading.torn.empty()) {
    fuzz::Expect(reading.torn.find('\n') == std::string::npos);
    fuzz::Expect(
        text.size() >= reading.torn.size() &&
        text.compare(text.size() - reading.torn.size(), reading.torn.size(), reading.torn) == 0);
    fuzz::Expect(reading.wholeLines + reading.torn.size() == text.size());
  }
  const ChecksumListReading back = ReadChecksumList(again);
  fuzz::Expect(back.entries == reading.entries && back.damagedLine == 0 && back.torn.empty());

  if (const auto note = ParseChecksumNote(text)) {
    fuzz::Expect(PlainName(note->name));
    const auto reread = ParseChecksumNote(FormatChecksumNote(*note));
    fuzz::Expect(reread && reread->name == note->name && reread->digest == note->digest &&
                 reread->size == note->size && reread->device == note->device &&
                 reread->inode == note->inode);
  }
  return 0;
}
