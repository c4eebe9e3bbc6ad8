#pragma once
// HTTPS servers on the loopback interface for the sign-in tests, with
// throw-away certificates of their own.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace velmora::testing {

// Two independent CAs, each with a server certificate for 127.0.0.1 and
// localhost, made once per test program.
struct TestCa {
  std::string ca;              // trusted through LoginSettings::ca_file
  std::string cert, key;       // signed by ca
  std::string untrusted_cert;  // signed by a CA nobody trusts
  std::string untrusted_key;
};
const TestCa& test_ca();

// A cpp-httplib HTTPS server: add routes through server(), then start().
class HttpsServer {
 public:
  HttpsServer(const std::string& cert, const std::string& key, std::string host = "127.0.0.1");
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::Server& server() { return server_; }
  void start();  // binds a free port; returns once connections are accepted
  std::string origin() const;

 private:
  httplib::SSLServer server_;
  std::string host_;
  int port_ = 0;
  std::thread thread_;
};

// A TLS server of raw OpenSSL calls: accepts connections one after another,
// completes the handshake and hands the connection to `serve`, then closes
// the socket without a TLS close (unless `serve` sent one). `stopping` turns
// true when the server is being destroyed.
class RawTlsServer {
 public:
  using Serve = std::function<void(SSL* ssl, const std::atomic<bool>& stopping)>;
  RawTlsServer(const std::string& cert, const std::string& key, Serve serve);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;
  std::string origin() const;

 private:
  SSL_CTX* ctx_ = nullptr;
  std::intptr_t listen_fd_ = -1;
  int port_ = 0;
  Serve serve_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A plain TCP server that answers every connection with `reply` and closes.
class PlainServer {
 public:
  explicit PlainServer(std::string reply);
  ~PlainServer();
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;
  std::string origin() const;  // with the https scheme

 private:
  std::intptr_t listen_fd_ = -1;
  int port_ = 0;
  std::string reply_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Reads an HTTP request (head and Content-Length body) from a TLS connection.
std::string read_request(SSL* ssl);
bool write_all(SSL* ssl, const std::string& data);

// A loopback port with nothing listening on it.
int unused_port();

}  // namespace velmora::testing
