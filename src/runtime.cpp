#include "runtime.h"

#include <algorithm>
#include <thread>

namespace lumetra::runtime {

asio::thread_pool& async_pool() {
  static asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

asio::thread_pool& blocking_pool() {
  // Blocking jobs wait on child processes and disks, so the pool is wider than the core count.
  static asio::thread_pool pool(std::max(8u, 4 * std::thread::hardware_concurrency()));
  return pool;
}

void shutdown() {
  async_pool().join();
  blocking_pool().join();
}

}  // namespace lumetra::runtime
