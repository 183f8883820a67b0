// What the Windows host's files share: host errors turned into the
// program's failures, and a file's identity. Windows only.
#pragma once

#include <windows.h>
// The Win32 names that would otherwise rename the Platform's own functions.
#undef DeleteFile
#undef WriteConsole

#include <string>
#include <string_view>

#include "failure/failure.h"
#include "platform/platform.h"

namespace arkivate::windows {

// A file this program reads whole (the journal) is never larger.
inline constexpr DWORD kSmallFileLimit = 1 << 20;

// A host error in the program's failure codes.
FailureCode CodeForError(DWORD error);

// The host's words for `error`, without the final full stop.
std::string Reason(DWORD error);

// `path` as every other part of the program shows it on stderr (ShownPath):
// the empty part that a name joined to a path ending in "\" makes is shown
// once, so that a run and its dry run name a file alike.
std::string Shown(std::string_view path);

// Fails with the code of `error` and the diagnostic "<what> <path>: <the
// host's reason>", the path shown as above.
[[noreturn]] void FailWithError(DWORD error, Place place, const std::string& what,
                                std::string_view path);
[[noreturn]] void FailWithLastError(Place place, const std::string& what, std::string_view path);

// The error of a call on a name that no file has, or that this program's
// calls cannot take at all (past MAX_PATH, or a form Windows does not
// read, such as a "\\?\" within a path).
bool NamesNoFile(DWORD error);

// The open file as it stands; zeros where Windows does not tell.
FileIdentity IdentityOf(HANDLE file);

}  // namespace arkivate::windows
