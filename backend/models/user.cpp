/*
 * Describes five user records as constant tables, where each entry ties a C++ member to its key
 * and marks it required, defaulted or optional. Each record_def builds its definition from
 * members_of for the type, a spelled-out struct name and the field table, and returns a reference
 * to it. Nothing is read or written here; the tables are data for the code that asks for them.
 */
#include "backend/models/user.hpp"

#include "backend/models/field_table.hpp"

namespace models {

// The member is a template argument, so a misspelt member does not compile. The key beside it is
// plain text that nothing here compares with the member's name.
const detail::RecordDef& UsernameStyle::record_def() {
  // Static constexpr data is built at compile time and lasts for the whole program, so the
  // reference returned below stays valid and each call gives the same object. The field table
  // comes first because the definition is built from it.
  static constexpr detail::FieldDef kFields[] = {
      field<&UsernameStyle::font>("font", kDefaulted),
      field<&UsernameStyle::color>("color", kOptional),
      field<&UsernameStyle::glow>("glow", kDefaulted),
  };
  static constexpr detail::RecordDef kDef(members_of<UsernameStyle>, "struct UsernameStyle",
                                          kFields);
  return kDef;
}

const detail::RecordDef& NotificationSetting::record_def() {
  static constexpr detail::FieldDef kFields[] = {
      field<&NotificationSetting::enabled>("enabled", kDefaulted),
      field<&NotificationSetting::statuses>("statuses", kDefaulted),
  };
  // The type is repeated in members_of, in the struct text and in each member pointer. The text is
  // not derived from the type, so a rename has to change it by hand.
  static constexpr detail::RecordDef kDef(members_of<NotificationSetting>,
                                          "struct NotificationSetting", kFields);
  return kDef;
}

const detail::RecordDef& SimpleNotificationSetting::record_def() {
  // A single field still goes in an array, the same form the other records pass on.
  static constexpr detail::FieldDef kFields[] = {
      field<&SimpleNotificationSetting::enabled>("enabled", kDefaulted),
  };
  static constexpr detail::RecordDef kDef(members_of<SimpleNotificationSetting>,
                                          "struct SimpleNotificationSetting", kFields);
  return kDef;
}

const detail::RecordDef& NotificationSettings::record_def() {
  // Keys are camel case while members use underscores, so new_chapter pairs with "newChapter".
  // Renaming a member leaves its key alone; editing the string changes the key.
  static constexpr detail::FieldDef kFields[] = {
      field<&NotificationSettings::new_chapter>("newChapter", kDefaulted),
      field<&NotificationSettings::novel_completed>("novelCompleted", kDefaulted),
      field<&NotificationSettings::new_novel>("newNovel", kDefaulted),
  };
  static constexpr detail::RecordDef kDef(members_of<NotificationSettings>,
                                          "struct NotificationSettings", kFields);
  return kDef;
}

const detail::RecordDef& User::record_def() {
  // Four of the 30 fields are required: _id, username, email and password. Eight are optional,
  // mostly dates, and the other 18 are defaulted. Moving a field between these groups changes what
  // is expected of a document that lacks it.
  static constexpr detail::FieldDef kFields[] = {
      field<&User::id>("_id", kRequired),
      field<&User::username>("username", kRequired),
      field<&User::email>("email", kRequired),
      field<&User::password>("password", kRequired),
      field<&User::role>("role", kDefaulted),
      field<&User::created_at>("createdAt", kOptional),
      field<&User::last_activity>("lastActivity", kOptional),
      field<&User::avatar_url>("avatarUrl", kDefaulted),
      field<&User::verified_badge>("verifiedBadge", kDefaulted),
      field<&User::verified_at>("verifiedAt", kOptional),
      field<&User::verified_by>("verifiedBy", kOptional),
      field<&User::username_style>("usernameStyle", kDefaulted),
      field<&User::xp>("xp", kDefaulted),
      field<&User::level>("level", kDefaulted),
      field<&User::coins>("coins", kDefaulted),
      field<&User::read_chapters>("readChapters", kDefaulted),
      field<&User::purchased_chapters>("purchasedChapters", kDefaulted),
      field<&User::last_daily_reward>("lastDailyReward", kOptional),
      field<&User::timezone>("timezone", kOptional),
      field<&User::is_private>("isPrivate", kDefaulted),
      field<&User::subscription_type>("subscriptionType", kDefaulted),
      field<&User::subscription_status>("subscriptionStatus", kDefaulted),
      field<&User::subscription_expires_at>("subscriptionExpiresAt", kOptional),
      field<&User::has_ad_free>("hasAdFree", kDefaulted),
      field<&User::following>("following", kDefaulted),
      field<&User::followers>("followers", kDefaulted),
      field<&User::notification_settings>("notificationSettings", kDefaulted),
      field<&User::reading_time>("readingTime", kDefaulted),
      field<&User::free_reads_used>("freeReadsUsed", kDefaulted),
      field<&User::free_reads_reset_date>("freeReadsResetDate", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<User>, "struct User", kFields);
  return kDef;
}

}  // namespace models
