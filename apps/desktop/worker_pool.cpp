/*
 * Hands tasks to an asio thread pool, which promises no order among them when it has several
 * threads.
 */
#include "apps/desktop/worker_pool.h"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace mf {

WorkerPool::WorkerPool(std::size_t threads) : pool_(std::make_unique<asio::thread_pool>(threads)) {}

WorkerPool::~WorkerPool() { pool_->join(); }

void WorkerPool::spawn(std::function<void()> task) { asio::post(*pool_, std::move(task)); }

std::size_t WorkerPool::default_thread_count() {
  // An unknown hardware count is reported as 0, which becomes 4 here.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

}  // namespace mf
