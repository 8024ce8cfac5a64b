#pragma once
// The development server's main loop: the shell's platform without windows. The thread that
// calls run() is the main thread; posted work runs there in order.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "backend/shell/app.hpp"

namespace devserver {

class TaskLoop : public shell::Platform {
 public:
  TaskLoop() = default;

  void post(std::function<void()> fn) override;
  bool on_main_thread() const override;
  shell::Window* window(std::string_view) override { return nullptr; }
  // There is no desktop to show a dialog on: every pick is cancelled (test builds can script
  // the picks through the dialog plug-in).
  std::optional<std::filesystem::path> show_open_dialog(const shell::OpenFileOptions&) override {
    return std::nullopt;
  }
  bool launch_uri(const std::string&) override { return false; }

  // Runs posted work on the calling thread until quit(); work still queued then is dropped.
  void run();
  void quit();
  bool quitting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace devserver
