// Sign-in against the stand-in booking service, run as its own process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/signin/login.h"
#include "common/json.h"
#include "login_answer.h"
#include "test_servers.h"

namespace velmora::signin {
namespace {

using testing::page_login;
using testing::test_ca;

// The service on free ports; stopped (SIGTERM) at the end.
class DemoService {
 public:
  // Starts the service and waits until it has printed its addresses. Whenever that does not
  // succeed, origin_ stays empty, which is what the test looks at to decide whether to skip.
  DemoService() {
    const std::string binary = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-demo-service";
    if (!std::filesystem::exists(binary)) return;
    const std::string cert = test_ca().cert, key = test_ca().key;  // made before the fork, in this process
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child's standard output becomes the pipe's write end. The copy made by dup2 stays
      // open, so both original descriptors can be closed.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      // Port 0 lets the system choose a free port, so the real ones are known only from what the
      // service prints.
      execl(binary.c_str(), binary.c_str(), "--port", "0", "--foreign-port", "0", "--cert", cert.c_str(), "--key",
            key.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit ends the child without running the exit handlers or
      // flushing the buffers it inherited from the test process.
      _exit(127);
    }
    // The parent has to give up its own write end; otherwise fgets would never see the end of the
    // file if the child died before printing, and the test would hang.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char buf[256];
    while (lines && std::fgets(buf, sizeof buf, lines)) {
      std::string line(buf);
      if (line.rfind("foreign origin ", 0) == 0) foreign_ = line.substr(15, line.find('\n') - 15);
      // Reading stops at this line, so the foreign origin has to be printed before it to be picked
      // up.
      if (line.rfind("listening on ", 0) == 0) {
        origin_ = line.substr(13, line.find('\n') - 13);
        break;
      }
    }
    if (lines) std::fclose(lines);
  }
  ~DemoService() {
    // Without a child pid_ is -1, and kill(-1, ...) would signal every process the user may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting collects the exit status, so no zombie is left, and the service is gone before the
    // test goes on.
    waitpid(pid_, &status, 0);
  }
  const std::string& origin() const { return origin_; }
  const std::string& foreign_origin() const { return foreign_; }

 private:
  pid_t pid_ = -1;
  std::string origin_, foreign_;
};

std::string get(const std::string& origin, const std::string& path) {
  const auto host_port = origin.substr(std::string("https://").size());
  httplib::SSLClient client(host_port.substr(0, host_port.rfind(':')),
                            std::stoi(host_port.substr(host_port.rfind(':') + 1)));
  client.set_ca_cert_path(test_ca().ca.c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Get(path.c_str());
  return res && res->status == 200 ? res->body : "";
}

TEST(DemoService, AnswersTheDeskAddressForAKnownCodeAndNoOtherwise) {
  DemoService service;
  if (service.origin().empty()) GTEST_SKIP() << "the stand-in service is not built";
  const LoginSettings settings{service.origin(), test_ca().ca, 10};

  EXPECT_EQ(page_login(settings, "DEMO"), service.origin() + "/desk?hospital=DEMO");
  EXPECT_EQ(page_login(settings, "CLINIC2"), service.origin() + "/desk?hospital=CLINIC2");
  for (const char* unknown : {"demo", "DEMO ", "nope", ""}) {
    EXPECT_EQ(page_login(settings, unknown), "no") << unknown;
  }

  // The desk page and its feature list, on both origins: the program's own
  // desk files.
  for (const auto& origin : {service.origin(), service.foreign_origin()}) {
    SCOPED_TRACE(origin);
    EXPECT_NE(get(origin, "/desk").find("/desk.js"), std::string::npos);
    // The list is a script (window.deskFeatureNames = [...];), as the
    // program's own scheme serves it.
    const std::string script = get(origin, "/desk/features.js");
    const std::string lead = "window.deskFeatureNames = ";
    ASSERT_EQ(script.substr(0, lead.size()), lead);
    const Json features = Json::parse(script.substr(lead.size(), script.rfind(';') - lead.size()));
    ASSERT_TRUE(features.is_array());
    ASSERT_FALSE(features.empty());
    EXPECT_EQ(features[0], "00-status.js");
    EXPECT_TRUE(std::is_sorted(features.begin(), features.end()));
    EXPECT_NE(get(origin, "/probe.html").find("probe-result"), std::string::npos);
  }
  const Json info = Json::parse(get(service.origin(), "/desk/info.json?hospital=DEMO"));
  EXPECT_EQ(info["foreign_origin"], service.foreign_origin());
  EXPECT_NE(service.foreign_origin(), service.origin());
}

}  // namespace
}  // namespace velmora::signin
