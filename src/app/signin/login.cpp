#include "app/signin/login.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "app/signin/login_roots.h"
#include "common/files.h"
#include "common/utf8.h"
#include "velmora/build_settings.h"

namespace velmora::signin {

LoginSettings build_login_settings() { return LoginSettings{build::kServiceOrigin, build::kServiceCaFile, 10}; }

namespace {

using Kind = LoginOutcome::Kind;
const LoginOutcome kTimeout{Kind::timeout, {}};
const LoginOutcome kConnectionError{Kind::connection_error, {}};
const LoginOutcome kError{Kind::error, {}};

// No sign-in answer is anywhere near this long; a body beyond it is not an
// answer of the booking service.
constexpr std::size_t kMaxBody = 1 << 20;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

LoginOutcome failure_answer(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kTimeout;
    // The name did not resolve, the connection was refused or broke off, or
    // the secure channel could not be set up with the service.
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PROXY: return kConnectionError;
    default: return kError;
  }
}

// The trusted CAs: the system's own plus the extra one. libcurl takes one
// CA source in place of its default, so both go into one PEM text.
bool combined_ca_bundle(const std::string& extra_ca_file, std::string& bundle) {
  std::optional<std::string> extra = read_file(extra_ca_file);
  if (!extra || extra->empty()) return false;
  // A machine without system CAs trusts the extra CA only.
  bundle = system_root_certificates();
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += *extra;
  return true;
}

struct Body {
  std::string text;
  bool too_long = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t n = size * count;
  if (body->text.size() + n > kMaxBody) {
    body->too_long = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  body->text.append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

LoginOutcome post_login(const LoginSettings& settings, const std::string& username) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return kError;
  CURL* h = curl.get();

  std::string origin = settings.origin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  const std::string url = origin + "/login_process";

  char* escaped = curl_easy_escape(h, username.data(), static_cast<int>(username.size()));
  if (!escaped) return kError;
  const std::string form = std::string("username=") + escaped;
  curl_free(escaped);

  std::string ca_bundle;
  if (!settings.ca_file.empty() && !combined_ca_bundle(settings.ca_file, ca_bundle)) return kError;

  Body body;
  bool set = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, form.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT, settings.timeout_seconds) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  if (set && !ca_bundle.empty()) {
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_COPY};
    set = curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
  }
  if (!set) return kError;

  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) return body.too_long ? kError : failure_answer(result);
  // Bytes that are not UTF-8 become U+FFFD, so the answer is always valid
  // text for the page; white space goes from both ends as String.trim in the
  // page would remove it.
  return LoginOutcome{Kind::answered, std::string(trim_js_white_space(utf8_replace_invalid(body.text)))};
}

}  // namespace

LoginOutcome login(const LoginSettings& settings, const std::string& username) {
  try {
    return post_login(settings, username);
  } catch (...) {
    return kError;
  }
}

}  // namespace velmora::signin
