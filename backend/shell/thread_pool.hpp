#pragma once
// The async run time: worker threads running queued tasks and delayed tasks, in two lanes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <queue>
#include <string_view>
#include <thread>
#include <vector>

#include "common/run_mode.hpp"

namespace shell {

class ThreadPool {
 public:
  // `workers` threads for the life of the pool (at least one).
  explicit ThreadPool(std::size_t workers);
  // `workers` threads for the life of the pool (none is allowed), and more while every thread is
  // busy and tasks wait, up to `limit` in all; a thread beyond `workers` ends after `idle`
  // without work.
  ThreadPool(std::size_t workers, std::size_t limit, std::chrono::milliseconds idle);
  // Runs every task already queued, drops delayed tasks not yet due, then joins.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> task);
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);
  // Threads running now.
  std::size_t size() const;

 private:
  struct Timed {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;
    std::function<void()> task;
    bool operator>(const Timed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  using Threads = std::list<std::thread>;
  void start_thread();    // with mutex_ held
  void grow_if_needed();  // with mutex_ held
  void work(Threads::iterator self);

  const std::size_t fixed_;
  const std::size_t limit_;
  const std::chrono::milliseconds idle_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> ready_;
  std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timed_;
  std::uint64_t seq_ = 0;
  std::size_t busy_ = 0;  // threads running a task
  bool stopping_ = false;
  Threads threads_;
  Threads finished_;  // ended for want of work, not yet joined
};

// Name of the environment setting that overrides the worker count.
inline constexpr std::string_view kWorkerThreadsEnv = "MIREVEL_WORKER_THREADS";

// Worker count: the setting when it is a whole number from 1 to 1024, else one per processor.
std::size_t worker_count_from(const char* setting);

// Where an asynchronous task runs (common/run_mode.hpp); the workers are as many as
// worker_count_from says.
using Lane = common::Lane;

// Most threads the network lane runs at once; beyond that its tasks wait their turn.
inline constexpr std::size_t kNetworkLaneLimit = 64;
// A network-lane thread with nothing to do for this long ends.
inline constexpr std::chrono::seconds kNetworkLaneIdle{30};

// The process's run time (the workers) and its network lane, each created on first use and
// never destroyed (threads may still be inside a database call when the process exits).
ThreadPool& async_runtime();
ThreadPool& network_lane();
inline ThreadPool& lane_pool(Lane lane) {
  return lane == Lane::network ? network_lane() : async_runtime();
}
inline void spawn(std::function<void()> task, Lane lane = Lane::workers) {
  lane_pool(lane).spawn(std::move(task));
}

}  // namespace shell
