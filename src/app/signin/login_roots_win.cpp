#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include "app/signin/login_roots.h"
#include "common/text.h"

namespace velmora::signin {
namespace {

// One certificate as a PEM block: its DER bytes in base64, 64 characters a
// line.
void append_pem(std::string& out, const BYTE* der, DWORD size) {
  const std::string b64 = base64_encode(std::string_view(reinterpret_cast<const char*>(der), size));
  out += "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t at = 0; at < b64.size(); at += 64) {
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
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr)
    if (cert->dwCertEncodingType & X509_ASN_ENCODING) append_pem(pem, cert->pbCertEncoded, cert->cbCertEncoded);
  CertCloseStore(store, 0);
  return pem;
}

}  // namespace velmora::signin
