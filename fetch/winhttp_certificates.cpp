// The certificate checks of the WinHTTP back end (winhttp_certificates.h).
// <windows.h> first: the other two build on it (kept so by hand).
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include "winhttp_certificates.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "runtime/windows_text.h"
#include "winhttp_errors.h"

namespace fetch {

namespace {

// The checks a secure failure names, from the flags of its status callback or,
// without them, from the error itself.
std::string failed_checks(DWORD flags, DWORD code) {
  // Flags from the callback win, and the code is looked at only when there are none. It is then
  // turned into the one matching flag, so the table below serves both sources.
  // ERROR_WINHTTP_SECURE_FAILURE has no case, as it names no single check: without flags it yields
  // an empty string.
  if (flags == 0) {
    switch (code) {
      case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
        break;
      case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
        break;
      case ERROR_WINHTTP_SECURE_INVALID_CA:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
        break;
      case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED;
        break;
      case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
        break;
      case ERROR_WINHTTP_SECURE_INVALID_CERT:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT;
        break;
      case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;
        break;
      default:
        break;
    }
  }
  // The order of the rows is the order of the words: flags with both the date and the name bit
  // give "made out to another host name; expired or not yet valid". The last row is reached only
  // through callback flags, since no case above sets its bit.
  static const struct {
    DWORD flag;
    const char* words;
  } checks[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "issued by an authority not trusted here"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "made out to another host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "not a valid certificate"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "not made for a server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
  };
  std::string words;
  for (const auto& c : checks) {
    if (!(flags & c.flag)) continue;
    if (!words.empty()) words += "; ";
    words += c.words;
  }
  return words;
}

// What is wrong with the server's chain as built with the CA file's
// certificates besides the system's, or empty (then `root_from_file` says
// whether its root is one of the file's).
std::string chain_problem(PCCERT_CHAIN_CONTEXT chain, HCERTSTORE cas, bool& root_from_file) {
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  // Needs at least one simple chain with at least one element, or the index below would wrap
  // around; verify_with_ca_file checks both before it calls.
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  // Elements run from the server's certificate upwards, so the last is the root, or in a partial
  // chain merely the highest certificate found.
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  // CERT_FIND_EXISTING matches this very certificate, not just one with the same subject. Only its
  // presence counts, so the context returned is freed at once.
  PCCERT_CONTEXT in_file = CertFindCertificateInStore(cas, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                      0, CERT_FIND_EXISTING, root, nullptr);
  root_from_file = in_file != nullptr;
  if (in_file) CertFreeCertificateContext(in_file);
  // A partial chain is refused even when its top certificate is in the file, so a file that holds
  // just an intermediate is not enough. Trust is judged first: an expired certificate from an
  // unknown authority is reported as untrusted.
  if ((errors & CERT_TRUST_IS_PARTIAL_CHAIN) ||
      ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) && !root_from_file))
    return "issued by an authority trusted neither by the system nor in the CA file";
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return "expired or not yet valid";
  if (errors & CERT_TRUST_IS_REVOKED) return "revoked";
  if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "not made for a server";
  // An untrusted root still set here is one of the file's and is forgiven. With status 0x20 (that
  // bit alone) nothing is left and the chain passes; with 0x28, a bad signature besides, the
  // message shows the whole status, 40.
  if (errors & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT))
    return "its chain is not valid (trust status " + std::to_string(errors) + ")";
  return {};
}

// What the SSL policy for the host says of a chain, or empty.
std::string policy_problem(PCCERT_CHAIN_CONTEXT chain, const std::wstring& host,
                           bool root_from_file) {
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The structure takes a non-const pointer and borrows the text, so host must live until the
  // policy call returns.
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  // The policy does not know the CA file and would refuse its root as unknown. The flag lifts that
  // one objection, and only when chain_problem found the root in the file.
  policy.dwFlags = root_from_file ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value tells only whether the check could be made; the verdict is in status.dwError,
  // where 0 means passed.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
    return "the SSL policy could not be checked: " + error_text(GetLastError());
  if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
    return "made out to another host name";
  if (status.dwError == static_cast<DWORD>(CERT_E_EXPIRED)) return "expired or not yet valid";
  if (status.dwError != 0) return error_text(status.dwError);
  return {};
}

}  // namespace

