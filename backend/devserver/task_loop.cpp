/*
 * A mutex-guarded queue of closures, filled by post() and emptied one at a time by the thread
 * inside run(), until a flag that is never cleared ends the loop.
 */
#include "backend/devserver/task_loop.hpp"

namespace devserver {

void TaskLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

bool TaskLoop::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_;
}

void TaskLoop::run() {
  std::unique_lock lock(mutex_);
  main_ = std::this_thread::get_id();
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_) break;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the work runs, since it may itself call post() or quit(), which take this
    // same non-recursive mutex.
    lock.unlock();
    fn();
    lock.lock();
  }
  // Dropped outside the lock: a dropped request's responder posts its refusal from its
  // destructor.
  auto dropped = std::move(queue_);
  lock.unlock();
  dropped.clear();
}

void TaskLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

bool TaskLoop::quitting() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

}  // namespace devserver
