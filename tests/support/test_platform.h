// A real host platform on a temporary directory, with a fixed date, a given
// command tail and captured output, for tests that run inside the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/posix_platform.h"
#include "support/temp_dir.h"

namespace arkivate::testing {

struct TestHost {
  explicit TestHost(std::string today = "03-15-1997", std::string commandTail = "",
                    bool unnamedArchives = true);

  TempDir dir;
  std::string out;
  std::string err;
  std::unique_ptr<PosixPlatform> platform;
};

}  // namespace arkivate::testing
