/*
 * Runs the notification commands against a test database: documents are seeded, a command is
 * called, and its answer or the stored documents are checked. Seeds are built from JSON text, so a
 * field can be left out or given a wrong type. answer_text turns a result into one string, with
 * errors starting "error: ", which lets success and failure be compared alike. The failure cases
 * separate a bad id, a bad address and an unreachable server.
 */
#include "backend/commands/notifications.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "backend/commands/db_settings.hpp"
#include "backend/commands/db_test_support.hpp"
#include "tests/db/test_db.hpp"

namespace {

using commands::testing::ScopedEnv;
using testdb::date;
using testdb::json;
using testdb::oid;
using ::testing::StartsWith;

// Both are valid 24-digit ids that differ in the last digit, so a filter on the wrong user would
// show.
constexpr const char* kUser = "65a1b2c3d4e5f60718293a01";
constexpr const char* kOther = "65a1b2c3d4e5f60718293a02";

using commands::testing::answer_text;
// Pads the number to 24 hex digits, the length of an ObjectId; the buffer has one more byte for
// the terminator. 10 gives 22 zeros followed by "0a".
std::string id_of(int n) {
  char buf[25];
  std::snprintf(buf, sizeof buf, "%024x", n);
  return buf;
}

// extra is raw JSON that must begin with a comma, or be empty. isRead, createdAt and metadata are
// absent unless extra supplies them.
testdb::Bson note(int n, const char* user, const std::string& extra) {
  return json(R"({"_id":)" + oid(id_of(n)) + R"(,"userId":)" + oid(user) +
              R"(,"type":"chapter","title":"T)" + std::to_string(n) + R"(","message":"M")" + extra +
              "}");
}

class Notifications : public testdb::DbTest {
 protected:
  // Counts stored false values, so documents without isRead are not included.
  std::int64_t unread(const char* user) {
    return collection("notifications")
        .count(json(R"({"userId":)" + oid(user) + R"(,"isRead":false})"));
  }
};

TEST_F(Notifications, RecordForms) {
  // The three notes have full, partial and no optional data. The first also carries url,
  // relatedType and readAt, which must not reach the answer. The missing createdAt sorts last,
  // because a descending sort puts absent values at the end.
  seed(
      {.notifications = {
           note(
               1, kUser,
               R"(,"isRead":true,"createdAt":)" + date(1704099903000) +
                   R"(,"metadata":{"novelId":"n1","novelTitle":"Книга","chapterNumber":"5","url":"u"},)"
                   R"("relatedType":"novel","readAt":)" +
                   date(1)),
           note(2, kUser, R"(,"createdAt":)" + date(1000) + R"(,"metadata":{"novelId":"n2"})"),
           note(3, kUser, ""),
       }});
  // 1704099903000 ms is 09:05:03 UTC on 1 January 2024; the expected text has no leading zero on
  // the hour. Absent fields are written as null, and an absent isRead as false.
  EXPECT_EQ(
      answer_text(commands::get_user_notifications(uri(), kUser, false)),
      "["
      R"({"_id":")" +
          id_of(1) + R"(","userId":")" + kUser +
          R"(","type":"chapter","title":"T1","message":"M","isRead":true,"createdAt":"2024-01-01 9:05:03.0 +00:00:00",)"
          R"("novel_id":"n1","novel_title":"Книга","chapter_number":"5"},)"
          R"({"_id":")" +
          id_of(2) + R"(","userId":")" + kUser +
          R"(","type":"chapter","title":"T2","message":"M","isRead":false,"createdAt":"1970-01-01 0:00:01.0 +00:00:00",)"
          R"("novel_id":"n2","novel_title":null,"chapter_number":null},)"
          R"({"_id":")" +
          id_of(3) + R"(","userId":")" + kUser +
          R"(","type":"chapter","title":"T3","message":"M","isRead":false,"createdAt":null,)"
          R"("novel_id":null,"novel_title":null,"chapter_number":null}])");
  EXPECT_EQ(answer_text(commands::get_user_notifications(uri(), kOther, false)), "[]");
}

TEST_F(Notifications, NewestFiftyAndUnreadFilter) {
  testdb::Seed s;
  // Odd i gives 40 unread notes. Of the even ones, multiples of 4 are read (20) and the rest have
  // no isRead (20). createdAt grows with i, so a higher title number means a newer note.
  for (int i = 0; i < 80; ++i)
    s.notifications.push_back(
        note(i + 1, kUser,
             R"(,"createdAt":)" + date(1000LL * i) +
                 (i % 2 ? R"(,"isRead":false)" : (i % 4 ? "" : R"(,"isRead":true)"))));
  seed(s);
  auto all = commands::get_user_notifications(uri(), kUser, false);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 50u);
  // The newest note has i = 79 and title T80. The fiftieth has i = 30, hence T31.
  EXPECT_EQ((*all)[0].title, "T80");
  EXPECT_EQ((*all)[49].title, "T31");
  // Only stored false matches: documents without isRead are listed as false but not unread.
  auto unread_list = commands::get_user_notifications(uri(), kUser, true);
  ASSERT_TRUE(unread_list) << unread_list.error();
  // 40 is below the limit of 50, so nothing is cut off. Counting the 20 notes without isRead as
  // unread would give 50 instead.
  EXPECT_EQ(unread_list->size(), 40u);
  for (const auto& n : *unread_list) EXPECT_FALSE(n.is_read);
}