// Holds the seven codes that failed_checks turns into flags, and the general
// ERROR_WINHTTP_SECURE_FAILURE, whose reasons come from the callback alone. A code added here
// needs a case there to be put into words.
bool is_certificate_error(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return true;
    default:
      return false;
  }
}

std::string certificate_refusal(const std::string& host, DWORD code, DWORD flags) {
  const std::string checks = failed_checks(flags, code);
  // When no check could be named, the colon goes too and the error text in brackets is the only
  // reason given.
  return "the certificate of " + host + " was refused" +
         (checks.empty() ? std::string() : ": " + checks) + " (" + error_text(code) + ")";
}

// Called by WinHTTP on the thread of the call that failed the secure checks
// (the API is used synchronously): keeps the flags for the message.
void CALLBACK on_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, void* info,
                                DWORD length) {
  // Other notifications, and requests without a context value, are ignored. The flags are or-ed
  // in, so several failures add up; the DWORD must therefore start at zero and outlive the
  // request's calls.
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !info ||
      length < sizeof(DWORD))
    return;
  *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(info);
}

// Stops at the first fault, with the certificates added so far still in store_. Callers must go by
// the returned text, not by whether get() is null.
std::string ca_store::load(const std::string& file) {
  // A name that cannot be widened becomes an empty path, which fails to open and gives the same
  // message as a missing file.
  const std::optional<std::wstring> name = rt::widen_exact(file);
  std::ifstream in(name ? std::filesystem::path(*name) : std::filesystem::path(), std::ios::binary);
  if (!in) return "cannot read the CA file " + file;
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store_) return "cannot make a certificate store: " + error_text(GetLastError());
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  int count = 0;
  // Text outside the markers, such as remarks or a private key, is skipped.
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
    std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) return "the CA file " + file + " ends inside a certificate";
    // The block must include its END line, because CRYPT_STRING_BASE64HEADER expects both markers;
    // the next search starts right after it.
    stop += end.size();
    const std::string block = pem.substr(at, stop - at);
    at = stop;
    DWORD size = 0;
    // Without a buffer this call only reports the size needed; the second one decodes.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      return "the CA file " + file + " holds a certificate that is not base64";
    std::string der(size, '\0');
    // CERT_STORE_ADD_ALWAYS looks for no existing copy, so a certificate repeated in the file is
    // no error.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                              nullptr, nullptr) ||
        !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(der.data()), size,
                                          CERT_STORE_ADD_ALWAYS, nullptr))
      return "the CA file " + file +
             " holds a certificate that cannot be read: " + error_text(GetLastError());
    ++count;
  }
  // A readable file without a single block, an empty or a DER one, is refused here instead of
  // leaving an empty store.
  if (count == 0) return "the CA file " + file + " holds no PEM certificate";
  return {};
}

std::string verify_with_ca_file(HINTERNET request, HCERTSTORE cas, const std::wstring& host) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  // The context handed out belongs to this function and is freed at the end.
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert)
    return "the server's certificate could not be had";
  // The file's CAs and the intermediate certificates the server sent.
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  // The collection only refers to its member stores: closing it leaves cas to its owner.
  if (extra) {
    CertAddStoreToCollection(extra, cas, 0, 0);
    if (cert->hCertStore) CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
  }
  // Asks for a chain good for server authentication; one that is not gets the usage error that
  // chain_problem reports.
  LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  std::string why;
  bool root_from_file = false;
  // The null time means now. The tests for an empty chain keep the precondition of chain_problem.
  if (!CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain) ||
      !chain || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    why = "no chain of certificates could be built";
  } else {
    why = chain_problem(chain, cas, root_from_file);
    // The policy needs root_from_file, which chain_problem sets, so this order must stay.
    if (why.empty()) why = policy_problem(chain, host, root_from_file);
  }
  if (chain) CertFreeCertificateChain(chain);
  if (extra) CertCloseStore(extra, 0);
  CertFreeCertificateContext(cert);
  return why;
}

}  // namespace fetch
