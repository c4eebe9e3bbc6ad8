// Sign-in against HTTPS servers on the loopback interface.
#include "app/signin/login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/json.h"
#include "login_answer.h"
#include "sockets.h"
#include "test_servers.h"

namespace velmora::signin {
namespace {

using testing::HttpsServer;
using testing::page_login;
using testing::RawTlsServer;
using testing::test_ca;

// Settings that accept certificates signed by the test CA. The time-out can be shortened by tests
// that wait for it to run out.
LoginSettings trusting(const std::string& origin, long timeout_seconds = 10) {
  return LoginSettings{origin, test_ca().ca, timeout_seconds};
}

// What the service saw of one sign-in.
struct Seen {
  // The target is kept beside the path because it would also show a query string, where a code
  // must not end up.
  std::string method, path, target, content_type, body, username;
  // The number of parameters that the server parsed; a code that broke out of its field would
  // raise it.
  std::size_t fields = 0;
};

// --- Answers --------------------------------------------------------------

TEST(Login, AnswerIsTheBodyTrimmedWhateverTheStatus) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
    std::string location = {};
  };
  const std::vector<Case> cases = {
      {200, "https://127.0.0.1:8443/desk?hospital=DEMO\n", "https://127.0.0.1:8443/desk?hospital=DEMO"},
      {200, "no", "no"},
      {500, "no", "no"},
      {500, "Internal failure", "Internal failure"},
      {404, " \r\n https://desk.example/a b \t\r\n", "https://desk.example/a b"},
      {200, "", ""},
      {200, " \t\r\n ", ""},
      {200, "No", "No"},
      // A redirect is not followed: its body is the answer.
      {302, "moved", "moved", "https://elsewhere.example/"},
      {200, "Kl\xC3\xAEnik \xE5\x8C\xBB\xE9\x99\xA2\n", "Kl\xC3\xAEnik \xE5\x8C\xBB\xE9\x99\xA2"},
      // Bytes that are not UTF-8 cannot reach the page as they are.
      {200,
       "\xFF"
       "no\xC3",
       "\xEF\xBF\xBDno\xEF\xBF\xBD"},
      // White space as the page's trim knows it: U+00A0, U+2028, U+FEFF, U+3000
      // go at the ends, but U+0085 is not white space there.
      {200,
       "\xC2\xA0"
       "DEMO\xC2\xA0",
       "DEMO"},
      {200, "DEMO\xE2\x80\xA8", "DEMO"},
      {200,
       "\xEF\xBB\xBF"
       "DEMO\r\n\xEF\xBB\xBF",
       "DEMO"},
      {200, "\xE3\x80\x80no \xC2\xA0 go\xE2\x80\xA9", "no \xC2\xA0 go"},
      {200, "DEMO\xC2\x85", "DEMO\xC2\x85"},
  };
  HttpsServer server(test_ca().cert, test_ca().key);
  server.server().Post("/login_process", [&](const httplib::Request& req, httplib::Response& res) {
    const Case& c = cases.at(std::stoul(req.get_param_value("username")));
    res.status = c.status;
    if (!c.location.empty()) res.set_header("Location", c.location);
    res.set_content(c.body, "text/plain");
  });
  server.start();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ", status " + std::to_string(cases[i].status));
    testing::FakeWindowHost shell;
    const std::string answer = page_login(trusting(server.origin()), std::to_string(i), &shell);
    EXPECT_EQ(answer, cases[i].expected);
    EXPECT_NO_THROW((void)Json(answer).dump());
    // Every answer but "no" and the empty one is an address for the shell to
    // weigh for trust.
    const bool address = !answer.empty() && answer != "no";
    EXPECT_EQ(shell.trusted(), address ? std::vector<std::string>{answer} : std::vector<std::string>{});
  }
}

// --- The request ----------------------------------------------------------

