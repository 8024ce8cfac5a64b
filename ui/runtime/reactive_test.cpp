/*
 * Effects count their runs or record the values they see, while the tests write signals and
 * compare. A set drains the queues before it returns unless a batch or a body is running, so
 * results can be checked right after it. Effects are made under a Scope because one without an
 * owner is dropped after its first run.
 */
#include "ui/runtime/pure/reactive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Reactive, EffectRerunsOnlyForWhatItRead) {
  rt::Scope root;
  rt::Signal<int> a(1), b(10);
  rt::Signal<bool> use_b(false);
  std::vector<int> seen;
  root.run_in([&] { rt::effect([&] { seen.push_back(use_b.get() ? b.get() : a.get()); }); });
  b.set(11);  // not read yet
  a.set(2);
  use_b.set(true);
  a.set(3);  // no longer read
  b.set(12);
  // The first run gives 1 and a.set(2) gives 2. Switching to b gives 11, the value written while
  // nothing depended on it, and the last write gives 12.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 11, 12}));
}

TEST(Reactive, SetAlwaysNotifiesButMemoOnlyOnChange) {
  rt::Scope root;
  rt::Signal<std::string> query("");
  int effect_runs = 0, memo_runs = 0;
  root.run_in([&] {
    rt::Memo<std::size_t> len([&] {
      ++memo_runs;
      return query.get().size();
    });
    // len is copied because the handle ends with this lambda, and the memo's own body holds its
    // cell only weakly.
    rt::effect([&, len] {
      len.get();
      ++effect_runs;
    });
    rt::Signal<int> same(5);
    int same_runs = 0;
    rt::effect([&] {
      same.get();
      ++same_runs;
    });
    // run_in does not hold back flushes, so the effect re-runs here at once.
    same.set(5);
    EXPECT_EQ(same_runs, 2);
  });
  query.set("ab");
  query.set("cd");  // same length: memo recomputes, effect does not re-run
  // The memo ran for "", "ab" and "cd"; the effect ran for lengths 0 and 2.
  EXPECT_EQ(memo_runs, 3);
  EXPECT_EQ(effect_runs, 2);
}

TEST(Reactive, EffectSeesMemoFreshWhenBothDependOnTheSameSignal) {
  rt::Scope root;
  rt::Signal<int> n(1);
  std::vector<std::pair<int, int>> seen;
  root.run_in([&] {
    rt::Memo<int> twice([&] { return n.get() * 2; });
    rt::effect([&, twice] { seen.emplace_back(n.get(), twice.get()); });
  });
  // Queues both the memo and the effect. The memo runs first and becomes 4, finds the effect
  // already queued, and the effect then runs once with (2, 4).
  n.set(2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(2, 4));
  for (auto [v, t] : seen) EXPECT_EQ(t, v * 2) << "an effect saw a stale memo";
}

TEST(Reactive, DisposeUnlinksEffectsAndRunsCleanups) {
  rt::Signal<int> s(0);
  int runs = 0, cleanups = 0;
  {
    rt::Scope view;
    view.run_in([&] {
      rt::effect([&] {
        s.get();
        ++runs;
        rt::on_cleanup([&] { ++cleanups; });
      });
    });
    s.set(1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(cleanups, 1);  // the first run's cleanup, before the re-run
  }
  EXPECT_EQ(cleanups, 2);
  s.set(2);  // the view is gone: nothing runs and nothing dangles
  EXPECT_EQ(runs, 2);
}

TEST(Reactive, ReRunDisposesWhatThePreviousRunCreated) {
  rt::Scope root;
  rt::Signal<int> outer(0), inner(0);
  int inner_runs = 0;
  root.run_in([&] {
    rt::effect([&] {
      outer.get();
      rt::effect([&] {
        inner.get();
        ++inner_runs;
      });
    });
  });
  outer.set(1);
  outer.set(2);
  // Each of the three outer runs made and ran an inner effect, so the count is 3 before this
  // reset.
  inner_runs = 0;
  inner.set(1);
  EXPECT_EQ(inner_runs, 1) << "inner effects of earlier runs must be gone";
}

TEST(Reactive, EffectThatDestroysItsOwnOwnerThroughASignal) {
  // The view switch: a handler inside a view sets the state that drops that view.
  rt::Scope root;
  rt::Signal<int> view(0);
  std::vector<int> built;
  rt::Signal<int> trigger(0);
  root.run_in([&] {
    rt::effect([&] {
      int v = view.get();
      built.push_back(v);
      rt::effect([&, v] {
        // This set only queues the outer effect, which disposes this one after its body has
        // returned. The rebuilt inner effect has v == 1, so it does not set view again.
        if (trigger.get() > 0 && v == 0) view.set(1);
      });
    });
  });
  trigger.set(1);
  EXPECT_EQ(built, (std::vector<int>{0, 1}));
}

TEST(Reactive, BatchAppliesOnce) {
  rt::Scope root;
  rt::Signal<int> a(0), b(0);
  int runs = 0;
  root.run_in([&] {
    rt::effect([&] {
      a.get();
      b.get();
      ++runs;
    });
  });
  // The second set finds the effect already queued, so one run follows the first; unbatched, there
  // would be two.
  rt::batch([&] {
    a.set(1);
    b.set(1);
  });
  EXPECT_EQ(runs, 2);
}

TEST(Reactive, AliveTokenExpiresWithTheOwner) {
  auto owner = std::make_unique<rt::Scope>();
  auto token = owner->alive_token();
  EXPECT_FALSE(token.expired());
  owner.reset();
  EXPECT_TRUE(token.expired());
}

TEST(Reactive, UntrackedReadsDoNotSubscribe) {
  rt::Scope root;
  rt::Signal<int> a(0);
  int runs = 0;
  root.run_in([&] {
    rt::effect([&] {
      rt::untrack([&] { a.get(); });
      ++runs;
    });
  });
  a.set(1);
  EXPECT_EQ(runs, 1);
}

}  // namespace
