#pragma once
// The async run time: a fixed set of worker threads running queued tasks and delayed tasks.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <string_view>
#include <thread>
#include <vector>

namespace shell {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t workers);
  // Runs every task already queued, drops delayed tasks not yet due, then joins.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> task);
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);
  std::size_t size() const { return workers_.size(); }

 private:
  struct Timed {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;
    std::function<void()> task;
    bool operator>(const Timed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> ready_;
  std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timed_;
  std::uint64_t seq_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Name of the environment setting that overrides the worker count.
inline constexpr std::string_view kWorkerThreadsEnv = "MIREVEL_WORKER_THREADS";

// Worker count: the setting when it is a whole number from 1 to 1024, else one per processor.
std::size_t worker_count_from(const char* setting);

// The process's run time, created on first use and never destroyed (workers may still be
// inside a database call when the process exits).
ThreadPool& async_runtime();
inline void spawn(std::function<void()> task) { async_runtime().spawn(std::move(task)); }

}  // namespace shell
