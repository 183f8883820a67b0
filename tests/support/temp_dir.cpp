/*
 * Creates a uniquely named directory on construction and removes it with its contents on
 * destruction. The file methods take names relative to it and resolve them through Host. A file
 * that cannot be opened throws, so the test stops there.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace arkivate::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/arkivate-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor, which would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string DosTextOf(std::string_view hostPath) {
  std::string text = "C:";
  for (char c : hostPath) text.push_back(c == '/' ? '\\' : c);
  // "/tmp/a" becomes "C:\tmp\a"; an empty path would leave a bare "C:", so it gets the root's
  // backslash.
  return text == "C:" ? "C:\\" : text;
}

std::string TempDir::Dos() const { return DosTextOf(path_); }

void TempDir::WriteFile(std::string_view relative, std::string_view bytes) const {
  std::ofstream file(Host(relative), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + Host(relative));
}

std::string TempDir::ReadFile(std::string_view relative) const {
  std::ifstream file(Host(relative), std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + Host(relative));
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempDir::Exists(std::string_view relative) const {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(Host(relative).c_str(), &st) == 0;
}

void TempDir::MakeDirectory(std::string_view relative) const {
  std::filesystem::create_directories(Host(relative));
}

std::string TempDir::List(std::string_view relative) const {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(relative.empty() ? path_ : Host(relative))) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator's order is unspecified; sorting makes the listing comparable to a fixed string,
  // such as "a b".
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const auto& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

}  // namespace arkivate::testing
