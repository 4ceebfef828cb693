#pragma once
// The async runtime for command bodies and the separate pool for blocking work.
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>

namespace lumetra::runtime {

namespace asio = boost::asio;

// A fixed set of threads running one io_context. Unlike asio::thread_pool, the threads are ours, so
// each gets the crash hook's alternate signal stack before it runs any work.
class Pool : public asio::io_context {
 public:
  explicit Pool(unsigned threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Waits until the queued work is done and the threads have ended.
  void join();

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

Pool& async_pool();
Pool& blocking_pool();
// Joins both pools (process exit, tests).
void shutdown();

// Why a blocking job could not be joined (it threw).
struct JoinError {
  std::string text;
};

namespace detail {
// Logs a job's exception and records it in crash.log; the caller still gets the error value.
void report_job_exception(const std::string& what);

template <class F>
auto run_blocking_on_pool(std::shared_ptr<F> job) -> asio::awaitable<std::expected<std::invoke_result_t<F&>, JoinError>> {
  using R = std::invoke_result_t<F&>;
  auto back = co_await asio::this_coro::executor;
  co_await asio::post(blocking_pool().get_executor(), asio::use_awaitable);
  std::expected<R, JoinError> out = std::unexpected(JoinError{"task panicked"});
  try {
    if constexpr (std::is_void_v<R>) {
      (*job)();
      out = std::expected<R, JoinError>();
    } else {
      out = std::expected<R, JoinError>((*job)());
    }
  } catch (const std::exception& ex) {
    out = std::unexpected(JoinError{std::string("task panicked: ") + ex.what()});
    report_job_exception(ex.what());
  } catch (...) {
    out = std::unexpected(JoinError{"task panicked"});
    report_job_exception("an exception that is not a std::exception");
  }
  co_await asio::post(back, asio::use_awaitable);
  co_return out;
}
}  // namespace detail

// Runs `job` on the blocking pool and resumes on the caller's executor with its result.
//
// IMPORTANT (g++ 12 bug): inside a coroutine, a lambda with captures or a brace-initialised object
// written as a temporary INSIDE a co_await expression is destroyed twice (double free). Always name it
// first and move it in:
//     auto job = [path] { return probe(path); };
//     auto r = co_await runtime::run_blocking(std::move(job));
// never `co_await runtime::run_blocking([path] { ... })` or `co_await f(Options{...})`.
template <class F>
auto run_blocking(F job) {
  return detail::run_blocking_on_pool(std::make_shared<F>(std::move(job)));
}

// Fire-and-forget task on the async runtime.
template <class Awaitable>
void spawn(Awaitable&& task) {
  asio::co_spawn(async_pool(), std::forward<Awaitable>(task), asio::detached);
}

}  // namespace lumetra::runtime
