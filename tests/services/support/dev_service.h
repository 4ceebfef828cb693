#pragma once
// Starts the development member service as a child process on a free loopback port for one test.
#include <string>
#include <sys/types.h>

#include "util/json.h"

namespace lumetra::testing {

class DevService {
 public:
  DevService();
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const;

  // POST /__control/script {rules}
  void script(const Json& rules);
  void reset();
  void set_state(const Json& values);
  Json state();
  // The requests the service saw, oldest first.
  Json requests();
  // Raw text to every open event stream; answers how many streams were open.
  int sse_send(const std::string& text);
  void sse_close();
  Json sse_info();

  Json control(const std::string& method, const std::string& path, const Json* body = nullptr);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lumetra::testing
