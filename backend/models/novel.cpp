/*
 * Maps the stored keys of a novel and of its nested votes, ratings, awards, badges and relations
 * to struct members, with one constexpr table per record. A row ties a member to its key and says
 * what absence means: kRequired fails the read, kDefaulted keeps the member's initial value,
 * kOptional leaves it empty and also takes null. Row order is behaviour too: it decides which
 * absent required key is reported first and which array position fills which member.
 */
#include "backend/models/novel.hpp"

#include "backend/models/chapter_number.hpp"
#include "backend/models/field_table.hpp"

namespace models {

const detail::RecordDef& Vote::record_def() {
  // With the optional `userId` in front, a vote stored as an empty array gets past position 0 and
  // fails at `rating`, so its error says length 1 and not 0.
  static constexpr detail::FieldDef kFields[] = {
      field<&Vote::user_id>("userId", kOptional),
      field<&Vote::rating>("rating", kRequired),
      field<&Vote::created_at>("createdAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<Vote>, "struct Vote", kFields);
  return kDef;
}

const detail::RecordDef& Ratings::record_def() {
  // No row is required, so an empty document or an empty array reads as average 0.0, count 0 and
  // no votes.
  static constexpr detail::FieldDef kFields[] = {
      field<&Ratings::average>("average", kDefaulted),
      field<&Ratings::count>("count", kDefaulted),
      field<&Ratings::votes>("votes", kDefaulted),
  };
  static constexpr detail::RecordDef kDef(members_of<Ratings>, "struct Ratings", kFields);
  return kDef;
}

const detail::RecordDef& Award::record_def() {
  // The required rows come first, so an array of three elements is already a full award.
  static constexpr detail::FieldDef kFields[] = {
      field<&Award::year>("year", kRequired),
      field<&Award::category>("category", kRequired),
      field<&Award::category_name>("categoryName", kRequired),
      field<&Award::icon>("icon", kOptional),
      field<&Award::awarded_at>("awardedAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<Award>, "struct Award", kFields);
  return kDef;
}

const detail::RecordDef& Badge::record_def() {
  static constexpr detail::FieldDef kFields[] = {
      field<&Badge::type>("type", kRequired),
      field<&Badge::awarded_at>("awardedAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<Badge>, "struct Badge", kFields);
  return kDef;
}

const detail::RecordDef& Relation::record_def() {
  static constexpr detail::FieldDef kFields[] = {
      field<&Relation::novel_id>("novelId", kRequired),
      field<&Relation::relation_type>("relationType", kRequired),
      field<&Relation::added_at>("addedAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<Relation>, "struct Relation", kFields);
  return kDef;
}

const detail::RecordDef& Novel::record_def() {
  // `status` and `releaseYear` have readers of their own because either may be stored as text or
  // as a number in the int32 range and is kept as text: 2 becomes "2". Null suits only
  // `releaseYear`; `status` may be absent but not null.
  static constexpr detail::FieldDef kFields[] = {
      field<&Novel::id>("_id", kRequired),
      field<&Novel::title>("title", kRequired),
      field<&Novel::type>("type", kRequired),
      field<&Novel::alt>("alt", kDefaulted),
      field<&Novel::cover_url>("coverUrl", kDefaulted),
      field<&Novel::blur_cover>("blurCover", kDefaulted),
      field<&Novel::description>("description", kDefaulted),
      field<&Novel::author>("author", kDefaulted),
      field<&Novel::artist>("artist", kDefaulted),
      field_with<&Novel::status, deserialize_status>("status", kDefaulted),
      field_with<&Novel::release_year, deserialize_release_year>("releaseYear", kOptional),
      field<&Novel::age_rating>("ageRating", kDefaulted),
      field<&Novel::alternative_titles>("alternativeTitles", kDefaulted),
      field<&Novel::genres>("genres", kDefaulted),
      field<&Novel::tags>("tags", kDefaulted),
      field<&Novel::views>("views", kDefaulted),
      field<&Novel::chapters>("chapters", kDefaulted),
      field<&Novel::rating>("rating", kDefaulted),
      field<&Novel::ratings>("ratings", kDefaulted),
      field<&Novel::badges>("badges", kDefaulted),
      field<&Novel::awards>("awards", kDefaulted),
      field<&Novel::is_poll_winner>("isPollWinner", kDefaulted),
      field<&Novel::is_staff_pick>("isStaffPick", kDefaulted),
      field<&Novel::relations>("relations", kDefaulted),
      field<&Novel::created_at>("createdAt", kOptional),
      field<&Novel::updated_at>("updatedAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<Novel>, "struct Novel", kFields);
  return kDef;
}

}  // namespace models
