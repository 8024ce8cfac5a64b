#include "backend/files/read_file.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "backend/files/test_support.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) const {
    fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  testing::ScratchDir scratch{"mirevel-read"};
  const fs::path& root = scratch.path();
};

TEST_F(ReadFile, GivesEveryByteAsItIs) {
  std::string large(200'000, 'x');
  for (std::size_t i = 0; i < large.size(); i += 977) large[i] = static_cast<char>(i % 256);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"bytes", std::string("a\0b\r\n\xff\xfe", 7)},
      {"larger than one read", large},
  };
  for (const auto& [name, bytes] : cases) {
    auto read = read_file(write(name, bytes));
    ASSERT_TRUE(read.has_value()) << name << ": " << read.error().text();
    EXPECT_EQ(*read, bytes) << name;
  }
}

TEST_F(ReadFile, SaysWhatFailedAndWhere) {
  auto missing = read_file(root / "missing.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error, ENOENT);
  EXPECT_EQ(missing.error().text(),
            "cannot read " + (root / "missing.json").string() + ": No such file or directory");

  auto folder = read_file(root);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().error, EISDIR) << folder.error().text();
}

}  // namespace
}  // namespace files