TEST(Login, PostsTheCodeAsTheOneFormFieldUsername) {
  // Several codes contain characters with a meaning in a form body. Unencoded,
  // "username=x&other=y" would arrive as two fields and "A&B=C" would be cut after the A. The
  // empty code must still be sent, as a field without a value.
  const std::vector<std::string> codes = {
      "DEMO",
      "A&B=C",
      "  two  blanks  ",
      "username=x&other=y",
      "100%+1;#?/",
      "\xC3\x9Cn\xC3\xAF \xE5\x8C\xBB\xE9\x99\xA2 \xF0\x9F\x8F\xA5",
      "",
  };
  // Guards what the handler writes on a server thread and the test reads on its own.
  std::mutex m;
  Seen seen;
  HttpsServer server(test_ca().cert, test_ca().key);
  server.server().Post("/login_process", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    seen = Seen{req.method,       req.path,
                req.target,       req.get_header_value("Content-Type"),
                req.body,         req.get_param_value("username"),
                req.params.size()};
    res.set_content("ok", "text/plain");
  });
  server.start();

  for (const auto& code : codes) {
    SCOPED_TRACE("code \"" + code + "\"");
    ASSERT_EQ(page_login(trusting(server.origin()), code), "ok");
    // Locked only after the sign-in has returned. Holding the mutex during the call would block
    // the handler, which needs it to answer.
    std::lock_guard lock(m);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/login_process");
    EXPECT_EQ(seen.content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.body.rfind("username=", 0), 0u) << seen.body;
    // The allowed characters are those that need no encoding, plus '%' and the '=' after the name.
    // '+' is not among them, so a blank has to be sent as %20.
    EXPECT_EQ(seen.body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%=", 0),
              std::string::npos)
        << "not percent-encoded: " << seen.body;
    EXPECT_EQ(seen.fields, 1u);
    // Once the server has decoded it, the code must be the same text, with its leading, double and
    // trailing blanks.
    EXPECT_EQ(seen.username, code);
  }

  // An origin written with a trailing slash still posts to /login_process.
  ASSERT_EQ(page_login(trusting(server.origin() + "/"), "DEMO"), "ok");
  std::lock_guard lock(m);
  // The slash at the end of the origin must not be doubled into "//login_process".
  EXPECT_EQ(seen.target, "/login_process");
}

TEST(Login, AValueThatIsNotTextIsPostedAsItsJsonText) {
  std::mutex m;
  std::string username;
  HttpsServer server(test_ca().cert, test_ca().key);
  server.server().Post("/login_process", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    username = req.get_param_value("username");
    res.set_content("ok", "text/plain");
  });
  server.start();
  struct Case {
    Json value;
    std::string posted;
  } cases[] = {
      {Json(42), "42"},
      {Json::array({1, "a"}), R"([1,"a"])"},
      // Text inside that is not UTF-8 goes with U+FFFD in its place.
      {Json::array({std::string("A\xff")}), "[\"A\xEF\xBF\xBD\"]"},
      {Json{{"code", std::string("\xc3")}}, "{\"code\":\"\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    ApiContext context;
    testing::FakeWindowHost shell;
    context.shell = &shell;
    context.login = trusting(server.origin());
    EXPECT_EQ(Api(context).call("login", Json::array({c.value})), Json("ok"));
    std::lock_guard lock(m);
    EXPECT_EQ(username, c.posted);
  }
}

TEST(Login, CallsFromManyThreadsAtOnceEachGetTheirOwnAnswer) {
  HttpsServer server(test_ca().cert, test_ca().key);
  server.server().Post("/login_process", [](const httplib::Request& req, httplib::Response& res) {
    // The pause keeps requests open long enough to overlap; answered at once, they might simply
    // run one after another.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    res.set_content("answer for " + req.get_param_value("username") + "\n", "text/plain");
  });
  server.start();

  constexpr int kThreads = 8;
  // Sized before the threads start. Each thread assigns only its own element and the vector never
  // grows, so no lock is needed.
  std::vector<std::string> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value; by reference, a thread could see a later value of the loop
    // counter.
    threads.emplace_back([&, i] { answers[i] = page_login(trusting(server.origin()), "H" + std::to_string(i)); });
  }
  // All threads must have finished before the answers are read.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(answers[i], "answer for H" + std::to_string(i));
}

