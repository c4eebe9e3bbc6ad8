/*
 * Runs the sign-in tests' servers, each on a background thread of its own, and makes the
 * certificates they present. The two socket-level servers listen from their constructors, while
 * HttpsServer waits for start() so that routes can be added first. Their destructors raise a stop
 * signal, join the thread and only then release what it was using. The request and write helpers
 * are for code that talks over an accepted TLS connection.
 */
#include "test_servers.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "sockets.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

// The loopback address is named "localhost" in the origin (the certificates
// cover both): Schannel, libcurl's TLS on Windows, matches a certificate to a
// host name only, never to an IP address.
std::string https_origin(const std::string& host, int port) {
  return "https://" + (host == "127.0.0.1" ? std::string("localhost") : host) + ":" + std::to_string(port);
}

}  // namespace

const TestCa& test_ca() {
  // Static as well, because the paths in `ca` point into this directory for the rest of the
  // program. If the script fails, `ca` stays uninitialised and the next call runs the script
  // again.
  static TempDir dir;
  static const TestCa ca = [] {
    const std::string command = "bash " + quoted(source_path("scripts/demo-ca.sh")) + " --untrusted " + quoted(dir.path());
    if (platform::run_shell(command).status != 0) throw std::runtime_error("scripts/demo-ca.sh failed");
    return TestCa{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "untrusted-server.pem",
                  dir / "untrusted-server.key"};
  }();
  return ca;
}

HttpsServer::HttpsServer(const std::string& cert, const std::string& key, std::string host)
    : server_(cert.c_str(), key.c_str()), host_(std::move(host)) {
  // SSLServer reports an unusable certificate or key through is_valid() and not by throwing.
  if (!server_.is_valid()) throw std::runtime_error("the test server cannot use " + cert);
}

void HttpsServer::start() {
  // Binding happens before the thread starts, so port_ is settled when origin() is called after
  // start(); before that, origin() would name port 0.
  port_ = server_.bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("the test server cannot listen on " + host_);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  server_.stop();
  // A server that was never started has no thread to join.
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::origin() const { return https_origin(host_, port_); }

RawTlsServer::RawTlsServer(const std::string& cert, const std::string& key, Serve serve) : serve_(std::move(serve)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run for a constructor that throws, so the context is freed here.
    if (ctx_) SSL_CTX_free(ctx_);
    throw std::runtime_error("the raw TLS server cannot use " + cert);
  }
  listen_fd_ = listen_loopback(port_);
  thread_ = std::thread([this] {
    for (;;) {
      Socket fd = accept_until(listen_fd_, stopping_);
      if (fd < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, static_cast<int>(fd));
      // A client that fails the handshake never reaches serve_; its socket is closed and the next
      // one is awaited. serve_ must return once stopping_ is true, or the destructor's join waits
      // for ever.
      if (SSL_accept(ssl) == 1) serve_(ssl, stopping_);
      SSL_free(ssl);
      // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
      close_socket(fd);
    }
  });
}

RawTlsServer::~RawTlsServer() {
  // The thread uses the listener and the context, so it has to end before either is released.
  stopping_ = true;
  thread_.join();
  close_socket(listen_fd_);
  SSL_CTX_free(ctx_);
}

std::string RawTlsServer::origin() const { return https_origin("127.0.0.1", port_); }

PlainServer::PlainServer(std::string reply) : reply_(std::move(reply)) {
  listen_fd_ = listen_loopback(port_);
  thread_ = std::thread([this] {
    for (;;) {
      Socket fd = accept_until(listen_fd_, stopping_);
      if (fd < 0) return;
      // Closing a socket with unread input can reset the connection and lose the reply, hence the
      // read first.
      receive_some(fd);
      send_text(fd, reply_);
      close_socket(fd);
    }
  });
}

PlainServer::~PlainServer() {
  stopping_ = true;
  thread_.join();
  close_socket(listen_fd_);
}

// A client given this origin opens with a TLS hello and gets reply_ back as plain bytes.
std::string PlainServer::origin() const { return https_origin("127.0.0.1", port_); }

std::string read_request(SSL* ssl) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  std::size_t need = 0;
  // The head is searched for until found, then only the length counts: a head of 120 bytes with
  // Content-Length: 30 returns once 150 bytes are in.
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        head_end += 4;
        auto at = data.find("Content-Length:");
        // 15 is the length of "Content-Length:", and strtoul skips the blank after it. A match
        // beyond head_end lies in the body and is ignored.
        need = at != std::string::npos && at < head_end ? std::strtoul(data.c_str() + at + 15, nullptr, 10) : 0;
      }
    }
    if (head_end != std::string::npos && data.size() >= head_end + need) return data;
    int n = SSL_read(ssl, buf, sizeof buf);
    // A closed or failed connection yields what has arrived so far, perhaps nothing.
    if (n <= 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

bool write_all(SSL* ssl, const std::string& data) {
  // Empty data succeeds without a call, since SSL_write does not report a zero-length write as
  // success.
  return data.empty() || SSL_write(ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
}

int unused_port() {
  int port = 0;
  close_socket(listen_loopback(port));
  return port;
}

}  // namespace velmora::testing
