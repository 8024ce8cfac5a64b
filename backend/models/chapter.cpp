/*
 * Defines how stored text chapters and manga chapters map onto their record types. Each table
 * pairs a BSON key with a member and says whether the key is required, defaulted or optional. The
 * shared record reader works from the returned definition, so a new stored member needs a row here
 * as well as a declaration.
 */
#include "backend/models/chapter.hpp"

#include "backend/models/field_table.hpp"

namespace models {

// The chapter number has a reader of its own because it may be stored as a number or a text. Table
// and definition are static, so the returned reference stays valid after the call.
const detail::RecordDef& Chapter::record_def() {
  static constexpr detail::FieldDef kFields[] = {
      field<&Chapter::id>("_id", kRequired),
      field<&Chapter::novel_id>("novel_id", kRequired),
      field_with<&Chapter::chapter, detail::read_chapter_number>("chapter", kRequired),
      field<&Chapter::volume>("volume", kDefaulted),
      field<&Chapter::title>("title", kRequired),
      field<&Chapter::content>("content", kRequired),
      field<&Chapter::views>("views", kDefaulted),
      field<&Chapter::is_early_access>("isEarlyAccess", kDefaulted),
      field<&Chapter::is_paid>("isPaid", kDefaulted),
      field<&Chapter::price>("price", kDefaulted),
      field<&Chapter::paid_until>("paidUntil", kOptional),
      field<&Chapter::is_pending>("isPending", kDefaulted),
      field<&Chapter::published_at>("publishedAt", kOptional),
      field<&Chapter::created_at>("createdAt", kOptional),
      field<&Chapter::updated_at>("updatedAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<Chapter>, "struct Chapter", kFields);
  return kDef;
}

// Differs from the text chapter's table where the stored data does: the chapter goes through the
// plain text reader, so a number is refused, and the title may be missing.
const detail::RecordDef& MangaChapter::record_def() {
  static constexpr detail::FieldDef kFields[] = {
      field<&MangaChapter::id>("_id", kRequired),
      field<&MangaChapter::novel_id>("novel_id", kRequired),
      field<&MangaChapter::chapter>("chapter", kRequired),
      field<&MangaChapter::volume>("volume", kDefaulted),
      field<&MangaChapter::title>("title", kDefaulted),
      field<&MangaChapter::pages>("pages", kRequired),
      field<&MangaChapter::views>("views", kDefaulted),
      field<&MangaChapter::is_paid>("isPaid", kDefaulted),
      field<&MangaChapter::price>("price", kDefaulted),
      field<&MangaChapter::paid_until>("paidUntil", kOptional),
      field<&MangaChapter::is_pending>("isPending", kDefaulted),
      field<&MangaChapter::created_at>("createdAt", kOptional),
      field<&MangaChapter::updated_at>("updatedAt", kOptional),
  };
  static constexpr detail::RecordDef kDef(members_of<MangaChapter>, "struct MangaChapter", kFields);
  return kDef;
}

}  // namespace models
