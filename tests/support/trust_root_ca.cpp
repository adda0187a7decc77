// Test helper, Windows only: adds the certificates of a PEM file to the
// current user's Root store, or removes them, so that a test reaches a
// stand-in through the system's own trust (under Wine: the test prefix's).
//   trust_root_ca add|remove FILE.pem
// Exit status 0 when every certificate of the file was added (removed), 1
// otherwise, with the reason on standard error.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The DER of every certificate of a PEM text.
std::vector<std::string> certificates_of(const std::string& pem) {
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  std::vector<std::string> ders;
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
    const std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    at = stop + end.size();
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      continue;
    std::string der(size, '\0');
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                             nullptr, nullptr))
      ders.push_back(der.substr(0, size));
  }
  return ders;
}

bool remove_from(HCERTSTORE store, const std::string& der) {
  PCCERT_CONTEXT cert = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  if (!cert) return false;
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
  CertFreeCertificateContext(cert);
  return !found || CertDeleteCertificateFromStore(found);  // deleting frees `found`
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  if (what != "add" && what != "remove") {
    std::fprintf(stderr, "usage: trust_root_ca add|remove FILE.pem\n");
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> ders = certificates_of(pem);
  if (ders.empty()) {
    std::fprintf(stderr, "trust_root_ca: no PEM certificate in %s\n", argv[2]);
    return 1;
  }
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!root) {
    std::fprintf(stderr, "trust_root_ca: cannot open the Root store (error %lu)\n", GetLastError());
    return 1;
  }
  bool ok = true;
  for (const std::string& der : ders) {
    ok = ok &&
         (what == "add" ? CertAddEncodedCertificateToStore(
                              root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                              static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                              nullptr) != FALSE
                        : remove_from(root, der));
    if (!ok)
      std::fprintf(stderr, "trust_root_ca: cannot %s a certificate (error %lu)\n", what.c_str(),
                   GetLastError());
  }
  CertCloseStore(root, 0);
  return ok ? 0 : 1;
}
