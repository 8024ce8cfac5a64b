/*
 * Checks that StateManager keeps the first value of a type, with try_get giving null and get
 * throwing before there is one, and that Mutex admits one holder at a time.
 */
#include "backend/shell/state.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace shell {
namespace {

struct PlaceholderStore {
  std::vector<std::string> novels;
};

TEST(ManagedState, OneValuePerTypeAndTheFirstStays) {
  StateManager state;
  EXPECT_EQ(state.try_get<Mutex<PlaceholderStore>>(), nullptr);
  EXPECT_THROW(state.get<Mutex<PlaceholderStore>>(), StateNotManaged);

  EXPECT_TRUE(state.manage<Mutex<PlaceholderStore>>(PlaceholderStore{{"a"}}));
  // Refused, and the check of novels below shows that "a" was kept.
  EXPECT_FALSE(state.manage<Mutex<PlaceholderStore>>(PlaceholderStore{{"b"}}));
  EXPECT_TRUE(state.manage<int>(7));  // other types are separate

  auto& store = state.get<Mutex<PlaceholderStore>>();
  EXPECT_EQ(&store, state.try_get<Mutex<PlaceholderStore>>());  // a stable reference
  EXPECT_EQ(store.lock()->novels, std::vector<std::string>{"a"});
  EXPECT_EQ(state.get<int>(), 7);
}

TEST(ManagedState, TheMutexSerializesItsHolders) {
  Mutex<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // The guard lives to the end of the pass, so the read and the write share one lock;
        // otherwise increments could be lost and the total fall short of 40000.
        auto g = counter.lock();
        *g = *g + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*counter.lock(), 40000);
}

}  // namespace
}  // namespace shell
