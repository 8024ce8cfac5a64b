/*
 * Checks the thread wrapper from both sides: a build that succeeds reports on the thread it ran
 * on, and builds that fail must end a child process with the expected status and message.
 */
#include "backend/shell/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace shell {
namespace {

struct FakeContext {
  std::string name;
  std::size_t stack = 0;
  std::thread::id thread;
};

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  FakeContext c = build_on_context_thread([] {
    FakeContext out;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    out.name = name;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &out.stack);
    pthread_attr_destroy(&attr);
    out.thread = std::this_thread::get_id();
    return out;
  });
  // These are 15 characters, the longest thread name Linux takes; a longer one would be refused
  // and the thread would keep its creator's name.
  EXPECT_EQ(c.name, "app-context-new");
  EXPECT_GE(c.stack, kContextStackBytes);
  EXPECT_NE(c.thread, std::this_thread::get_id());
}

TEST(ContextThreadDeathTest, AFailingBuildExitsWith101AndOneLine) {
  // The threadsafe style runs the test binary again for the child process instead of carrying on
  // from a plain fork, which matters in code that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_on_context_thread([]() -> int { throw std::runtime_error("bad"); }),
              ::testing::ExitedWithCode(101),
              "^the generated application context failed during its creation\n$");
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeCreatedExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No system grants a stack this large.
  EXPECT_EXIT(build_on_context_thread([] { return 1; }, std::size_t(1) << 62),
              ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
}

}  // namespace
}  // namespace shell
