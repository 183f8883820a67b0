/*
 * Runs tables of DOS paths and wildcard patterns through the path rules and compares the results
 * with expected host paths, failure codes or match answers. Path rows go through one helper that
 * resolves them against a fixed current directory, so nothing here touches the file system. A
 * failing row prints its own input.
 */
#include "hosts/dos_path.h"

#include <gtest/gtest.h>

#include "failure/failure.h"

namespace arkivate {
namespace {

std::string Mapped(std::string_view dosPath) {
  // Splitting and joining around the call lets a row compare whole path strings; relative rows
  // start from three parts, so "..\x" drops "term" and gives /home/ham/x.
  return JoinHostPath(HostPathParts(dosPath, SplitHostPath("/home/ham/term")));
}

TEST(DosPath, MapsOntoTheHostTree) {
  struct Row {
    const char* dos;
    const char* host;
  };
  const Row rows[] = {
      {"C:\\TERM\\TSTHOST.LOG", "/TERM/TSTHOST.LOG"},
      {"c:\\TERM", "/TERM"},
      {"C:\\", "/"},
      {"C:", "/home/ham/term"},
      {"C:LOGS", "/home/ham/term/LOGS"},
      {"LOGS\\19970314.LOG", "/home/ham/term/LOGS/19970314.LOG"},
      {"\\19970314.LOG", "/19970314.LOG"},
      {"C:\\home\\ham\\term\\LOGS\\\\19970314.LOG", "/home/ham/term/LOGS/19970314.LOG"},
      {"C:\\\\TSTHOST.LOG", "/TSTHOST.LOG"},
      {"logs/a.log", "/home/ham/term/logs/a.log"},
      {"..\\x", "/home/ham/x"},
      {"C:\\..\\..\\x", "/x"},
      {".\\x", "/home/ham/term/x"},
      {"", "/home/ham/term"},
  };
  for (const auto& row : rows) EXPECT_EQ(Mapped(row.dos), row.host) << row.dos;
}

TEST(DosPath, OtherDrivesAreMissingDirectories) {
  for (const char* path : {"D:\\ARCHIVE\\X.LOG", "D:", "a:x"}) {
    try {
      Mapped(path);
      // Reached only when no exception came; it records the path and lets the loop go on to the
      // next one.
      ADD_FAILURE() << path;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kPathNotFound) << path;
    }
  }
}

TEST(DosPath, DirectoryText) {
  EXPECT_EQ(DosDirectoryText("/home/ham/term"), "C:\\home\\ham\\term");
  EXPECT_EQ(DosDirectoryText("/"), "C:\\");
}

TEST(DosPath, WildcardMatching) {
  struct Row {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Row rows[] = {
      {"19970314.LOG", "19970314.LOG", true},
      {"19970314.log", "19970314.LOG", true},
      {"19970314.LOG", "1997????.LOG", true},
      {"19970314.LOG", "1997*.LOG", true},
      {"19970314.LOG", "*.*", true},
      {"README", "*.*", true},
      {"19970314.LOG", "*.TXT", false},
      {"19970314.LOG", "1997???.LOG", false},
      {"A.LOG", "A", false},
      {"A", "A", true},
      {"AB.LOG", "A?.L*", true},
      {"A.LOG", "A?.LOG", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MatchesDosPattern(row.name, row.pattern), row.matches)
        << row.name << " ~ " << row.pattern;
  }
}

}  // namespace
}  // namespace arkivate
