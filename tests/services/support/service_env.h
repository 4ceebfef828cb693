#pragma once
// In-process service tests: one development member service per test process (the client computes its
// base address once), a fresh home per test, and a way to wait for an awaitable.
#include <cstdlib>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "commands/table.h"
#include "runtime.h"
#include "services/config_values.h"
#include "services/support/dev_service.h"
#include "support/test_home.h"
#include "util/json.h"

namespace lumetra::testing {

inline DevService*& service_slot() {
  static DevService* slot = nullptr;
  return slot;
}

inline DevService& shared_service() {
  static DevService* service = [] {
    auto* s = new DevService();
    std::atexit([] { delete service_slot(); });
    service_slot() = s;
    ::setenv("LUMETRA_API_BASE_URL", s->base_url().c_str(), 1);
    return s;
  }();
  return *service;
}

template <class T>
T run_async(boost::asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  boost::asio::co_spawn(
      runtime::async_pool(),
      [promise, task = std::move(task)]() mutable -> boost::asio::awaitable<void> {
        promise->set_value(co_await std::move(task));
      },
      boost::asio::detached);
  return future.get();
}

// Writes a saved session for a token the service knows, as a sign-in would.
inline std::string sign_in(DevService& service, const Json& user_info, const std::string& member_key = "demo") {
  const std::string token = "aaa.bbb.test-" + member_key;
  Json sessions = service.state()["sessions"];
  sessions[token] = member_key;
  service.set_state(Json{{"sessions", sessions}});
  const Json state = {{"token", token}, {"userInfo", user_info}};
  const auto dir = std::filesystem::path(std::getenv("LUMETRA_TEST_HOME")) / ".config" / "Lumetra";
  std::filesystem::create_directories(dir);
  write_file(dir / "lumetra_auth.json", state.dump(2));
  return token;
}

// A fresh home and a reset service for every test.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = &shared_service();
    svc->reset();
    services::lumetra::clear_config_cache();
  }
  TestHome home;
  DevService* svc = nullptr;
};

// Runs one command through the real dispatcher in this process.
inline std::expected<Json, std::string> call_command(const std::string& name, Json args) {
  static const commands::Dispatcher dispatcher(commands::build_command_table());
  auto promise = std::make_shared<std::promise<commands::Answer>>();
  auto future = promise->get_future();
  dispatcher.invoke(commands::Call{name, std::move(args)}, [promise](commands::Answer a) { promise->set_value(std::move(a)); });
  return future.get();
}

}  // namespace lumetra::testing
