/*
 * Forks a Node process and talks to it over HTTP. The constructor blocks until the child prints
 * its first line, takes the port from it, and so returns with the port known. The script, state,
 * request and event-stream methods all go through `control`, which builds the URL from that port
 * and turns failed calls into exceptions. The destructor stops the child and waits for it.
 */
#include "services/support/dev_service.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/http_client.h"

namespace lumetra::testing {

namespace {
// Never deleted, so the client stays usable in code that runs during process exit.
util::http::Client& control_client() {
  static auto* client = new util::http::Client({.timeout = std::chrono::seconds(10)});
  return *client;
}
}  // namespace

DevService::DevService() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // The service ends with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const std::string script = std::string(LUMETRA_SOURCE_DIR) + "/tools/dev-member-service/server.js";
    execlp("node", "node", script.c_str(), "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop below would never see end of file if
  // the child exits without printing a line.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(fds[0]);
  const auto colon = line.rfind(':');
  if (!line.starts_with("listening ") || colon == std::string::npos) {
    throw std::runtime_error("development member service did not start: " + line);
  }
  port_ = std::stoi(line.substr(colon + 1));
}

DevService::~DevService() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string DevService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

Json DevService::control(const std::string& method, const std::string& path, const Json* body) {
  util::http::Request r;
  // Any method text other than "GET" is sent as POST.
  r.method = method == "GET" ? util::http::Method::Get : util::http::Method::Post;
  r.url = base_url() + path;
  r.headers = {{"Content-Type", "application/json"}};
  if (body) r.body = body->dump();
  auto out = control_client().perform(std::move(r));
  if (!out) throw std::runtime_error("control request failed: " + out.error().text);
  auto parsed = util::parse(out->body);
  if (!parsed) throw std::runtime_error("control reply is not JSON: " + out->body);
  return *parsed;
}

void DevService::script(const Json& rules) {
  // A single rule is wrapped, so the service receives an array either way.
  const Json body = {{"rules", rules.is_array() ? rules : Json::array({rules})}};
  control("POST", "/__control/script", &body);
}
void DevService::reset() { control("POST", "/__control/reset"); }
void DevService::set_state(const Json& values) { control("POST", "/__control/state", &values); }
Json DevService::state() { return control("GET", "/__control/state"); }
Json DevService::requests() { return control("GET", "/__control/requests"); }
int DevService::sse_send(const std::string& text) {
  const Json body = {{"text", text}};
  return control("POST", "/__control/sse/send", &body).value("open", 0);
}
void DevService::sse_close() { control("POST", "/__control/sse/close"); }
Json DevService::sse_info() { return control("GET", "/__control/sse"); }

}  // namespace lumetra::testing
