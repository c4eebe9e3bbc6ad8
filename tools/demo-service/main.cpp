// The stand-in booking service: a small HTTPS server on the loopback
// interface that answers the desk's sign-in and serves the desk pages.
//
//   velmora-demo-service --port P [--foreign-port Q] --cert C --key K
//                        [--pages DIR] [--desk DIR] [--host 127.0.0.1]
//
// POST /login_process   form field `username`: "no" for an unknown code,
//                        otherwise the address of that hospital's desk page
// GET  /desk             the desk page: the program's own (src/app/desk/desk.html)
// GET  /desk/features.js     window.deskFeatureNames: features/*.js, sorted
// GET  /desk/info.json?hospital=CODE   the hospital's name and the foreign origin
// GET  /<file>           static files of the desk folder, then of the pages
//                        folder (the probes)
//
// The foreign port serves the same pages on a second origin, so that a page
// the desk did not sign in to can be opened (pages/probe.html reports what it
// sees of the program's bridge there).
//
// Prints "listening on https://HOST:P" once both servers accept connections
// (after "foreign origin https://HOST:Q" when a foreign port is given). Stops
// on SIGINT or SIGTERM.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef VELMORA_DEMO_PAGES_DIR
#define VELMORA_DEMO_PAGES_DIR "pages"
#endif
#ifndef VELMORA_DESK_DIR
#define VELMORA_DESK_DIR "desk"
#endif

namespace {

namespace fs = std::filesystem;

struct Hospital {
  const char* code;
  const char* name;
};

// The hospitals this service knows. Codes are compared exactly.
constexpr Hospital kHospitals[] = {
    {"DEMO", "Velmora Demo Hospital"},
    {"CLINIC2", "Riverside Family Clinic"},
};

// A code that answers only after this delay, longer than the desk's
// sign-in time-out, so that the desk's "Timeout" answer can be seen.
constexpr const char* kSlowCode = "SLOW";
constexpr auto kSlowDelay = std::chrono::seconds(12);

const Hospital* find_hospital(const std::string& code) {
  for (const auto& h : kHospitals) {
    if (code == h.code) return &h;
  }
  return nullptr;
}

struct Options {
  std::string host = "127.0.0.1";
  int port = -1;
  std::optional<int> foreign_port;
  std::string cert;
  std::string key;
  std::string pages = VELMORA_DEMO_PAGES_DIR;
  std::string desk = VELMORA_DESK_DIR;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "velmora-demo-service: " << problem << "\n"
            << "usage: velmora-demo-service --port P [--foreign-port Q] --cert C --key K"
               " [--pages DIR] [--desk DIR] [--host 127.0.0.1]\n";
  std::exit(2);
}

int parse_port(const std::string& name, const std::string& text) {
  try {
    std::size_t used = 0;
    int port = std::stoi(text, &used);
    if (used == text.size() && port >= 0 && port <= 65535) return port;
  } catch (const std::exception&) {
  }
  usage(name + " needs a port number from 0 to 65535, not \"" + text + "\"");
}

bool is_loopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--port") {
      o.port = parse_port(arg, value());
    } else if (arg == "--foreign-port") {
      o.foreign_port = parse_port(arg, value());
    } else if (arg == "--cert") {
      o.cert = value();
    } else if (arg == "--key") {
      o.key = value();
    } else if (arg == "--pages") {
      o.pages = value();
    } else if (arg == "--desk") {
      o.desk = value();
    } else if (arg == "--host") {
      o.host = value();
    } else if (arg == "-h" || arg == "--help") {
      usage("help");
    } else {
      usage("unknown argument " + arg);
    }
  }
  if (o.port < 0) usage("--port is required");
  if (o.cert.empty() || o.key.empty()) usage("--cert and --key are required");
  if (!is_loopback(o.host)) usage("--host must be a loopback address, not " + o.host);
  if (!fs::is_directory(o.pages)) usage("pages folder not found: " + o.pages);
  if (!fs::is_regular_file(fs::path(o.desk) / "desk.html")) usage("desk folder without desk.html: " + o.desk);
  return o;
}

