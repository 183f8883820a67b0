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

// `date` is "YYYY-MM-DD"; the clock shows noon of that day in UTC.
RunResult RunArkivate(const std::string& directory, const std::string& date,
                      const std::vector<std::string>& arguments = {});

}  // namespace arkivate::testing
