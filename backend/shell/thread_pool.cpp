#include "backend/shell/thread_pool.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace shell {

ThreadPool::ThreadPool(std::size_t workers) {
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    timed_.push(Timed{std::chrono::steady_clock::now() + delay, seq_++, std::move(task)});
  }
  // Every worker may be asleep with a later deadline; all must re-check the earliest one.
  wake_.notify_all();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    while (!timed_.empty() && timed_.top().due <= now) {
      ready_.push_back(std::move(const_cast<Timed&>(timed_.top()).task));
      timed_.pop();
    }
    if (!ready_.empty()) {
      auto task = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task's fault must not take a worker down; its responder answers on unwinding.
      }
      task = nullptr;  // destroy captures (responders) outside the lock
      lock.lock();
      continue;
    }
    if (stopping_) return;
    if (timed_.empty()) {
      wake_.wait(lock);
    } else {
      auto due = timed_.top().due;  // a copy: the queue may change while we wait
      wake_.wait_until(lock, due);
    }
  }
}

std::size_t worker_count_from(const char* setting) {
  if (setting && *setting) {
    std::size_t n = 0;
    const char* end = setting + std::strlen(setting);
    auto [p, ec] = std::from_chars(setting, end, n);
    if (ec == std::errc() && p == end && n >= 1 && n <= 1024) return n;
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : hw;
}

ThreadPool& async_runtime() {
  static ThreadPool* pool =
      new ThreadPool(worker_count_from(std::getenv(kWorkerThreadsEnv.data())));
  return *pool;
}

}  // namespace shell
