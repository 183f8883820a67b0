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

// Fails with the code of `error` and the diagnostic "<what> <path>: <the
// host's reason>".
[[noreturn]] void FailWithError(DWORD error, Place place, const std::string& what,
                                std::string_view path);
[[noreturn]] void FailWithLastError(Place place, const std::string& what, std::string_view path);

// The open file as it stands; zeros where Windows does not tell.
FileIdentity IdentityOf(HANDLE file);

}  // namespace arkivate::windows
