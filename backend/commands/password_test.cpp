/*
 * Checks password_matches from outside, through hashes built by the bcrypt_hash helper and through
 * plain stored texts. The prefix of the stored text picks the path, so the cases fall into three
 * groups: well-formed hashes, texts with a bcrypt prefix that are not a usable hash, and
 * everything else. The middle group matters most, since such a text must refuse every password and
 * not drop to plain comparison.
 */
#include "backend/commands/password.hpp"

#include "backend/commands/db_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using commands::testing::bcrypt_hash;
const auto bcrypt = [](const std::string& p, const std::string& prefix) {
  return bcrypt_hash(p, prefix);
};

TEST(Password, BcryptHashesOfEachVersion) {
  for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
    const std::string hash = bcrypt("correct horse", prefix);
    ASSERT_EQ(hash.size(), 60u) << prefix;
    ASSERT_EQ(hash.substr(0, 4), prefix);
    EXPECT_TRUE(commands::password_matches("correct horse", hash)) << prefix;
    EXPECT_FALSE(commands::password_matches("correct horse ", hash)) << prefix;
    EXPECT_FALSE(commands::password_matches("Correct horse", hash)) << prefix;
    EXPECT_FALSE(commands::password_matches("", hash)) << prefix;
  }
}

TEST(Password, OnlyTheFirst72BytesCount) {
  const std::string base(72, 'k');
  // The hash is made from 80 bytes, 72 of 'k' and 8 of tail, and bcrypt reads only the first 72.
  // So base alone matches, while 71 of 'k' differs inside the part that counts.
  const std::string hash = bcrypt(base + "tail one", "$2b$");
  EXPECT_TRUE(commands::password_matches(base, hash));
  EXPECT_TRUE(commands::password_matches(base + "another tail", hash));
  EXPECT_FALSE(commands::password_matches(base.substr(1), hash));
}

TEST(Password, UnreadableBcryptHashRefusesEverything) {
  const std::string good = bcrypt("pw", "$2b$");
  const std::string cases[] = {
      "$2b$",                                      // prefix only
      "$2b$10$short",                              // wrong length
      good.substr(0, 59),                          // one character short
      good + "x",                                  // one too many
      "$2b$99" + good.substr(6),                   // cost out of range
      "$2b$1x" + good.substr(6),                   // cost not digits
      good.substr(0, 10) + "!" + good.substr(11),  // character outside the alphabet
  };
  for (const auto& stored : cases) {
    EXPECT_FALSE(commands::password_matches("pw", stored)) << stored;
    // Typing the stored text itself would succeed if a malformed hash were compared as plain text.
    EXPECT_FALSE(commands::password_matches(stored, stored)) << stored;
  }
}

TEST(Password, NulByteInTypedPasswordNeverMatchesAHash) {
  const std::string hash = bcrypt("secret", "$2b$");
  EXPECT_TRUE(commands::password_matches("secret", hash));
  // The length 11 is 6 letters, the NUL and 4 more letters; without it the string would end at the
  // NUL and equal "secret".
  EXPECT_FALSE(commands::password_matches(std::string("secret\0more", 11), hash));
}

TEST(Password, OtherStoredFormsCompareByteForByte) {
  EXPECT_TRUE(commands::password_matches("hunter2", "hunter2"));
  EXPECT_FALSE(commands::password_matches("hunter2 ", "hunter2"));
  EXPECT_FALSE(commands::password_matches("Hunter2", "hunter2"));
  EXPECT_FALSE(commands::password_matches("hunter", "hunter2"));
  EXPECT_TRUE(commands::password_matches("", ""));
  // Fewer than 4 bytes is plain, even when it starts like a bcrypt prefix.
  EXPECT_TRUE(commands::password_matches("$2b", "$2b"));
  // A hash whose version tag is 2x is plain text: only the whole text matches.
  const std::string twox = "$2x$" + bcrypt("pw", "$2b$").substr(4);
  EXPECT_FALSE(commands::password_matches("pw", twox));
  EXPECT_TRUE(commands::password_matches(twox, twox));
}

}  // namespace
