// WinHTTP's errors in words, for the back end of Windows (transfer_winhttp.cpp)
// and its certificate checks (winhttp_certificates.cpp).
#pragma once

#include <windows.h>

#include <string>

namespace fetch {

// "WinHTTP error 12029: A connection with the server could not be established":
// WinHTTP's numbers are explained by winhttp.dll's own message table, not the
// system's; where it has none (Wine's), the common ones by name.
std::string error_text(DWORD code);

}  // namespace fetch
