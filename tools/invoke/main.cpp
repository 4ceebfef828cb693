// lumetra-invoke COMMAND 'JSON-ARGS': runs one command through the real dispatcher on the headless
// host. Prints the JSON answer on stdout and exits 0, or the error text on stderr and exits 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <future>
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
// Test-only: LUMETRA_TEST_FORCE_CRASH=exception|value|signal|thread crashes after start-up, so the crash
// hook can be checked end to end.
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
}
}  // namespace

int main(int argc, char** argv) {
  const auto crash_guard = crash_reporting::start(crash_reporting::sentry_monitoring_options());
  crash_reporting::install_crash_hook();
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: lumetra-invoke COMMAND ['JSON-ARGS']\n");
    return 2;
  }
  commands::Call call;
  call.name = argv[1];
  if (argc == 3) {
    auto parsed = util::parse(argv[2]);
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
