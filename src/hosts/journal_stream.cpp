/*
 * Decides whether diagnostics go to the journal by comparing the device and inode named in the
 * environment with those of the open descriptor, and supplies the level prefix for a line. An
 * unset variable, a failed fstat or malformed text all count as not the journal.
 */
#include "hosts/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>

namespace arkivate {
namespace {

// A whole decimal number, nothing before or after it.
bool ReadNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  // from_chars skips no blanks and takes no "+", and a value past 64 bits is an error; comparing
  // `end` refuses trailing characters.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool JournalStreamNames(std::string_view value, std::uint64_t device, std::uint64_t inode) {
  const auto colon = value.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint64_t namedDevice = 0;
  std::uint64_t namedInode = 0;
  // The split is at the first colon, so in "2049:131:1" the second half is "131:1" and fails to
  // parse.
  return ReadNumber(value.substr(0, colon), namedDevice) &&
         ReadNumber(value.substr(colon + 1), namedInode) && namedDevice == device &&
         namedInode == inode;
}

bool StandardErrorIsTheJournal() {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (!value) return false;
  struct stat st;
  if (::fstat(2, &st) != 0) return false;
  return JournalStreamNames(value, static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino));
}

std::string_view JournalPrefix(Severity severity) {
  switch (severity) {
    case Severity::kFailure:
      return "<3>";
    case Severity::kWarning:
      return "<4>";
    case Severity::kNote:
      return "<6>";
  }
  return "<4>";
}

}  // namespace arkivate
