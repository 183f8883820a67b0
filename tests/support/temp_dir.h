// A fresh temporary directory for a test, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace arkivate::testing {

// A fresh directory under $TMPDIR.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `relative`.
  std::string Host(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  // "C:\..." for the directory itself.
  std::string Dos() const;

  void WriteFile(std::string_view relative, std::string_view bytes) const;
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDirectory(std::string_view relative) const;
  // The entries of a subdirectory ("" for the directory itself), sorted.
  std::string List(std::string_view relative = "") const;

 private:
  std::string path_;
};

// "C:\..." for a host directory.
std::string DosTextOf(std::string_view hostPath);

}  // namespace arkivate::testing
