#include "backend/shell/thread_pool.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace shell {

ThreadPool::ThreadPool(std::size_t workers)
    : ThreadPool(workers == 0 ? 1 : workers, workers == 0 ? 1 : workers, {}) {}

ThreadPool::ThreadPool(std::size_t workers, std::size_t limit, std::chrono::milliseconds idle)
    : fixed_(workers), limit_(limit < workers ? workers : (limit == 0 ? 1 : limit)), idle_(idle) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < fixed_; ++i) start_thread();
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Once stopping, no thread leaves the list by itself and none is added.
  Threads all;
  {
    std::lock_guard lock(mutex_);
    all.splice(all.end(), threads_);
    all.splice(all.end(), finished_);
  }
  for (auto& t : all) t.join();
}

void ThreadPool::start_thread() {
  threads_.emplace_back();
  auto self = std::prev(threads_.end());
  try {
    // The new thread waits for mutex_, held here, so it finds its own slot already filled.
    *self = std::thread([this, self] { work(self); });
  } catch (...) {
    threads_.erase(self);
    throw;
  }
}

void ThreadPool::grow_if_needed() {
  // Each idle thread will take one waiting task; start one for every task beyond them. Delayed
  // tasks need a thread to wait for them.
  const std::size_t idle = threads_.size() - busy_;
  const std::size_t waiting = ready_.size() + (threads_.empty() && !timed_.empty() ? 1 : 0);
  if (stopping_ || waiting <= idle || threads_.size() >= limit_) return;
  try {
    start_thread();
  } catch (const std::system_error&) {
    // No thread to be had now: the task waits for a running one, if there is any.
    if (threads_.empty()) throw;
  }
}

std::size_t ThreadPool::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ThreadPool::spawn(std::function<void()> task) {
  Threads done;
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
    try {
      grow_if_needed();
    } catch (...) {
      ready_.pop_back();  // nothing would ever run it: the caller answers for it
      throw;
    }
    done.splice(done.end(), finished_);
  }
  wake_.notify_one();
  for (auto& t : done) t.join();  // they have left their loop: this does not wait on work
}

void ThreadPool::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    timed_.push(Timed{std::chrono::steady_clock::now() + delay, seq_++, std::move(task)});
    try {
      grow_if_needed();
    } catch (...) {
      // Left queued: the next thread started (by a later spawn) runs it when due.
    }
  }
  // Every worker may be asleep with a later deadline; all must re-check the earliest one.
  wake_.notify_all();
}

void ThreadPool::work(Threads::iterator self) {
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
      ++busy_;
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task's fault must not take a worker down; its responder answers on unwinding.
      }
      task = nullptr;  // destroy captures (responders) outside the lock
      lock.lock();
      --busy_;
      continue;
    }
    if (stopping_) return;
    if (!timed_.empty()) {
      auto due = timed_.top().due;  // a copy: the queue may change while we wait
      wake_.wait_until(lock, due);
    } else if (threads_.size() <= fixed_) {
      wake_.wait(lock);
    } else if (wake_.wait_for(lock, idle_) == std::cv_status::timeout && ready_.empty() &&
               timed_.empty() && !stopping_ && threads_.size() > fixed_) {
      // An extra thread that had nothing to do: it ends, and the next spawn joins it.
      finished_.splice(finished_.end(), threads_, self);
      return;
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

ThreadPool& network_lane() {
  static ThreadPool* pool = new ThreadPool(0, kNetworkLaneLimit, kNetworkLaneIdle);
  return *pool;
}

}  // namespace shell
