/*
 * Checks the setup hook against a fake platform, without a real window or page. A helper builds an
 * app whose command handler records whether the offline store was in managed state when a command
 * ran. One test sends a command before setup and follows it through; the other runs setup with
 * neither a window nor a usable data folder setting.
 */
#include "backend/lib/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "backend/files/test_support.hpp"
#include "backend/shell/test_platform.hpp"

namespace lib {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<shell::App> build(shell::testing::TestPlatform& platform, bool& seen_store) {
  shell::Builder b;
  // The handler keeps a reference to the caller's flag, so the flag must outlive the returned app.
  b.setup(setup_app).invoke_handler([&seen_store](shell::InvokeRequest r) {
    seen_store = r.app.try_state<offline::ManagedStorage>() != nullptr;
    r.responder.resolve("null");
    return true;
  });
  shell::Context c;
  c.identifier = "com.farwhist.mirevel";
  c.assets = [](std::string_view) { return std::optional<shell::AssetResponse>(); };
  return std::move(*std::move(b).build(std::move(c), platform));
}

TEST(SetupApp, ManagesTheStoreBeforeAnyCommandAndMaximisesMain) {
  // The data folder points into this scratch directory, so a file written there during start-up
  // would show in the emptiness check below.
  const files::testing::ScratchDir root{"mirevel-setup"};
  const files::testing::ScopedEnv xdg{"XDG_DATA_HOME", root.path().string()};
  shell::testing::TestPlatform platform;
  shell::testing::TestWindow main("main");
  platform.main_window = &main;
  bool seen_store = false;
  auto app = build(platform, seen_store);
  // A call that arrives before setup waits for it, and then finds the store.
  int answers = 0;
  app->invoke("get_offline_novels", {false, "{}"}, [&](shell::PageReply) { ++answers; });
  EXPECT_EQ(answers, 0);
  ASSERT_TRUE(app->run_setup());
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(seen_store);
  EXPECT_EQ(main.maximized, 1);
  // Start-up writes nothing.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(SetupApp, WithoutAWindowOrADataFolderItStillSucceeds) {
  const files::testing::ScopedEnv no_xdg{"XDG_DATA_HOME", std::nullopt};
  // Ignored; the account's home is used, or "unknown path".
  const files::testing::ScopedEnv home{"HOME", "relative"};
  // No main window is attached here, so the hook's window lookup has nothing to maximise.
  shell::testing::TestPlatform platform;
  bool seen_store = false;
  auto app = build(platform, seen_store);
  ASSERT_TRUE(app->run_setup());
  EXPECT_NE(app->try_state<offline::ManagedStorage>(), nullptr);
}

}  // namespace
}  // namespace lib
