/*
 * Checks PathBesideHost row by row against the expected text, naming the DOS path of a row that
 * fails.
 */
#include "platform/shown_path.h"

#include <gtest/gtest.h>

namespace arkivate {
namespace {

TEST(PathBesideHost, ShowsTheDosPathOnceSeparatedAndTheHostsBesideIt) {
  struct Row {
    const char* dos;
    const char* host;
    const char* shown;
  };
  // The last row keeps the two backslashes that begin it, and its empty host path adds no
  // brackets.
  const Row rows[] = {
      {"C:\\TERM\\LOGS\\\\19970307.LOG", "/term/LOGS/19970307.LOG",
       "C:\\TERM\\LOGS\\19970307.LOG (/term/LOGS/19970307.LOG)"},
      {"C:\\\\TSTHOST.LOG", "/TSTHOST.LOG", "C:\\TSTHOST.LOG (/TSTHOST.LOG)"},
      {"C:\\PACKET\\TSTHOST.LOG", "C:\\PACKET\\TSTHOST.LOG", "C:\\PACKET\\TSTHOST.LOG"},
      {"\\\\?\\C:\\PACKET\\A.LOG", "", "\\\\?\\C:\\PACKET\\A.LOG"},
  };
  for (const Row& row : rows) EXPECT_EQ(PathBesideHost(row.dos, row.host), row.shown) << row.dos;
}

}  // namespace
}  // namespace arkivate
