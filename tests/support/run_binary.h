// Runs the built arkivate binary as a user would: in a given directory, on a
// given date (through faketime), with arguments, capturing what it prints.
#pragma once

#include <string>
#include <vector>

namespace arkivate::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when it did not exit normally
};

// What JOURNAL_STREAM says, as systemd sets it for a service: nothing, the
// device and inode of the run's own stderr, or those of another file.
enum class JournalStream { kUnset, kStandardError, kAnotherFile };

// `date` is "YYYY-MM-DD"; the clock shows noon of that day in UTC.
RunResult RunArkivate(const std::string& directory, const std::string& date,
                      const std::vector<std::string>& arguments = {},
                      JournalStream journal = JournalStream::kUnset);

}  // namespace arkivate::testing
