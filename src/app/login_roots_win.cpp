/*
 * Collects the certificates of the Windows "ROOT" system store into one PEM text, block after
 * block. Answers an empty string when the store cannot be opened.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include "app/login_roots.h"

namespace velmora {
namespace {

// One certificate as a PEM block: its DER bytes in base64, 64 characters a
// line.
void append_pem(std::string& out, const BYTE* der, DWORD size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  b64.reserve((size + 2) / 3 * 4);
  for (DWORD i = 0; i < size; i += 3) {
    // Bytes past the end count as zero and their digits become "=": with one byte left the last
    // two are padding, with two only the last.
    const DWORD left = size - i;
    const unsigned v = (unsigned{der[i]} << 16) | (left > 1 ? unsigned{der[i + 1]} << 8 : 0) |
                       (left > 2 ? unsigned{der[i + 2]} : 0);
    b64 += kDigits[(v >> 18) & 63];
    b64 += kDigits[(v >> 12) & 63];
    b64 += left > 1 ? kDigits[(v >> 6) & 63] : '=';
    b64 += left > 2 ? kDigits[v & 63] : '=';
  }
  out += "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t at = 0; at < b64.size(); at += 64) {
    // append stops at the end of b64, so the last line may be shorter than 64.
    out.append(b64, at, 64);
    out += '\n';
  }
  out += "-----END CERTIFICATE-----\n";
}

}  // namespace

std::string system_root_certificates() {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return {};
  std::string pem;
  PCCERT_CONTEXT cert = nullptr;
  // Each call frees the context passed in, so a loop run to its end leaves none to free; leaving
  // it early would need CertFreeCertificateContext.
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr)
    if (cert->dwCertEncodingType & X509_ASN_ENCODING) append_pem(pem, cert->pbCertEncoded, cert->cbCertEncoded);
  CertCloseStore(store, 0);
  return pem;
}

}  // namespace velmora
