#include "backend/files/data_folder.hpp"
#include "backend/files/test_support.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace files {
namespace {

namespace fs = std::filesystem;

using files::testing::ScopedEnv;

std::optional<fs::path> no_account_home() {
  return std::nullopt;
}
std::optional<fs::path> some_account_home() {
  return fs::path("/var/account");
}

TEST(DataDir, XdgDataHomeElseHomeElseTheAccountsHome) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg, home;
    HomeLookup lookup;
    std::string want;  // a path, or the error text
  };
  // The lookup in a row is chosen to expose a wrong fallback. Where HOME should win over a bad XDG
  // value, some_account_home would show up as /var/account; in the row "HOME", no_account_home
  // shows that HOME alone is enough. For example, "relative/x" is skipped, and /home/reader,
  // .local/share and app.id are joined.
  const Case cases[] = {
      {"XDG_DATA_HOME", "/data/x", "/home/reader", some_account_home, "/data/x/app.id"},
      {"a relative XDG_DATA_HOME is ignored", "relative/x", "/home/reader", some_account_home,
       "/home/reader/.local/share/app.id"},
      {"an empty XDG_DATA_HOME is ignored", "", "/home/reader", some_account_home,
       "/home/reader/.local/share/app.id"},
      {"HOME", std::nullopt, "/home/reader", no_account_home, "/home/reader/.local/share/app.id"},
      {"a relative HOME is ignored", std::nullopt, "relative", some_account_home,
       "/var/account/.local/share/app.id"},
      {"without HOME, the account's home", std::nullopt, std::nullopt, some_account_home,
       "/var/account/.local/share/app.id"},
      {"nothing at all", std::nullopt, std::nullopt, no_account_home, "unknown path"},
      {"a relative HOME and no account home", "", "relative", no_account_home, "unknown path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = data_dir("app.id", c.lookup);
    // The expected paths start with a slash, so the error text can't be mistaken for one.
    EXPECT_EQ(dir ? dir->string() : dir.error(), c.want);
  }
  // With a usable base set, the failure below can only come from the empty identifier.
  ScopedEnv xdg("XDG_DATA_HOME", "/data/x");
  EXPECT_EQ(data_dir("").error(), "unknown path");  // no identifier, no folder of its own
}

TEST(CacheDir, XdgCacheHomeElseHomeElseTheAccountsHome) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg, home;
    HomeLookup lookup;
    std::string want;
  };
  const Case cases[] = {
      {"XDG_CACHE_HOME", "/cache/x", "/home/reader", some_account_home, "/cache/x/app.id"},
      {"a relative XDG_CACHE_HOME is ignored", "relative/x", "/home/reader", some_account_home,
       "/home/reader/.cache/app.id"},
      {"without HOME, the account's home", std::nullopt, std::nullopt, some_account_home,
       "/var/account/.cache/app.id"},
      {"nothing at all", std::nullopt, std::nullopt, no_account_home, "unknown path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    ScopedEnv data("XDG_DATA_HOME", "/data/x");  // the data folder's variable plays no part
    ScopedEnv home("HOME", c.home);
    auto dir = cache_dir("app.id", c.lookup);
    EXPECT_EQ(dir ? dir->string() : dir.error(), c.want);
  }
}

TEST(DataDir, TheAccountsHomeComesFromThePasswordDatabase) {
  // This points to storage that a later getpwuid may overwrite. It stays good to the end of the
  // test because account_home calls getpwuid_r with a buffer of its own.
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
    GTEST_SKIP() << "this account has no home folder";
  EXPECT_EQ(account_home(), fs::path(entry->pw_dir));
  // With both variables unset, data_dir has to fall through to its default lookup, account_home.
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(data_dir("app.id").value(), fs::path(entry->pw_dir) / ".local/share/app.id");
}

TEST(ExpandHome, TildeSlashIsTheHomeVariableAndEveryOtherPathItself) {
  struct Case {
    const char* path;
    std::optional<std::string> home;
    std::optional<fs::path> want;
  };
  // For "~/" the rest is empty, and joining an empty path leaves a trailing slash, which counts
  // when paths are compared. "~" and "~reader/a" lack the "~/" start, so they come back unchanged
  // even though HOME is set.
  const Case cases[] = {
      {"~/cache/web.conf", "/home/reader", "/home/reader/cache/web.conf"},
      {"~/", "/home/reader", "/home/reader/"},
      {"~/a", "/", "/a"},
      // As fontconfig reads it: the variable alone, never the password database.
      {"~/a", std::nullopt, std::nullopt},
      {"~/a", "", std::nullopt},
      {"~/a", "relative", std::nullopt},
      {"/etc/fonts/fonts.conf", std::nullopt, "/etc/fonts/fonts.conf"},
      {"~reader/a", "/home/reader", "~reader/a"},
      {"~", "/home/reader", "~"},
      {"fonts.conf", "/home/reader", "fonts.conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with HOME " + c.home.value_or("unset"));
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(expand_home(c.path), c.want);
  }
}

// GoogleTest builds a new fixture object for each test, so no test sees folders left by another.
class MakePrivateDir : public ::testing::Test {
 protected:
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    // ASSERT_EQ can't be used here, as it returns from the function without a value.
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }
  testing::ScratchDir scratch{"mirevel-folder"};
  // Refers into `scratch`, so it must stay declared after it: members are initialized in order of
  // declaration.
  const fs::path& root = scratch.path();
};

TEST_F(MakePrivateDir, CreatesTheFolderPrivateWithItsParentsAndKeepsAnExistingOne) {
  const fs::path dir = root / "share" / "app.id";
  ASSERT_TRUE(make_private_dir(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(make_private_dir(dir));  // once more: nothing to do

  const fs::path shared = root / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  // The umask may have taken bits from mkdir's mode: with 0077, 0755 becomes 0700. Setting the
  // mode again makes sure it differs from the 0700 that make_private_dir would give.
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  ASSERT_TRUE(make_private_dir(shared));
  EXPECT_EQ(mode_of(shared), 0755u);  // made by someone else: left as it is
}

TEST_F(MakePrivateDir, NamesTheFolderThatCouldNotBeMade) {
  // The temporary stream closes at the end of this statement, so the file is written before it is
  // used.
  std::ofstream(root / "plain") << "x";
  // The folder's own name is taken by a file.
  auto taken = make_private_dir(root / "plain");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().path, root / "plain");
  // The parent exists, so mkdir itself fails with EEXIST; as the name is not a folder, that error
  // is kept.
  EXPECT_EQ(taken.error().error, EEXIST);
  EXPECT_EQ(taken.error().text(), "cannot create " + (root / "plain").string() + ": File exists");
  // A parent cannot be made under a file.
  auto under = make_private_dir(root / "plain" / "share" / "app.id");
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error().step, "cannot create");
  // The failure names the parent passed to create_directories, not the full path asked for.
  EXPECT_EQ(under.error().path, root / "plain" / "share");
  EXPECT_NE(under.error().error, 0);
  EXPECT_EQ(std::ifstream(root / "plain").get(), 'x');
}

}  // namespace
}  // namespace files
