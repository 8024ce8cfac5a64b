/*
 * Runs ThreadPool with real threads and checks its concurrency, shutdown, delays, growth and
 * worker count setting. Latches prove that tasks overlap: with too few threads the tasks would
 * wait for each other forever, so such a fault shows as a hang, not as a failed check.
 */
#include "backend/shell/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

namespace shell {
namespace {

TEST(ThreadPool, WorkersRunTasksAtTheSameTime) {
  constexpr int kWorkers = 4;
  ThreadPool pool(kWorkers);
  EXPECT_EQ(pool.size(), size_t(kWorkers));
  // Each task waits for all the others: only possible if all run at once.
  std::latch all_started(kWorkers);
  std::latch finished(kWorkers);
  for (int i = 0; i < kWorkers; ++i)
    pool.spawn([&] {
      all_started.arrive_and_wait();
      finished.count_down();
    });
  finished.wait();
}

TEST(ThreadPool, QueuedTasksFinishBeforeItIsDestroyedAndFaultsDoNotStopWorkers) {
  std::atomic<int> ran{0};
  {
    // Tasks 0, 10 and so on up to 90 throw, which leaves 90 of the 100 to count. The end of the
    // block destroys the pool and joins its workers, so ran is final when it is read.
    ThreadPool pool(2);
    for (int i = 0; i < 100; ++i)
      pool.spawn([&, i] {
        if (i % 10 == 0) throw std::runtime_error("task fault");
        ++ran;
      });
  }
  EXPECT_EQ(ran.load(), 90);
}

TEST(ThreadPool, DelayedTasksRunInDueOrderAfterTheirDelay) {
  // One worker runs the tasks one after another, so order records their sequence. They are queued
  // as 60 ms, 30 ms and no delay, and must come out the other way round.
  ThreadPool pool(1);
  std::mutex m;
  std::vector<int> order;
  std::latch done(3);
  // Taken before spawn_after reads the clock, so the measured time cannot be shorter than the 30
  // ms delay.
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration first_at{};
  pool.spawn_after(std::chrono::milliseconds(60), [&] {
    std::lock_guard l(m);
    order.push_back(2);
    done.count_down();
  });
  pool.spawn_after(std::chrono::milliseconds(30), [&] {
    std::lock_guard l(m);
    first_at = std::chrono::steady_clock::now() - start;
    order.push_back(1);
    done.count_down();
  });
  pool.spawn([&] {
    std::lock_guard l(m);
    order.push_back(0);
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_GE(first_at, std::chrono::milliseconds(30));
}

TEST(ThreadPool, AGrowingPoolStartsThreadsForWaitingTasksUpToItsLimitAndEndsIdleOnes) {
  constexpr int kLimit = 3;
  // With no fixed threads, the pool starts empty and may also shrink back to nothing, after 50 ms
  // without work.
  ThreadPool pool(0, kLimit, std::chrono::milliseconds(50));
  EXPECT_EQ(pool.size(), 0u);
  std::latch all_started(kLimit);
  std::latch release(1);
  std::atomic<int> finished{0};
  // Each of the first tasks waits for all of them: only possible if the pool grew to its limit.
  for (int i = 0; i < kLimit; ++i)
    pool.spawn([&] {
      all_started.arrive_and_wait();
      // Keeps all three threads busy after they have met, so the pool is full when the extra task
      // arrives.
      release.wait();
      ++finished;
    });
  all_started.wait();
  std::atomic<bool> extra_ran{false};
  pool.spawn([&] {
    extra_ran = true;
    ++finished;
  });
  // Past the limit a task waits for a thread to come free.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(extra_ran.load());
  EXPECT_EQ(pool.size(), size_t(kLimit));
  release.count_down();
  // Then the idle threads end, and a later task still finds one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // size() does not count a thread that has ended but is not yet joined, so it can reach 0 without
  // another spawn. The deadline ends the loop if that never happens, and the checks below then
  // fail.
  while ((finished.load() < kLimit + 1 || pool.size() > 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(finished.load(), kLimit + 1);
  EXPECT_EQ(pool.size(), 0u);
  std::latch later(1);
  pool.spawn([&] { later.count_down(); });
  later.wait();
}

TEST(ThreadPool, WorkerCountSetting) {
  // hardware_concurrency may return 0 when the number is not known; worker_count_from then uses 1,
  // and so does this.
  size_t per_cpu = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    const char* setting;
    size_t want;
  };
  // The whole text must be a number: "4x" stops at the x and "-2" does not parse as unsigned. "0"
  // and "99999" parse but lie outside 1 to 1024, so they fall back too.
  for (auto c :
       {Case{nullptr, per_cpu}, Case{"", per_cpu}, Case{"3", 3}, Case{"1", 1}, Case{"0", per_cpu},
        Case{"-2", per_cpu}, Case{"4x", per_cpu}, Case{"99999", per_cpu}})
    EXPECT_EQ(worker_count_from(c.setting), c.want) << (c.setting ? c.setting : "(unset)");
}

}  // namespace
}  // namespace shell
