// Windows only: the system's file names and messages as the programs' UTF-8
// texts see them.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <string>

namespace rt {

// A UTF-8 text as the wide text of the system's calls.
std::wstring widen(const std::string& s);
// The system's words for an error code, without the closing full stop.
std::string windows_error(DWORD code);

}  // namespace rt

#endif