std::string origin_of(const std::string& host, int port) {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "https://" + h + ":" + std::to_string(port);
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Sorted file names of features/*.js of the desk, as a JSON array.
std::string features_json(const fs::path& desk) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(desk / "features", ec)) {
    const auto& p = entry.path();
    if (p.extension() == ".js" && entry.is_regular_file(ec)) names.push_back(p.filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += json_string(names[i]);
  }
  return out + "]";
}

// Wakes sleeping handlers when the service stops.
class StopSignal {
 public:
  void stop() {
    std::lock_guard lock(m_);
    stopped_ = true;
    cv_.notify_all();
  }
  // False when the service stopped during the wait.
  bool sleep_for(std::chrono::seconds d) {
    std::unique_lock lock(m_);
    return !cv_.wait_for(lock, d, [&] { return stopped_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

struct Service {
  Options options;
  int port = 0;
  std::optional<int> foreign_port;
  StopSignal stopping;

  std::string origin() const { return origin_of(options.host, port); }
  std::optional<std::string> foreign_origin() const {
    if (!foreign_port) return std::nullopt;
    return origin_of(options.host, *foreign_port);
  }
};

void no_store(httplib::Response& res) { res.set_header("Cache-Control", "no-store"); }

// Routes that both origins serve: the desk page, its lists and static files.
bool add_page_routes(httplib::Server& server, Service& service) {
  const fs::path desk = service.options.desk;

  server.Get("/desk", [&service, desk](const httplib::Request&, httplib::Response& res) {
    no_store(res);
    if (auto html = read_text(desk / "desk.html")) {
      res.set_content(*html, "text/html; charset=utf-8");
    } else {
      res.status = 404;
      res.set_content("desk.html is missing from " + service.options.desk + "\n", "text/plain");
    }
  });
  server.Get("/desk/features.js", [desk](const httplib::Request&, httplib::Response& res) {
    no_store(res);
    res.set_content("window.deskFeatureNames = " + features_json(desk) + ";\n", "text/javascript; charset=utf-8");
  });
  server.Get("/desk/info.json", [&service](const httplib::Request& req, httplib::Response& res) {
    no_store(res);
    std::string code = req.get_param_value("hospital");
    const Hospital* h = find_hospital(code);
    auto foreign = service.foreign_origin();
    std::string body = "{\"hospital\": " + json_string(code) +
                       ", \"name\": " + (h ? json_string(h->name) : std::string("null")) +
                       ", \"service_origin\": " + json_string(service.origin()) +
                       ", \"foreign_origin\": " + (foreign ? json_string(*foreign) : std::string("null")) + "}";
    res.set_content(body, "application/json");
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { no_store(res); });
  server.set_file_extension_and_mimetype_mapping("js", "text/javascript; charset=utf-8");
  server.set_file_extension_and_mimetype_mapping("html", "text/html; charset=utf-8");
  server.set_file_extension_and_mimetype_mapping("css", "text/css; charset=utf-8");
  return server.set_mount_point("/", service.options.desk) && server.set_mount_point("/", service.options.pages);
}

void add_login_route(httplib::Server& server, Service& service) {
  server.Post("/login_process", [&service](const httplib::Request& req, httplib::Response& res) {
    const std::string code = req.get_param_value("username");
    if (code == kSlowCode) {
      std::cerr << "sign-in " << code << ": answering late\n";
      if (!service.stopping.sleep_for(kSlowDelay)) return;
      res.set_content("no\n", "text/plain; charset=utf-8");
      return;
    }
    const Hospital* h = find_hospital(code);
    std::cerr << "sign-in " << json_string(code) << ": " << (h ? "known" : "unknown") << "\n";
    if (!h) {
      res.set_content("no\n", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(service.origin() + "/desk?hospital=" + h->code + "\n", "text/plain; charset=utf-8");
  });
}

std::unique_ptr<httplib::SSLServer> make_server(const Options& o) {
  auto server = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
  if (!server->is_valid()) {
    std::cerr << "velmora-demo-service: cannot use the certificate " << o.cert << " with the key " << o.key << "\n";
    std::exit(1);
  }
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
  // lets a second service bind a port in use and share its connections.
  server->set_socket_options([](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  return server;
}

int bind_server(httplib::Server& server, const std::string& host, int port, const char* what) {
  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "velmora-demo-service: cannot listen on " << host << ":" << port << " (" << what << ")\n";
    std::exit(1);
  }
  return bound;
}

}  // namespace

int main(int argc, char** argv) {
  Service service;
  service.options = parse_options(argc, argv);
  const Options& o = service.options;

  // The main thread waits for these; the server threads never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto main_server = make_server(o);
  add_login_route(*main_server, service);
  if (!add_page_routes(*main_server, service)) {
    std::cerr << "velmora-demo-service: cannot serve the pages folder " << o.pages << "\n";
    return 1;
  }
  std::unique_ptr<httplib::SSLServer> foreign_server;
  if (o.foreign_port) {
    foreign_server = make_server(o);
    add_page_routes(*foreign_server, service);
  }

  service.port = bind_server(*main_server, o.host, o.port, "service");
  if (foreign_server) service.foreign_port = bind_server(*foreign_server, o.host, *o.foreign_port, "foreign origin");

  std::atomic<bool> failed{false};
  std::thread main_thread([&] {
    if (!main_server->listen_after_bind()) failed = true;
  });
  std::thread foreign_thread;
  if (foreign_server) {
    foreign_thread = std::thread([&] {
      if (!foreign_server->listen_after_bind()) failed = true;
    });
  }
  // The sockets are bound and listening already; wait until the loops run.
  while (!main_server->is_running() || (foreign_server && !foreign_server->is_running())) {
    if (failed) std::exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  if (auto foreign = service.foreign_origin()) std::cout << "foreign origin " << *foreign << "\n";
  std::cout << "listening on " << service.origin() << std::endl;

  int sig = 0;
  sigwait(&signals, &sig);
  std::cerr << "velmora-demo-service: stopping\n";
  service.stopping.stop();
  main_server->stop();
  if (foreign_server) foreign_server->stop();
  main_thread.join();
  if (foreign_thread.joinable()) foreign_thread.join();
  return failed ? 1 : 0;
}
