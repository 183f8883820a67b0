// The Win32 side of the Windows host's trust rule (windows_trust.h): the
// account this process runs as, what an open file's security descriptor
// says, the program's own files read or examined by it, and the descriptor
// that the deletion's files are made with. Windows only.
#pragma once

#include "hosts/windows_common.h"  // first: windows.h, and the names it must not rename

#include <optional>
#include <string>

#include "platform/platform.h"

namespace arkivate::windows {

// The SID of the account this process runs as ("S-1-5-21-..."), read once;
// empty when Windows does not tell it, and then no file is trusted.
const std::string& RunningAccountSid();

// Why the file open as `file` (with READ_CONTROL) is not the running
// account's own by WhyNotOwnFile's rule, or nothing when it is. A file
// whose owner and DACL Windows does not tell is not.
std::optional<std::string> WhyNotOwnOpenFile(HANDLE file);

// Platform::ReadOwnFile: the file at `path`, read whole when it is a
// regular file (not a reparse point) that is the running account's own.
OwnFile ReadOwnFile(const std::string& path);

// Platform::LookAtName's file: the file at `path` when ReadOwnFile would trust
// it; nothing otherwise.
std::optional<FileIdentity> ExamineOwnFile(const std::string& path);

// Whose the entry under `path` is (a file or a directory; a reparse point
// itself, not what it leads to), when it is not the running account's:
// "NAME (SID)" of its owner, or why that cannot be told. Nothing when the
// name is free or the account's own, or the volume keeps no owners.
std::optional<std::string> OtherOwnerOfName(const std::string& path);

// The descriptor the deletion's files are made with: owned by the running
// account, a protected DACL (nothing handed down from the directory) that
// lets it, SYSTEM and Administrators alone write (OwnFileSddl).
class OwnFileDescriptor {
 public:
  OwnFileDescriptor();
  ~OwnFileDescriptor();
  OwnFileDescriptor(const OwnFileDescriptor&) = delete;
  OwnFileDescriptor& operator=(const OwnFileDescriptor&) = delete;

  // For CreateFile; nothing when it cannot be built (the running account
  // is not known).
  SECURITY_ATTRIBUTES* Attributes();
  // Gives the file open as `file` this descriptor, through a handle of its
  // own opened from that one (so the file cannot be swapped meanwhile):
  // the owner too where this account may set it, else the DACL alone.
  // False when Windows lets it do neither.
  bool ApplyTo(HANDLE file);

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace arkivate::windows
