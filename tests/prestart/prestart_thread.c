// A library that starts a thread from its initialiser, before the program's main runs, as some
// libraries do (the web engine's allocator does): the development server's signal test preloads
// it. The thread only sleeps, with the signal mask it was started with.
#include <pthread.h>
#include <unistd.h>

static void* sleep_forever(void* unused) {
  (void)unused;
  for (;;) pause();
  return 0;
}

__attribute__((constructor)) static void start_thread_before_main(void) {
  pthread_t thread;
  if (pthread_create(&thread, 0, sleep_forever, 0) == 0) pthread_detach(thread);
}
