/*
 * Runs set_aside on real files in a scratch folder made anew for each test, and checks both its
 * answer and what is left on disk. One test moves a file of the same name three times with one
 * stem, so that the counter has to pass names already taken. The other makes the call fail, first
 * for want of a source, then for want of a free name.
 */
#include "backend/files/set_aside.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "backend/files/read_file.hpp"
#include "backend/files/test_support.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

class SetAside : public ::testing::Test {
 protected:
  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A failed read gives "" as well, so the tests write only non-empty contents: a lost file cannot
  // pass for a kept one.
  static std::string read(const fs::path& p) { return read_file(p).value_or(""); }
  // Sorted, as a directory iterator promises no order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  testing::ScratchDir scratch{"mirevel-aside"};
  // Bound to scratch's path, so it must stay declared after scratch.
  const fs::path& root = scratch.path();
};

TEST_F(SetAside, MovesTheFileAndNeverReplacesAnEarlierCopy) {
  const fs::path file = root / "store.json";
  write(file, "first");
  auto first = set_aside(file, ".corrupt-17");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, root / "store.json.corrupt-17");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read(*first), "first");

  // The same stem again (within one clock tick): a counter, the first copy untouched.
  write(file, "second");
  auto second = set_aside(file, ".corrupt-17");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, root / "store.json.corrupt-17-1");
  EXPECT_EQ(read(*first), "first");
  EXPECT_EQ(read(*second), "second");

  // A name held by a link that points nowhere is taken as well: never replaced.
  fs::create_symlink(root / "nowhere", root / "store.json.corrupt-17-2");
  write(file, "third");
  auto third = set_aside(file, ".corrupt-17");
  ASSERT_TRUE(third);
  // The plain name, -1 and the dangling link at -2 each give EEXIST, so n = 3 is the first to
  // succeed.
  EXPECT_EQ(*third, root / "store.json.corrupt-17-3");
  EXPECT_TRUE(fs::is_symlink(root / "store.json.corrupt-17-2"));
  EXPECT_EQ(names(),
            (std::vector<std::string>{"store.json.corrupt-17", "store.json.corrupt-17-1",
                                      "store.json.corrupt-17-2", "store.json.corrupt-17-3"}));
}

TEST_F(SetAside, FailsWithoutTouchingAnythingWhenItCannot) {
  // Nothing to move.
  auto missing = set_aside(root / "absent.json", ".unreadable-x");
  ASSERT_FALSE(missing);
  // ENOENT means neither a taken name nor missing hard links, so the first try ends the call.
  EXPECT_EQ(missing.error().error, ENOENT);
  EXPECT_EQ(missing.error().text(),
            "cannot move aside " + (root / "absent.json").string() + ": No such file or directory");

  // Every name taken.
  const fs::path file = root / "f.json";
  write(file, "keep");
  write(root / "f.json.old", "0");
  // With the plain name above, these fill all 1000 tries, n = 0 to 999.
  for (int n = 1; n < 1000; ++n) write(root / ("f.json.old-" + std::to_string(n)), "0");
  auto full = set_aside(file, ".old");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().error, EEXIST);
  EXPECT_EQ(read(file), "keep");
  EXPECT_EQ(read(root / "f.json.old"), "0");
}

}  // namespace
}  // namespace files
