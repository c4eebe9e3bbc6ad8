/*
 * Makes certificates with OpenSSL and runs small loopback servers for tests of an HTTPS client.
 * test_ca() builds two chains through make_ca, make_server_cert and write_pem, and hands out the
 * PEM paths that the TLS servers load in their constructors. The raw and plain servers start
 * listening when constructed, HttpsServer only at start(). Each server fills port_ before its
 * thread starts, so origin() can be read afterwards. A destructor first tells its thread to end,
 * then joins it, and only then lets go of what the thread was using.
 */
#include "test_servers.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sockets.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

// The loopback address is named "localhost" in the origin (the certificates
// cover both): Schannel, libcurl's TLS on Windows, matches a certificate to a
// host name only, never to an IP address.
std::string https_origin(const std::string& host, int port) {
  return "https://" + (host == "127.0.0.1" ? std::string("localhost") : host) + ":" + std::to_string(port);
}

// The test CAs and certificates are made here with OpenSSL, as the stand-in
// service's scripts/demo-ca.sh makes its own: a P-256 CA and a server
// certificate for 127.0.0.1 and localhost (the chain: server, then CA), with
// no shell or command-line tool, so that they are made the same on every
// system.
struct KeyAndCert {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making the test certificates: ") + what + " failed");
}

// A certificate with a new P-256 key for `common_name`, signed by `issuer`
// (itself when null) with `extensions` ({NID, value} as in an OpenSSL
// configuration).
KeyAndCert make_cert(const std::string& common_name, const KeyAndCert* issuer, long serial,
                     const std::vector<std::pair<int, std::string>>& extensions) {
  KeyAndCert made;
  made.key.reset(EVP_EC_gen("P-256"));
  made.cert.reset(X509_new());
  check(made.key && made.cert, "a new key");
  X509* c = made.cert.get();
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // The start lies an hour back, so a peer whose clock is a little behind still accepts the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(c), -60 * 60);
  X509_gmtime_adj(X509_getm_notAfter(c), 60L * 60 * 24 * 365);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Velmora stand-in service"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // A CA is its own issuer. Its subject must be filled in by now, as the next step copies it into
  // the issuer name.
  X509* issuer_cert = issuer ? issuer->cert.get() : c;
  X509_set_issuer_name(c, X509_get_subject_name(issuer_cert));
  X509_set_pubkey(c, made.key.get());
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The "hash" value is computed from the subject's key and "keyid" is copied from the issuer's
  // key identifier, so the public key has to be set first and a CA needs an identifier of its own.
  X509V3_set_ctx(&ctx, issuer_cert, c, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext && X509_add_ext(c, ext, -1) == 1, "an extension");
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // The signature covers the fields set above, so it comes last. X509_sign returns the signature's
  // length, not 1, on success.
  check(X509_sign(c, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) > 0, "signing");
  return made;
}

KeyAndCert make_ca(const std::string& common_name) {
  static long serial = 1;
  return make_cert(common_name, nullptr, serial++,
                   {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                    {NID_key_usage, "critical,keyCertSign,cRLSign"},
                    {NID_subject_key_identifier, "hash"}});
}

KeyAndCert make_server_cert(const KeyAndCert& ca) {
  static long serial = 1000;
  return make_cert("127.0.0.1", &ca, serial++,
                   {{NID_basic_constraints, "critical,CA:FALSE"},
                    {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                    {NID_ext_key_usage, "serverAuth"},
                    {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                    {NID_subject_key_identifier, "hash"},
                    {NID_authority_key_identifier, "keyid"}});
}

// Writes `certs` and then `key` (when given) to `path` as PEM.
void write_pem(const std::string& path, const std::vector<X509*>& certs, EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(path.c_str(), "wb"), BIO_free);
  check(out != nullptr, "opening a file");
  for (X509* c : certs) check(PEM_write_bio_X509(out.get(), c) == 1, "writing a certificate");
  // No cipher is given, so the key is stored unencrypted and a server loads it without a
  // passphrase.
  if (key)
    check(PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
}

}  // namespace

const TestCa& test_ca() {
  static TempDir dir;
  static const TestCa ca = [] {
    const KeyAndCert trusted = make_ca("Velmora test CA");
    const KeyAndCert untrusted = make_ca("Velmora untrusted test CA");
    const KeyAndCert server = make_server_cert(trusted), untrusted_server = make_server_cert(untrusted);
    TestCa files{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "untrusted-server.pem",
                 dir / "untrusted-server.key"};
    write_pem(files.ca, {trusted.cert.get()}, nullptr);
    // The server's own certificate must come first: SSL_CTX_use_certificate_chain_file takes the
    // first as the one that belongs to the private key.
    write_pem(files.cert, {server.cert.get(), trusted.cert.get()}, nullptr);
    write_pem(files.key, {}, server.key.get());
    write_pem(files.untrusted_cert, {untrusted_server.cert.get(), untrusted.cert.get()}, nullptr);
    write_pem(files.untrusted_key, {}, untrusted_server.key.get());
    return files;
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
    // A constructor that throws gets no destructor call, so the context is freed by hand.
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
      // A client that refuses the certificate ends the handshake here; serve_ is skipped and the
      // loop takes the next connection.
      if (SSL_accept(ssl) == 1) serve_(ssl, stopping_);
      // SSL_set_fd leaves the socket with the caller, so SSL_free does not close it.
      SSL_free(ssl);
      close_socket(fd);
    }
  });
}

RawTlsServer::~RawTlsServer() {
  // serve_ gets the same flag: a callback that waits must watch it, or the join below does not
  // return.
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
      // What the client sent is taken first, since closing a socket with unread data can reset the
      // connection and lose the reply.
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
        // 15 is the length of "Content-Length:"; strtoul skips the blank after it. A match beyond
        // the head belongs to the body and is ignored. With a head of 80 bytes and a length of 20,
        // reading ends at 100.
        need = at != std::string::npos && at < head_end ? std::strtoul(data.c_str() + at + 15, nullptr, 10) : 0;
      }
    }
    if (head_end != std::string::npos && data.size() >= head_end + need) return data;
    int n = SSL_read(ssl, buf, sizeof buf);
    // On a close or an error the caller gets what has come so far, perhaps an incomplete request.
    if (n <= 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

bool write_all(SSL* ssl, const std::string& data) {
  // SSL_write is not defined for zero bytes, so empty data counts as written without a call.
  return data.empty() || SSL_write(ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
}

int unused_port() {
  int port = 0;
  close_socket(listen_loopback(port));
  return port;
}

}  // namespace velmora::testing
