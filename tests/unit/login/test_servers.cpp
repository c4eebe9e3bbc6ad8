#include "test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

// A listening loopback socket on a free port.
int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Waits for a connection, giving up when `stopping` turns true.
int accept_until(int listen_fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{listen_fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      int fd = accept(listen_fd, nullptr, nullptr);
      if (fd >= 0) return fd;
    }
  }
  return -1;
}

std::string https_origin(const std::string& host, int port) { return "https://" + host + ":" + std::to_string(port); }

}  // namespace

const TestCa& test_ca() {
  static TempDir dir;
  static const TestCa ca = [] {
    const std::string command = "bash '" + source_path("scripts/demo-ca.sh") + "' --untrusted '" + dir.path() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("scripts/demo-ca.sh failed");
    return TestCa{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "untrusted-server.pem",
                  dir / "untrusted-server.key"};
  }();
  return ca;
}

HttpsServer::HttpsServer(const std::string& cert, const std::string& key, std::string host)
    : server_(cert.c_str(), key.c_str()), host_(std::move(host)) {
  if (!server_.is_valid()) throw std::runtime_error("the test server cannot use " + cert);
}

void HttpsServer::start() {
  port_ = server_.bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("the test server cannot listen on " + host_);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::origin() const { return https_origin(host_, port_); }

RawTlsServer::RawTlsServer(const std::string& cert, const std::string& key, Serve serve) : serve_(std::move(serve)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ctx_) SSL_CTX_free(ctx_);
    throw std::runtime_error("the raw TLS server cannot use " + cert);
  }
  listen_fd_ = listen_loopback(port_);
  thread_ = std::thread([this] {
    for (;;) {
      int fd = accept_until(listen_fd_, stopping_);
      if (fd < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) serve_(ssl, stopping_);
      SSL_free(ssl);
      close(fd);
    }
  });
}

RawTlsServer::~RawTlsServer() {
  stopping_ = true;
  thread_.join();
  close(listen_fd_);
  SSL_CTX_free(ctx_);
}

std::string RawTlsServer::origin() const { return https_origin("127.0.0.1", port_); }

PlainServer::PlainServer(std::string reply) : reply_(std::move(reply)) {
  listen_fd_ = listen_loopback(port_);
  thread_ = std::thread([this] {
    for (;;) {
      int fd = accept_until(listen_fd_, stopping_);
      if (fd < 0) return;
      char buf[4096];
      (void)!recv(fd, buf, sizeof buf, 0);
      (void)!send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      close(fd);
    }
  });
}

PlainServer::~PlainServer() {
  stopping_ = true;
  thread_.join();
  close(listen_fd_);
}

std::string PlainServer::origin() const { return https_origin("127.0.0.1", port_); }

std::string read_request(SSL* ssl) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  std::size_t need = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        head_end += 4;
        auto at = data.find("Content-Length:");
        need = at != std::string::npos && at < head_end ? std::strtoul(data.c_str() + at + 15, nullptr, 10) : 0;
      }
    }
    if (head_end != std::string::npos && data.size() >= head_end + need) return data;
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

bool write_all(SSL* ssl, const std::string& data) {
  return data.empty() || SSL_write(ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
}

int unused_port() {
  int port = 0;
  int fd = listen_loopback(port);
  close(fd);
  return port;
}

}  // namespace velmora::testing
