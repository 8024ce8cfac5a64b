/*
 * Checks split_file_name and resolve_href on plain strings, so no file or archive is needed.
 */
#include "backend/documents/file_name.hpp"

#include <gtest/gtest.h>

#include "backend/documents/epub_book.hpp"

namespace documents {
namespace {

struct SplitCase {
  const char* path;
  const char* stem;
  const char* extension;  // nullptr: none
};

TEST(SplitFileName, Table) {
  // Only the last dot splits, and letter case is kept. In "/a/..epub" that dot is at index 1 of
  // the name, which leaves "." as the stem.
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
    // Absent and empty extensions are told apart: "/a/name." must give an empty string, not
    // nothing.
    if (c.extension == nullptr) {
      EXPECT_FALSE(parts.extension.has_value());
    } else {
      ASSERT_TRUE(parts.extension.has_value());
      EXPECT_EQ(*parts.extension, c.extension);
    }
  }
}

TEST(ResolveHref, RelativeToThePackageFolder) {
  EXPECT_EQ(resolve_href("OEBPS", "text/ch1.xhtml"), "OEBPS/text/ch1.xhtml");
  EXPECT_EQ(resolve_href("OEBPS/pkg", "../images/c%20over.jpg"), "OEBPS/images/c over.jpg");
  EXPECT_EQ(resolve_href("", "ch1.xhtml#start"), "ch1.xhtml");
  // The first ".." uses up OEBPS; the other two find nothing left to drop and are ignored.
  EXPECT_EQ(resolve_href("OEBPS", "../../../x.html"), "x.html");
  EXPECT_EQ(resolve_href("OEBPS", "/root.html"), "root.html");
  EXPECT_EQ(resolve_href("OEBPS", "./a/./b.html"), "OEBPS/a/b.html");
  // A percent sign without two hex digits after it stays as written.
  EXPECT_EQ(resolve_href("OEBPS", "bad%zzname%4"), "OEBPS/bad%zzname%4");
}

}  // namespace
}  // namespace documents
