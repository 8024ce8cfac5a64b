/*
 * Drives file picking through the app handle against a test platform. One test sets the platform's
 * answer and looks at the options it received; the other, in builds with test hooks, feeds answers
 * from a script file and checks that the platform showed no dialog.
 */
#include "backend/shell/dialog.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "backend/files/test_support.hpp"
#include "backend/shell/test_platform.hpp"

namespace shell {
namespace {

// The platform is passed by reference and has to outlive the app, so the tests declare it first.
std::unique_ptr<App> app_with_dialogs(testing::TestPlatform& platform) {
  Builder b;
  b.plugin(std::make_unique<DialogPlugin>());
  Context c;
  c.assets = [](std::string_view) { return std::optional<AssetResponse>(); };
  return std::move(*std::move(b).build(std::move(c), platform));
}

TEST(Dialogs, TheNativeDialogGetsTheFiltersAndItsAnswerComesBack) {
  testing::TestPlatform platform;
  auto app = app_with_dialogs(platform);
  platform.dialog_answer = "/books/b.cbz";
  auto chosen =
      app->handle().pick_file({"Open", {{"Archives", {"zip", "cbz"}}, {"Text", {"txt"}}}});
  EXPECT_EQ(chosen, std::filesystem::path("/books/b.cbz"));
  ASSERT_EQ(platform.last_dialog.filters.size(), 2u);
  EXPECT_EQ(platform.last_dialog.filters[0].name, "Archives");
  platform.dialog_answer.reset();
  EXPECT_FALSE(app->handle().pick_file({}));  // cancelled
}

#ifdef MIREVEL_TEST_HOOKS
TEST(Dialogs, TheScriptedPickerAnswersLineByLineInTestBuilds) {
  const files::testing::ScratchDir dir{"mirevel-picks"};
  // The temporary stream closes at the end of this statement, so the text is written out before a
  // pick reads it. It holds three lines, the second empty; the last newline starts no fourth.
  std::ofstream(dir / "picks") << "/books/a.epub\n\n/books/c.txt\n";
  const files::testing::ScopedEnv picks{kScriptedPicksEnv, (dir / "picks").string()};
  testing::TestPlatform platform;
  auto app = app_with_dialogs(platform);
  EXPECT_EQ(app->handle().pick_file({}), std::filesystem::path("/books/a.epub"));
  EXPECT_FALSE(app->handle().pick_file({}));  // an empty line is a cancelled dialog
  EXPECT_EQ(app->handle().pick_file({}), std::filesystem::path("/books/c.txt"));
  EXPECT_FALSE(app->handle().pick_file({}));  // no line left
  EXPECT_EQ(platform.dialogs_shown, 0);
}
#endif

}  // namespace
}  // namespace shell
