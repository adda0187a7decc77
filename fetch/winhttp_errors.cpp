// WinHTTP's errors in words (winhttp_errors.h).
// <windows.h> first: the other two build on it (kept so by hand).
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include "winhttp_errors.h"

#include "runtime/windows_text.h"

namespace fetch {

std::string error_text(DWORD code) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the text and store its address
  // here, hence the cast of &text below and the LocalFree.
  wchar_t* text = nullptr;
  // No arguments are passed, so inserts such as %1 must be left as they stand.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    // Takes no reference, so there is nothing to release. When the module is not loaded, only the
    // system's table is searched.
    module = GetModuleHandleW(L"winhttp.dll");
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  // With both sources set, the module's table is searched first and then the system's.
  flags |= FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (n > 0 && text) {
    words = rt::narrow(std::wstring(text, n));
    // Messages usually end in a full stop and a line break, which would spoil the brackets
    // certificate_refusal puts around them.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
      words.pop_back();
  }
  if (text) LocalFree(text);
  // Some winhttp.dll (Wine's) carry no message table: the common ones by name.
  if (words.empty()) {
    // A code not listed leaves words empty, and the message is then the number alone.
    switch (code) {
      case ERROR_WINHTTP_TIMEOUT:
        words = "the operation timed out";
        break;
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        words = "the server name could not be resolved";
        break;
      case ERROR_WINHTTP_CANNOT_CONNECT:
        words = "a connection with the server could not be established";
        break;
      case ERROR_WINHTTP_CONNECTION_ERROR:
        words = "the connection with the server was reset or terminated";
        break;
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        words = "the server response could not be parsed";
        break;
      case ERROR_WINHTTP_SECURE_FAILURE:
        words = "the server certificate is not valid";
        break;
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        words = "an error occurred in the secure channel support";
        break;
      default:
        break;
    }
  }
  std::string message = "WinHTTP error " + std::to_string(code);
  if (!words.empty()) message += ": " + words;
  return message;
}

}  // namespace fetch
