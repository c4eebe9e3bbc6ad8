#include <curl/curl.h>

#include "app/signin/login_roots.h"
#include "common/files.h"

namespace velmora::signin {

// Where the system's trusted CAs live when libcurl does not say.
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string system_root_certificates() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const char* system_path = info && info->cainfo ? info->cainfo : kSystemCaBundle;
  return read_file(system_path).value_or(std::string());
}

}  // namespace velmora::signin
