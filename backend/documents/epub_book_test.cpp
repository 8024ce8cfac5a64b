/*
 * Builds small EPUB archives in a scratch folder, opens them through EpubBook::open and compares
 * the title, the creator or the error text. One test nests metadata, and then the container, tens
 * of thousands of elements deep; the other lists different rootfiles in the container and checks
 * which package is opened. Both run a table of cases under SCOPED_TRACE, so that a failure names
 * its case. The cases of a table reuse one file name, so each book has to be written before it is
 * opened and checked.
 */
#include "backend/documents/epub_book.hpp"

#include <gtest/gtest.h>

#include "backend/documents/test_archives.hpp"
#include "backend/files/test_support.hpp"

namespace documents {
namespace {

using files::testing::ScratchDir;
using testing::build_epub;
using testing::build_zip;
using testing::EpubLayout;
using testing::write_file;

// Wraps `inner` in `depth` elements: nested(2, "x") gives <s><s>x</s></s>. Each level costs 7
// bytes, so 58,000 levels make about 400 KB of markup before compression.
std::string nested(std::size_t depth, const std::string& inner) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += "<s>";
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += "</s>";
  return out;
}

// Nesting is the book's to choose: a few kilobytes of markup may nest tens of thousands of
// elements deep, and reading them must not take the stack with it.
TEST(EpubBook, DeeplyNestedMetadataIsRead) {
  struct Case {
    std::string what;
    std::vector<std::string> metadata;
    // An empty creator stands for a book that names none; the check below reads an absent one as
    // empty.
    std::string title, creator;
  };
  // In "abcdef" the e and f follow closed child elements, so text after a child must be kept, and
  // the d comes from a CDATA section. In the last case the 1 lies 30,000 levels down, and the 2
  // and 3 show that the walk comes back up to the title.
  const Case cases[] = {
      {"text at the bottom of 58,000 levels",
       {"<dc:title>" + nested(58000, "Deep") + "</dc:title>", "<dc:creator>A</dc:creator>"},
       "Deep",
       "A"},
      {"text on every level, in document order",
       {"<dc:title>a<s>b<s>c<![CDATA[d]]></s>e</s>f</dc:title>",
        "<dc:creator>" + nested(20000, "") + "B</dc:creator>"},
       "abcdef",
       "B"},
      {"a deep property meta",
       {"<meta property=\"dcterms:modified\">" + nested(58000, "x") + "</meta>",
        "<dc:title>T</dc:title>"},
       "T",
       ""},
      {"siblings after a deep branch",
       {"<dc:title>" + nested(30000, "1") + "<s>2</s>3</dc:title>"},
       "123",
       ""},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EpubLayout layout;
    layout.metadata = c.metadata;
    write_file(dir / "deep.epub", build_epub(layout));
    auto book = EpubBook::open((dir / "deep.epub").string());
    ASSERT_TRUE(book.has_value()) << book.error();
    // An absent title equals no string, not even an empty one, so this also checks that a title
    // was found.
    EXPECT_EQ(book->title(), c.title);
    EXPECT_EQ(book->creator().value_or(""), c.creator);
  }

  // The same in the container document, whose walk looks for the rootfile.
  const std::string container =
      "<container><rootfiles>" + nested(58000, "") +
      "<rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";
  EpubLayout titled;
  titled.metadata = {"<dc:title>C</dc:title>"};
  // Packed with build_zip because build_epub writes a fixed container of its own. The rootfile
  // follows the deep branch as its sibling, so it is found only once the walk is back in
  // <rootfiles>.
  write_file(dir / "deep-container.epub",
             build_zip({{"META-INF/container.xml", container},
                        {"OEBPS/content.opf", testing::package_document(titled)}}));
  auto book = EpubBook::open((dir / "deep-container.epub").string());
  ASSERT_TRUE(book.has_value()) << book.error();
  EXPECT_EQ(book->title(), "C");
}

// The package is the first rootfile of the package media type; when none states it, the first
// rootfile that names an entry, one that states no media type before one that states another.
TEST(EpubBook, RootfileIsThePackage) {
  // A null type leaves the attribute out, which the choice of rootfile treats differently from a
  // media type that is present but wrong.
  const auto rootfile = [](const std::string& path, const char* type) {
    return "<rootfile full-path=\"" + path + "\"" +
           (type ? std::string(" media-type=\"") + type + "\"" : std::string()) + "/>";
  };
  const char* opf = "application/oebps-package+xml";
  const char* misspelt = "application/oepbs-package+xml";
  const char* pdf = "application/pdf";
  struct Case {
    std::string what;
    std::string rootfiles;
    std::string answer;  // the title, or the error
  };
  // The exact media type wins over position, as in the third case. The fourth passes over
  // OPS/missing.opf, which the archive does not hold. In the fifth, book.pdf does exist, yet the
  // later rootfile wins because it states no type while the PDF states another.
  const Case cases[] = {
      {"the only rootfile, its media type misspelt", rootfile("OPS/package.opf", misspelt),
       "Misspelt"},
      {"a PDF rendition first", rootfile("book.pdf", pdf) + rootfile("OEBPS/content.opf", opf),
       "Package"},
      {"the package media type after a misspelt rootfile that names an entry",
       rootfile("OPS/package.opf", misspelt) + rootfile("OEBPS/content.opf", opf), "Package"},
      {"misspelt, naming no entry, then misspelt",
       rootfile("OPS/missing.opf", misspelt) + rootfile("OPS/package.opf", misspelt), "Misspelt"},
      {"a PDF rendition, then a rootfile of no media type",
       rootfile("book.pdf", pdf) + rootfile("OEBPS/content.opf", nullptr), "Package"},
      {"no rootfile names an entry",
       rootfile("OPS/missing.opf", misspelt) + rootfile("gone.opf", nullptr), "Invalid EPub"},
  };
  // The two packages differ only in their titles, so the title tells which one was opened.
  EpubLayout misspelt_book;
  misspelt_book.metadata = {"<dc:title>Misspelt</dc:title>"};
  EpubLayout package_book;
  package_book.metadata = {"<dc:title>Package</dc:title>"};
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "book.epub",
               build_zip({{"mimetype", "application/epub+zip"},
                          {"META-INF/container.xml",
                           "<?xml version=\"1.0\"?><container version=\"1.0\" "
                           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                           "<rootfiles>" +
                               c.rootfiles + "</rootfiles></container>"},
                          {"book.pdf", "%PDF-1.4\n%%EOF\n"},
                          {"OPS/package.opf", testing::package_document(misspelt_book)},
                          {"OEBPS/content.opf", testing::package_document(package_book)}}));
    auto book = EpubBook::open((dir / "book.epub").string());
    if (c.answer == "Invalid EPub") {
      // If a book opens after all, its title is printed to show which package was taken.
      ASSERT_FALSE(book.has_value()) << book->title().value_or("no title");
      EXPECT_EQ(book.error(), c.answer);
      continue;
    }
    ASSERT_TRUE(book.has_value()) << book.error();
    EXPECT_EQ(book->title(), c.answer);
  }
}

}  // namespace
}  // namespace documents
