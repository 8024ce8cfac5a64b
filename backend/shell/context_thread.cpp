/*
 * Runs a callable to completion on a fresh pthread while the caller waits. A job struct on the
 * caller's stack carries the callable in and a failure flag out. A failed creation or a throwing
 * body ends the process, so a normal return means the body finished.
 */
#include "backend/shell/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace shell::detail {

namespace {

struct ThreadJob {
  const std::function<void()>* body;
  bool failed = false;
};

void* thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // Named from inside, so the body never runs under the creator's name.
  pthread_setname_np(pthread_self(), "app-context-new");
  // An exception that left a thread's start function would call std::terminate; here it becomes a
  // flag for the creator to read.
  try {
    (*job->body)();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

void run_on_context_thread(const std::function<void()>& body, std::size_t stack_bytes) {
  ThreadJob job{&body};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (err != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  // The join keeps job alive while the thread uses it, and orders the thread's write of failed
  // before the read below.
  pthread_join(thread, nullptr);
  if (job.failed) fatal("the generated application context failed during its creation");
}

}  // namespace shell::detail