// --- Failures -------------------------------------------------------------

enum class BreakOff { reset, tls_close };

// A response that promises 100 bytes of body and sends 15 of them, then
// resets the connection or closes it with a TLS close.
void answer_then_break_off(SSL* ssl, BreakOff how) {
  testing::read_request(ssl);
  testing::write_all(ssl, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\nhttps://partial");
  if (how == BreakOff::tls_close) {
    SSL_shutdown(ssl);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    testing::reset_on_close(SSL_get_fd(ssl));
  }
}

TEST(Login, FailedOrBrokenConnectionsAnswerConnectionError) {
  struct Case {
    const char* name;
    // Starts what the case needs and answers the settings to sign in with;
    // the servers live in `keep` until the case ends.
    std::function<LoginSettings(std::vector<std::shared_ptr<void>>& keep)> setup;
  };
  // The cases fail at different stages: checking the certificate, connecting, the TLS handshake,
  // and before or during the answer. The page must get the same word for all of them.
  const std::vector<Case> cases = {
      {"certificate of an untrusted CA",
       [](auto& keep) {
         auto s = std::make_shared<HttpsServer>(test_ca().untrusted_cert, test_ca().untrusted_key);
         s->start();
         keep.push_back(s);
         return trusting(s->origin());
       }},
      {"certificate for another host",
       [](auto& keep) {
         // The certificate and its CA are the ones that work elsewhere, so only the check of the
         // host can make this sign-in fail.
         auto s = std::make_shared<HttpsServer>(test_ca().cert, test_ca().key, "127.0.0.2");
         s->start();
         keep.push_back(s);
         return trusting(s->origin());
       }},
      {"no extra CA: the system store alone does not trust the test CA",
       [](auto& keep) {
         auto s = std::make_shared<HttpsServer>(test_ca().cert, test_ca().key);
         s->start();
         keep.push_back(s);
         return LoginSettings{s->origin(), "", 10};
       }},
      {"nothing listening",
       [](auto&) { return trusting("https://127.0.0.1:" + std::to_string(testing::unused_port())); }},
      {"plain HTTP where TLS is expected",
       [](auto& keep) {
         // The server would answer "no", which is a valid sign-in answer. If the client ever
         // accepted plain HTTP, the test would get "no" instead of the error.
         auto s = std::make_shared<testing::PlainServer>("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nno");
         keep.push_back(s);
         return trusting(s->origin());
       }},
      {"closed after the handshake with no answer",
       [](auto& keep) {
         // The handler reads the request and returns without writing, so the client has sent
         // everything and gets not a single byte back.
         auto s = std::make_shared<RawTlsServer>(test_ca().cert, test_ca().key,
                                                 [](SSL* ssl, const auto&) { testing::read_request(ssl); });
         keep.push_back(s);
         return trusting(s->origin());
       }},
      {"reset in the middle of the body",
       [](auto& keep) {
         auto s = std::make_shared<RawTlsServer>(
             test_ca().cert, test_ca().key, [](SSL* ssl, const auto&) { answer_then_break_off(ssl, BreakOff::reset); });
         keep.push_back(s);
         return trusting(s->origin());
       }},
      {"closed with a TLS close in the middle of the body",
       [](auto& keep) {
         auto s = std::make_shared<RawTlsServer>(test_ca().cert, test_ca().key, [](SSL* ssl, const auto&) {
           answer_then_break_off(ssl, BreakOff::tls_close);
         });
         keep.push_back(s);
         return trusting(s->origin());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // shared_ptr<void> can hold servers of different types and still destroys each one properly.
    // The list is new for each case, so its servers end with the case.
    std::vector<std::shared_ptr<void>> keep;
    const LoginSettings settings = c.setup(keep);
    EXPECT_EQ(page_login(settings, "DEMO"), "connection_error");
  }
}

// These sign-ins fail because of the settings or an unusable answer, not because of the
// connection, and the page is told so with "error" instead of "connection_error".
TEST(Login, LocalSetUpFailuresAnswerError) {
  HttpsServer server(test_ca().cert, test_ca().key);
  server.server().Post("/login_process", [](const httplib::Request&, httplib::Response& res) {
    // 2 << 20 is 2,097,152 bytes, all of them sent correctly, so only the size can be the reason
    // for refusing the answer.
    res.set_content(std::string(2 << 20, 'x'), "text/plain");
  });
  server.start();
  // Keeps the colon, as in ":8443", so it can be put straight behind a host. The plain http case
  // thereby names a port where a server really listens, and only the scheme is wrong.
  const std::string port = server.origin().substr(server.origin().rfind(':'));

  struct Case {
    const char* name;
    LoginSettings settings;
  };
  const std::vector<Case> cases = {
      {"extra CA file missing", {server.origin(), "/nonexistent/velmora-ca.pem", 10}},
      {"not an https origin", {"http://127.0.0.1" + port, test_ca().ca, 10}},
      {"not an address", {"no address at all", test_ca().ca, 10}},
      {"an answer far too long to be a sign-in answer", trusting(server.origin())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_login(c.settings, "DEMO"), "error");
  }
}

// --- Time-outs ------------------------------------------------------------

TEST(Login, ServiceThatNeverAnswersTimesOutAfterTenSeconds) {
  // These three form a gate that holds the handler back. They are declared before the server, so
  // they outlive it and the handler can use them until the server is gone.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  HttpsServer server(test_ca().cert, test_ca().key);
  server.server().Post("/login_process", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(m);
    // With the condition, a wake-up without cause goes back to waiting, and a release that came
    // earlier is not missed.
    cv.wait(lock, [&] { return release; });
    res.set_content("too late", "text/plain");
  });
  server.start();

  // Starts from the program's own settings, so the ten seconds tested are the ones it really uses;
  // only the origin and the CA file are replaced.
  LoginSettings settings = build_login_settings();
  ASSERT_EQ(settings.timeout_seconds, 10);
  settings.origin = server.origin();
  settings.ca_file = test_ca().ca;

  const auto started = std::chrono::steady_clock::now();
  const std::string answer = page_login(settings, "DEMO");
  const auto waited = std::chrono::steady_clock::now() - started;
  {
    // Opened before any expectation is checked, so the handler can finish and does not hold up the
    // server's end. The flag is set under the mutex, so the change cannot slip in between the
    // handler's check and its wait.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();

  EXPECT_EQ(answer, "timeout");
  // Only a lower limit, 100 ms below the ten seconds to allow for timer differences. A slow
  // machine may take longer without failing the test.
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
}

TEST(Login, TimeOutCoversTheWholeExchangeNotEachWait) {
  // The answer arrives a byte at a time, each well within the time-out;
  // the exchange as a whole still ends when the time-out runs out.
  RawTlsServer server(test_ca().cert, test_ca().key, [](SSL* ssl, const std::atomic<bool>& stopping) {
    testing::read_request(ssl);
    // At one byte every 200 ms, 1000 bytes would take 200 seconds. With the time-out of 2 seconds
    // used below, about ten bytes arrive before the sign-in gives up.
    testing::write_all(ssl, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n");
    // A limit of its own, so the handler ends even if the client never hangs up and the server is
    // not being stopped.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stopping && std::chrono::steady_clock::now() < give_up) {
      // A failed write means that the client has closed the connection, which is how this loop
      // normally ends after the time-out.
      if (!testing::write_all(ssl, "x")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  EXPECT_EQ(page_login(trusting(server.origin(), 2), "DEMO"), "timeout");
}

}  // namespace
}  // namespace velmora::signin
