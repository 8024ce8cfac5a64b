/*
 * Checks, by fixed inputs and expected results, how a path splits into stem and extension, how
 * invalid UTF-8 is detected and replaced, and how an href resolves against a package folder.
 */
#include "backend/docs/file_name.hpp"

#include <gtest/gtest.h>

#include "backend/docs/epub_book.hpp"
#include "backend/docs/utf8.hpp"

namespace docs {
namespace {

struct SplitCase {
  const char* path;
  const char* stem;
  const char* extension;  // nullptr: none
};

TEST(SplitFileName, Table) {
  // A leading dot starts no extension, so ".epub" is all stem, while "..epub" splits at its last
  // dot. A trailing dot gives an empty extension, which is not the same as none.
  const SplitCase cases[] = {
      {"/books/Story.EPUB", "Story", "EPUB"},
      {"notes.TXT", "notes", "TXT"},
      {"/a/my.book.txt", "my.book", "txt"},
      {"archive.tar.gz", "archive.tar", "gz"},
      {"/a/noext", "noext", nullptr},
      {"/a/.epub", ".epub", nullptr},
      {"/a/..epub", ".", "epub"},
      {"/a/name.", "name", ""},
      {"/a/b.cbz/", "b", "cbz"},
      {"/a/b.cbz/.", "b", "cbz"},
      {"/a/x.y/..", "", nullptr},
      {"", "", nullptr},
      {"/", "", nullptr},
      {"dir.d/file", "file", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const FileNameParts parts = split_file_name(c.path);
    EXPECT_EQ(parts.stem, c.stem);
    if (c.extension == nullptr) {
      EXPECT_FALSE(parts.extension.has_value());
    } else {
      // ASSERT leaves the test on failure, because the next line dereferences the optional.
      ASSERT_TRUE(parts.extension.has_value());
      EXPECT_EQ(*parts.extension, c.extension);
    }
  }
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubsequence) {
  EXPECT_TRUE(is_valid_utf8("plain \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 \xF0\x9F\x93\x96"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // The literal is split because "b" is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(to_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one replacement; a stray continuation byte is another.
  EXPECT_EQ(to_utf8_lossy("\xE2\x82" "x\x80"), "\xEF\xBF\xBD" "x\xEF\xBF\xBD");
  // C0 can never begin a valid sequence, so each byte gets its own replacement.
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ResolveHref, RelativeToThePackageFolder) {
  EXPECT_EQ(resolve_href("OEBPS", "text/ch1.xhtml"), "OEBPS/text/ch1.xhtml");
  EXPECT_EQ(resolve_href("OEBPS/pkg", "../images/c%20over.jpg"), "OEBPS/images/c over.jpg");
  EXPECT_EQ(resolve_href("", "ch1.xhtml#start"), "ch1.xhtml");
  // The first ".." removes OEBPS; the other two have nothing left to remove and are ignored.
  EXPECT_EQ(resolve_href("OEBPS", "../../../x.html"), "x.html");
  EXPECT_EQ(resolve_href("OEBPS", "/root.html"), "root.html");
  EXPECT_EQ(resolve_href("OEBPS", "./a/./b.html"), "OEBPS/a/b.html");
  EXPECT_EQ(resolve_href("OEBPS", "bad%zzname%4"), "OEBPS/bad%zzname%4");
}

}  // namespace
}  // namespace docs
