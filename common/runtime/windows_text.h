// Windows only: the system's file names and messages as the programs' UTF-8
// texts see them.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <optional>
#include <string>

namespace rt {

// A UTF-8 text as the wide text of the system's calls.
std::wstring widen(const std::string& s);
// The same for a text that must reach the system exactly as written (an
// address, a file to read): nothing when it is not valid UTF-8.
std::optional<std::wstring> widen_exact(const std::string& s);
// A wide text of the system's as UTF-8.
std::string narrow(const std::wstring& w);
// The system's words for an error code, without the closing full stop.
std::string windows_error(DWORD code);

}  // namespace rt

#endif
