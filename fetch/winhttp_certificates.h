// The certificate checks of the WinHTTP back end (transfer_winhttp.cpp): the
// words for a certificate WinHTTP refused, and the trust of --ca-file's CAs
// besides the system's. WinHTTP checks the server's chain against the
// system's store itself; with a CA file the back end lets an unknown root
// through WinHTTP's check (and only that: names, dates and usage it still
// checks) and verify_with_ca_file decides before a byte of the answer is read.
#pragma once

// <windows.h> first: the other two build on it (kept so by hand).
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <string>

namespace fetch {

// Whether a failed WinHTTP call is a refusal of the server's certificate.
// 12157 (ERROR_WINHTTP_SECURE_CHANNEL_ERROR) is not: the secure channel
// itself failed (a TLS handshake the two sides could not agree on, a server
// that speaks no TLS), before any certificate was judged.
bool is_certificate_error(DWORD code);

// "the certificate of HOST was refused: CHECKS (WinHTTP error N: ...)", the
// checks that failed named from the flags the status callback kept (or from
// the error itself).
std::string certificate_refusal(const std::string& host, DWORD code, DWORD flags);

// The status callback of a session: with the request's context value set to
// a DWORD, keeps there the flags of a secure failure (WinHTTP calls it on the
// thread of the failed call, the API being used synchronously).
void CALLBACK on_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, void* info,
                                DWORD length);

// The certificates of a PEM file in a store of their own, in memory.
class ca_store {
 public:
  ca_store() = default;
  ~ca_store() {
    if (store_) CertCloseStore(store_, 0);
  }
  ca_store(const ca_store&) = delete;
  ca_store& operator=(const ca_store&) = delete;

  // Empty when every certificate of the file was read, else what is wrong.
  std::string load(const std::string& file);

  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_ = nullptr;
};

// Where the CA file is given: the server's chain built with the CA file's
// certificates besides the system's must be whole, end at a root the system
// trusts or one of the file's, and pass the SSL policy for the host (the
// request, a GET that carries no secret, has gone). Empty when it does, else
// why not.
std::string verify_with_ca_file(HINTERNET request, HCERTSTORE cas, const std::wstring& host);

}  // namespace fetch
