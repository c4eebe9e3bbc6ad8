#pragma once
// What the shell benchmarks need to drive the real velmora program: start it
// in a home folder of its own with the DevTools endpoint on a free port, find
// a page target, and evaluate an expression in that page. A plain HTTP and
// WebSocket client on Qt's sockets and processes, the same on every system:
// nothing to install. Every wait runs Qt's events (a QCoreApplication must
// exist: run_benchmarks makes one) rather than blocking on the socket.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/json.h"

namespace velmora::bench {

inline double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

inline QString qt_path(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// Runs Qt's events until one of the signals `which` of `socket` comes, or 30
// seconds pass; the caller looks at the socket to see what happened.
template <typename... Signals>
void wait_for_any(QTcpSocket& socket, Signals... which) {
  QEventLoop loop;
  (QObject::connect(&socket, which, &loop, &QEventLoop::quit), ...);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
}

inline int free_port() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free loopback port");
  return server.serverPort();
}

// A connection to the DevTools endpoint on the loopback interface.
class Connection {
 public:
  explicit Connection(int port) {
    socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (socket_.state() != QAbstractSocket::ConnectedState)
      wait_for_any(socket_, &QTcpSocket::connected, &QTcpSocket::errorOccurred);
  }
  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  void send_all(const std::string& data) {
    if (socket_.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size()))
      throw std::runtime_error("send failed");
    while (socket_.bytesToWrite() > 0) {
      if (socket_.state() != QAbstractSocket::ConnectedState) throw std::runtime_error("send failed");
      const qint64 left = socket_.bytesToWrite();
      wait_for_any(socket_, &QTcpSocket::bytesWritten, &QTcpSocket::disconnected, &QTcpSocket::errorOccurred);
      if (socket_.bytesToWrite() == left) throw std::runtime_error("send failed");
    }
  }

  // What has arrived, waiting for something when nothing has.
  std::string recv_some() {
    while (socket_.bytesAvailable() == 0) {
      if (socket_.state() != QAbstractSocket::ConnectedState) throw std::runtime_error("connection closed");
      wait_for_any(socket_, &QTcpSocket::readyRead, &QTcpSocket::disconnected, &QTcpSocket::errorOccurred);
      if (socket_.bytesAvailable() == 0 && socket_.state() == QAbstractSocket::ConnectedState)
        throw std::runtime_error("nothing came for 30 s");
    }
    return socket_.readAll().toStdString();
  }

 private:
  QTcpSocket socket_;
};

// GET path on the DevTools endpoint; empty when nothing listens yet.
inline std::string http_get(int port, const std::string& path) {
  Connection c(port);
  if (!c.connected()) return {};
  std::string response;
  try {
    c.send_all("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The endpoint keeps the connection open: read as much as it announces.
    for (;;) {
      response += c.recv_some();
      const auto head_end = response.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      std::string head = response.substr(0, head_end);
      for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const auto at = head.find("content-length:");
      if (at == std::string::npos) return {};
      const std::size_t length = std::stoul(head.substr(at + 15));
      if (response.size() >= head_end + 4 + length) return response.substr(head_end + 4, length);
    }
  } catch (const std::exception&) {
    return {};
  }
}

// One DevTools command over a WebSocket; answers the response's JSON.
inline Json devtools_call(int port, const std::string& ws_path, const Json& command) {
  Connection c(port);
  if (!c.connected()) throw std::runtime_error("cannot reach DevTools");
  c.send_all("GET " + ws_path +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::string in;
  while (in.find("\r\n\r\n") == std::string::npos) in += c.recv_some();
  in.erase(0, in.find("\r\n\r\n") + 4);

  const std::string payload = command.dump();
  if (payload.size() > 0xffff) throw std::runtime_error("a DevTools command this long is not sent");
  std::string frame = "\x81";
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>((payload.size() >> 8) & 0xff);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  frame += std::string(4, '\0');  // a zero mask leaves the payload as it is
  c.send_all(frame + payload);

  const int id = command["id"].get<int>();
  for (;;) {
    while (in.size() < 2) in += c.recv_some();
    std::size_t len = static_cast<unsigned char>(in[1]) & 0x7f, head = 2;
    if (len == 126) {
      while (in.size() < 4) in += c.recv_some();
      len = (static_cast<std::size_t>(static_cast<unsigned char>(in[2])) << 8) | static_cast<unsigned char>(in[3]);
      head = 4;
    } else if (len == 127) {
      while (in.size() < 10) in += c.recv_some();
      len = 0;
      for (int i = 2; i < 10; ++i) len = (len << 8) | static_cast<unsigned char>(in[i]);
      head = 10;
    }
    while (in.size() < head + len) in += c.recv_some();
    Json message = Json::parse(in.substr(head, len), nullptr, false);
    in.erase(0, head + len);
    if (message.is_object() && message.value("id", -1) == id) return message;
  }
}

// The WebSocket path of the first page target whose address is `url`, or
// empty when there is none yet.
inline std::string page_target(int port, const std::string& url) {
  const Json list = Json::parse(http_get(port, "/json/list"), nullptr, false);
  if (list.is_array())
    for (const auto& t : list)
      if (t.value("type", "") == "page" && t.value("url", "") == url) {
        const std::string ws = t.value("webSocketDebuggerUrl", "");
        return ws.substr(ws.find('/', ws.find("//") + 2));
      }
  return {};
}

// The value of `expression` in a page (promises awaited), or the DevTools
// answer with "error" / "exceptionDetails" when there is none.
inline Json evaluate(int port, const std::string& ws_path, const std::string& expression) {
  Json command = Json::object();
  command["id"] = 1;
  command["method"] = "Runtime.evaluate";
  command["params"] = Json::object();
  command["params"]["awaitPromise"] = true;
  command["params"]["returnByValue"] = true;
  command["params"]["expression"] = expression;
  return devtools_call(port, ws_path, command);
}

// The velmora program, started with its home folder (HOME, USERPROFILE) and
// APPDATA in `home` and the DevTools endpoint on `port`; on Linux offscreen
// unless DISPLAY is set. Killed when this goes; its web engine processes end
// with it.
class ProgramRun {
 public:
  ProgramRun(const std::filesystem::path& home, int port) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), qt_path(home));
    env.insert(QStringLiteral("USERPROFILE"), qt_path(home));
    env.insert(QStringLiteral("APPDATA"), qt_path(home / "AppData"));
    env.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"), QStringLiteral("127.0.0.1:%1").arg(port));
    if (QSysInfo::kernelType() == QLatin1String("linux") && !env.contains(QStringLiteral("DISPLAY")))
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(qt_path(home));
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QString::fromUtf8(VELMORA_PROGRAM), {});
    if (!process_.waitForStarted()) throw std::runtime_error(std::string("cannot start ") + VELMORA_PROGRAM);
  }
  ~ProgramRun() {
    process_.kill();
    process_.waitForFinished();
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
};

// main() of a shell benchmark that drives the program: Qt's events need a
// QCoreApplication.
inline int run_benchmarks(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace velmora::bench
