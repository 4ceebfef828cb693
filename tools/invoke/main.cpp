// lumetra-invoke COMMAND 'JSON-ARGS': runs one command through the real dispatcher on the headless
// host. Prints the JSON answer on stdout and exits 0, or the error text on stderr and exits 1.
// lumetra-invoke --serve: one process for many calls (start-up costs more than most commands).
// Each input line {"id", "cmd", "args"} gets one output line {"id", "ok": true, "value"} or
// {"id", "ok": false, "error"}, in input order; end of input ends the process.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <future>
#include <iostream>
#include <string>

#include "app_state.h"
#include "crash_reporting.h"
#include "commands/table.h"
#include "log.h"
#include "runtime.h"
#include "startup.h"
#include "util/json.h"

using namespace lumetra;

namespace {
// Recurses until the stack runs out.
[[gnu::noinline]] int overflow(volatile int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return overflow(depth + 1) + frame[0];
}

// Test-only: LUMETRA_TEST_FORCE_CRASH=exception|value|signal|thread|overflow crashes after start-up, so
// the crash hook can be checked end to end ("overflow" exhausts the stack of a runtime worker thread).
void force_crash_if_asked() {
  const char* how = std::getenv("LUMETRA_TEST_FORCE_CRASH");
  if (!how || !*how) return;
  const std::string mode = how;
  if (mode == "exception") throw std::runtime_error("forced crash for testing");
  if (mode == "value") throw 42;  // a payload that is not an exception object
  if (mode == "signal") std::raise(SIGSEGV);
  if (mode == "thread") {
    std::thread([] { throw std::runtime_error("forced crash on a worker thread"); }).join();
  }
  if (mode == "overflow") {
    std::promise<int> done;
    boost::asio::post(runtime::blocking_pool(), [&done] { done.set_value(overflow(0)); });
    done.get_future().wait();
  }
}
commands::Answer run_one(const commands::Dispatcher& dispatcher, commands::Call call) {
  std::promise<commands::Answer> promise;
  auto future = promise.get_future();
  dispatcher.invoke(std::move(call), [&promise](commands::Answer a) { promise.set_value(std::move(a)); });
  return future.get();
}

void serve_lines(const commands::Dispatcher& dispatcher) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json reply = Json::object();
    auto parsed = util::parse_arguments(line);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
      reply["id"] = nullptr;
      reply["ok"] = false;
      reply["error"] = parsed ? std::string("a request needs a text \"cmd\"") : "invalid JSON request: " + parsed.error();
    } else {
      reply["id"] = parsed->contains("id") ? (*parsed)["id"] : Json(nullptr);
      commands::Call call;
      call.name = (*parsed)["cmd"].get<std::string>();
      call.payload = parsed->contains("args") && (*parsed)["args"].is_object() ? (*parsed)["args"] : Json::object();
      const commands::Answer answer = run_one(dispatcher, std::move(call));
      reply["ok"] = answer.has_value();
      if (answer) reply["value"] = *answer; else reply["error"] = answer.error();
    }
    const std::string out = util::dump_compact(reply);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}
}  // namespace

int main(int argc, char** argv) {
  const auto crash_guard = crash_reporting::start(crash_reporting::sentry_monitoring_options());
  crash_reporting::install_crash_hook();
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: lumetra-invoke COMMAND ['JSON-ARGS'] | lumetra-invoke --serve\n");
    return 2;
  }
  const bool serve = std::string(argv[1]) == "--serve";
  commands::Call call;
  call.name = argv[1];
  if (serve) {
    call.payload = Json::object();
  } else if (argc == 3) {
    auto parsed = util::parse_arguments(argv[2]);
    if (!parsed) {
      std::fprintf(stderr, "invalid JSON arguments: %s\n", parsed.error().c_str());
      return 2;
    }
    call.payload = std::move(*parsed);
  } else {
    call.payload = Json::object();
  }

  if (auto claimed = startup::claim_data_dir(); !claimed) {
    std::fprintf(stderr, "%s\n", claimed.error().user_message().c_str());
    return 1;
  }
  startup::install_logging({.delete_previous_file = false, .to_stdout = false});
  // As the setup step does: the stored log level applies once the database is open.
  if (auto opened = app_state::open_headless(); !opened) {
    log::error("lumetra_lib", "Failed to init database: {}", opened.error().display());
  } else if (auto db = app_state::database()) {
    if (auto config = (*db)->get_log_config()) log::set_max_level(config->to_level_filter());
  }

  force_crash_if_asked();

  const commands::Dispatcher dispatcher(commands::build_command_table());
  if (serve) {
    serve_lines(dispatcher);
    log::flush();
    std::_Exit(0);
  }
  std::promise<commands::Answer> promise;
  auto future = promise.get_future();
  dispatcher.invoke(std::move(call), [&promise](commands::Answer a) { promise.set_value(std::move(a)); });
  const commands::Answer answer = future.get();
  log::flush();
  if (answer) {
    const std::string out = util::dump_compact(*answer);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::_Exit(0);
  }
  std::fprintf(stderr, "%s\n", answer.error().c_str());
  std::fflush(stderr);
  std::_Exit(1);
}
