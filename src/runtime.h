#pragma once
// The async runtime for command bodies and the separate pool for blocking work.
#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>

namespace lumetra::runtime {

namespace asio = boost::asio;

asio::thread_pool& async_pool();
asio::thread_pool& blocking_pool();
// Joins both pools (process exit, tests).
void shutdown();

// Why a blocking job could not be joined (it threw).
struct JoinError {
  std::string text;
};

// Runs `job` on the blocking pool and resumes on the caller's executor with its result.
template <class F>
auto run_blocking(F job) -> asio::awaitable<std::expected<std::invoke_result_t<F>, JoinError>> {
  using R = std::invoke_result_t<F>;
  auto back = co_await asio::this_coro::executor;
  co_await asio::post(blocking_pool().get_executor(), asio::use_awaitable);
  std::expected<R, JoinError> out = std::unexpected(JoinError{"task panicked"});
  try {
    if constexpr (std::is_void_v<R>) {
      job();
      out = std::expected<R, JoinError>();
    } else {
      out = std::expected<R, JoinError>(job());
    }
  } catch (const std::exception& ex) {
    out = std::unexpected(JoinError{std::string("task panicked: ") + ex.what()});
  } catch (...) {
    out = std::unexpected(JoinError{"task panicked"});
  }
  co_await asio::post(back, asio::use_awaitable);
  co_return out;
}

// Fire-and-forget task on the async runtime.
template <class Awaitable>
void spawn(Awaitable&& task) {
  asio::co_spawn(async_pool(), std::forward<Awaitable>(task), asio::detached);
}

}  // namespace lumetra::runtime
