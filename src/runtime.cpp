/*
 * Runs two thread pools, created on first use, whose threads stay alive on a work guard until
 * joined or destroyed.
 */
#include "runtime.h"

#include <algorithm>

#include "crash_reporting.h"
#include "log.h"

namespace lumetra::runtime {

Pool::Pool(unsigned threads) : work_(asio::make_work_guard(*this)) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      crash_reporting::install_thread_signal_stack();
      run();
    });
  }
}

Pool::~Pool() {
  // Stopping first drops handlers still queued, whereas join alone lets them finish.
  stop();
  join();
}

void Pool::join() {
  work_.reset();
  for (auto& t : threads_) {
    // A pool thread that calls this cannot join itself.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
}

Pool& async_pool() {
  static Pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

Pool& blocking_pool() {
  // Blocking jobs wait on child processes and disks, so the pool is wider than the core count.
  static Pool pool(std::max(8u, 4 * std::thread::hardware_concurrency()));
  return pool;
}

namespace detail {
void report_job_exception(const std::string& what) {
  log::error("lumetra_lib::runtime", "a blocking job failed with an exception: {}", what);
  crash_reporting::record_caught_exception("a blocking job", what);
}
}  // namespace detail

void shutdown() {
  // Async goes first because its coroutines may still post jobs to the blocking pool and wait for
  // them.
  async_pool().join();
  blocking_pool().join();
}

}  // namespace lumetra::runtime
