#pragma once
// A stand-in main loop for the neutral tests: the test's own thread is the main thread, and
// posted work runs when the test pumps it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "backend/shell/app.hpp"
#include "common/expected.hpp"

namespace shell::testing {

class TestWindow : public Window {
 public:
  explicit TestWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  common::Expected<void> maximize() override {
    ++maximized;
    return {};
  }
  int maximized = 0;

 private:
  std::string label_;
};

class TestPlatform : public Platform {
 public:
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  Window* window(std::string_view label) override {
    return main_window && main_window->label() == label ? main_window : nullptr;
  }
  std::optional<std::filesystem::path> show_open_dialog(const OpenFileOptions& options) override {
    ++dialogs_shown;
    last_dialog = options;
    if (during_dialog) during_dialog();  // what a nested loop might run meanwhile
    return dialog_answer;
  }
  bool launch_uri(const std::string& uri) override {
    launched.push_back(uri);
    return true;
  }

  // Runs posted work until `done` holds or the time is up; returns `done()`.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::unique_lock lock(mutex_);
      while (!queue_.empty()) {
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
      }
      if (done()) return true;
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty())
        return done();
    }
  }

  Window* main_window = nullptr;
  int dialogs_shown = 0;
  OpenFileOptions last_dialog;
  std::optional<std::filesystem::path> dialog_answer;
  std::function<void()> during_dialog;
  std::vector<std::string> launched;

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace shell::testing