TEST_F(Notifications, ListErrors) {
  // The second note stores its chapter number as a number where text is expected. The query itself
  // succeeds and the error arises while reading the results, so the "Failed" prefix is missing.
  seed({.notifications = {note(1, kUser, ""),
                          note(2, kUser, R"(,"metadata":{"chapterNumber":5})")}});
  auto r = commands::get_user_notifications(uri(), kUser, false);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("expected a string"));
  EXPECT_THAT(r.error(), ::testing::Not(StartsWith("Failed")));
  EXPECT_EQ(answer_text(commands::get_user_notifications(uri(), "nope", false)),
            "error: Invalid user ID: provided hex string representation must be exactly 12 bytes, "
            "instead got: "
            "\"nope\", length 4");
  // Both the address and the id are wrong here; the connection error has to win.
  EXPECT_THAT(answer_text(commands::get_user_notifications(" ", "nope", false)),
              StartsWith("error: MongoDB connection error: "));
  // An unreachable server is noticed by the query and not by connecting, so the message is that of
  // the fetch.
  EXPECT_THAT(answer_text(commands::get_user_notifications(commands::testing::unreachable_uri(),
                                                           kUser, false)),
              StartsWith("error: Failed to fetch notifications: "));
  // With the default address set in the environment, an empty argument works for the listing.
  ScopedEnv env(commands::settings::kDefaultUriVariable, uri());
  EXPECT_THAT(answer_text(commands::get_user_notifications("", kOther, false)), "[]");
}

TEST_F(Notifications, MarkOne) {
  seed({.notifications = {note(1, kUser, R"(,"isRead":false)"),
                          note(2, kUser, R"(,"isRead":true,"readAt":)" + date(5))}});
  EXPECT_EQ(answer_text(commands::mark_notification_read(uri(), id_of(1))), "true");
  EXPECT_EQ(unread(kUser), 0);
  // Already read: a new readAt still changes the document.
  EXPECT_EQ(answer_text(commands::mark_notification_read(uri(), id_of(2))), "true");
  EXPECT_EQ(collection("notifications").count(json(R"({"readAt":)" + date(5) + "}")), 0);
  // No note has this id. The answer is false and not an error, and the count below shows that
  // nothing was inserted.
  EXPECT_EQ(answer_text(commands::mark_notification_read(uri(), id_of(9))), "false");
  EXPECT_EQ(collection("notifications").count(), 2);  // no upsert
  EXPECT_THAT(answer_text(commands::mark_notification_read(uri(), "x")),
              StartsWith("error: Invalid notification ID: "));
  // An empty address is refused at the connection step, since marking has no fallback.
  EXPECT_THAT(answer_text(commands::mark_notification_read("", id_of(1))),
              StartsWith("error: MongoDB connection error: "));
  EXPECT_THAT(
      answer_text(commands::mark_notification_read(commands::testing::unreachable_uri(), id_of(1))),
      StartsWith("error: Failed to mark as read: "));
}

TEST_F(Notifications, MarkAllCountsTheUsersUnread) {
  // Notes 1 and 2 are the ones to change. Note 3 is already read, note 4 has no isRead, and note 5
  // belongs to the other user.
  seed({.notifications = {note(1, kUser, R"(,"isRead":false)"),
                          note(2, kUser, R"(,"isRead":false)"), note(3, kUser, R"(,"isRead":true)"),
                          note(4, kUser, ""), note(5, kOther, R"(,"isRead":false)")}});
  EXPECT_EQ(answer_text(commands::mark_all_notifications_read(uri(), kUser)), "2");
  // The first call left nothing unread for this user, so repeating it changes nothing.
  EXPECT_EQ(answer_text(commands::mark_all_notifications_read(uri(), kUser)), "0");
  EXPECT_EQ(unread(kOther), 1);
  // A document without isRead is not unread and stays as it was.
  EXPECT_EQ(collection("notifications")
                .count(json(R"({"_id":)" + oid(id_of(4)) + R"(,"isRead":{"$exists":false}})")),
            1);
  EXPECT_THAT(answer_text(commands::mark_all_notifications_read(uri(), "x")),
              StartsWith("error: Invalid user ID: "));
  {
    // The default address is set and would work, yet the command must still refuse the empty one,
    // so that a write does not land in the default database.
    ScopedEnv env(commands::settings::kDefaultUriVariable, uri());
    EXPECT_THAT(answer_text(commands::mark_all_notifications_read("", kUser)),
                StartsWith("error: MongoDB connection error: "));
  }
  EXPECT_THAT(answer_text(commands::mark_all_notifications_read(
                  commands::testing::unreachable_uri(), kUser)),
              StartsWith("error: Failed to mark all as read: "));
}

}  // namespace
