/*
 * Runs the commands that open local books, comics and text against real files written into a
 * scratch directory, and compares the answers with literal strings. Archives are assembled in
 * memory by build_zip or build_epub, saved with write_file, then opened by path, so the checks
 * cover the whole way from disk to result. Failures are compared by their message text, which
 * makes the wording part of what is tested. The two index-based readers, for EPUB chapters and
 * archive pages, are tried at valid positions, just past the end and at very large values.
 * pick_file gets a callback in place of a dialog.
 */
#include "backend/commands/local_documents.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include "common/json_write.hpp"

#include <filesystem>

#include "backend/documents/test_archives.hpp"
#include "backend/documents/zip_archive.hpp"
#include "backend/files/test_support.hpp"
#include "common/base64.hpp"

namespace commands {
namespace {

using documents::testing::build_epub;
using documents::testing::build_zip;
using documents::testing::EpubLayout;
using documents::testing::write_file;
using documents::testing::xhtml;
using documents::testing::ZipItem;
using files::testing::ScratchDir;

// Goes through the JSON writer so that one comparison covers field names, their order and which
// fields are null.
std::string dump(const BookMetadata& meta) {
  return common::json::write(meta).dump();
}

// A small book: a cover page first, two chapters, a cover image named by the EPUB 2 meta.
EpubLayout sample_book() {
  EpubLayout layout;
  // The title mixes an XML entity with Cyrillic bytes, so a correct reading gives a plain
  // ampersand and untouched UTF-8. Two creators are listed to show that the first becomes the
  // author.
  layout.metadata = {"<dc:title>Море &amp; \xD0\xB2\xD0\xB5\xD1\x82\xD0\xB5\xD1\x80</dc:title>",
                     "<dc:creator>First Author</dc:creator>",
                     "<dc:creator>Second Author</dc:creator>",
                     "<meta name=\"cover\" content=\"cover-img\"/>"};
  // The href of ch1 is percent-encoded, while its archive entry below is named with a plain space.
  // The chapter is found only if %20 is decoded before the lookup.
  layout.manifest = {{"cover-page", "cover.xhtml", "application/xhtml+xml", ""},
                     {"ch1", "text/ch%201.xhtml", "application/xhtml+xml", ""},
                     {"ch2", "text/ch2.xhtml", "application/xhtml+xml", ""},
                     {"cover-img", "images/cover.png", "image/png", ""}};
  // Spine order sets the chapter indexes: cover-page is 0, ch1 is 1, ch2 is 2. The cover image is
  // in the manifest but not here, so the page count is 3, not 4.
  layout.spine = {"cover-page", "ch1", "ch2"};
  // The chapters use different compression methods, so reading them all exercises more than one
  // decoder. The image bytes contain a NUL after the eighth byte; without the explicit length of
  // 11 the string would end there.
  layout.files = {{"cover.xhtml", xhtml("<img src=\"images/cover.png\"/>")},
                  {"text/ch 1.xhtml", xhtml("<p>One</p>"), documents::testing::kDeflate},
                  {"text/ch2.xhtml", xhtml("<p>Two</p>"), documents::testing::kZstd},
                  {"images/cover.png", std::string("\x89PNG\r\n\x1a\n\0\x01\xff", 11)}};
  return layout;
}

// Formats that need no look inside the file are decided by name alone. The extension is what
// follows the last dot, compared without regard to case, and the title is what precedes it with
// its case kept.
TEST(OpenFile, ExtensionTable) {
  struct Case {
    const char* name;
    const char* format;  // nullptr: "Unsupported file format"
    const char* title;
  };
  // "my.book.txt" splits at the last dot into "my.book" and "txt", and "..txt" into "." and "txt".
  // ".epub" has nothing before its dot and counts as having no extension, while "name." has an
  // empty one. "book.epub.bak" shows that an earlier known extension does not help.
  const Case cases[] = {
      {"notes.TXT", "txt", "notes"},        {"my.book.txt", "txt", "my.book"},
      {"page.htm", "html", "page"},         {"Page.HTML", "html", "Page"},
      {"scan.Pdf", "pdf", "scan"},          {"..txt", "txt", "."},
      {"archive.tar.gz", nullptr, nullptr}, {"noextension", nullptr, nullptr},
      {".epub", nullptr, nullptr},          {"name.", nullptr, nullptr},
      {"book.epub.bak", nullptr, nullptr},  {"odd.t\xFFt", nullptr, nullptr},
      {"a.t\xC4\xB0t", nullptr, nullptr},  // İ lower-cases to i plus a combining dot
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    // Adds the file name to a failure message, since the assertions below are shared by all rows.
    SCOPED_TRACE(c.name);
    // None of these files exists: these branches never look at the disk.
    const auto meta = open_file((dir / c.name).string());
    // This branch must come before the comparisons below: comparing a std::string with a null char
    // pointer is undefined.
    if (c.format == nullptr) {
      ASSERT_FALSE(meta.has_value());
      EXPECT_EQ(meta.error(), "Unsupported file format");
      continue;
    }
    ASSERT_TRUE(meta.has_value()) << meta.error();
    EXPECT_EQ(meta->format, c.format);
    EXPECT_EQ(meta->title, c.title);
    // Without metadata to read, the author is "Unknown" and the whole file counts as one page.
    EXPECT_EQ(meta->author, "Unknown");
    EXPECT_EQ(meta->page_count, 1u);
    EXPECT_FALSE(meta->id.has_value());
    EXPECT_FALSE(meta->cover_image.has_value());
  }
}

TEST(OpenFile, RecordJsonShape) {
  // A Linux file name may hold bytes that are not UTF-8, but JSON text may not. The stray 0xFF
  // therefore comes out as U+FFFD, the bytes EF BF BD, in the title.
  const auto meta = open_file("/nowhere/Stor\xFF.txt");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(dump(*meta),
            "{\"id\":null,\"title\":\"Stor\xEF\xBF\xBD\",\"author\":\"Unknown\","
            "\"cover_image\":null,\"page_count\":1,\"format\":\"txt\"}");
  EXPECT_EQ(common::json::write(Chapter{"T", "<p/>"}).dump(),
            "{\"title\":\"T\",\"content\":\"<p/>\"}");
}

// The page count is the number of archive entries of any kind, not the number of images. Both
// archives hold the same ten pages and one XML file; they differ in the explicit folder entry.
TEST(OpenFile, PageArchives) {
  ScratchDir dir;
  std::vector<ZipItem> with_folder = {{"pages/", ""}};
  std::vector<ZipItem> without_folder;
  // Sizes run from 101 to 110 bytes, so no two pages have the same content.
  for (int i = 1; i <= 10; ++i) {
    ZipItem page{"pages/" + std::to_string(i) + ".jpg", std::string(100 + i, 'j')};
    with_folder.push_back(page);
    without_folder.push_back(page);
  }
  with_folder.push_back({"ComicInfo.xml", "<ComicInfo/>"});
  without_folder.push_back({"ComicInfo.xml", "<ComicInfo/>"});
  // The upper-case extension and the .zip extension both lead to the format "cbz".
  write_file(dir / "Folder.CBZ", build_zip(with_folder));
  write_file(dir / "flat.zip", build_zip(without_folder));
  write_file(dir / "text.cbz", "plain text pretending to be a comic\n");

  auto folder = open_file((dir / "Folder.CBZ").string());
  ASSERT_TRUE(folder.has_value()) << folder.error();
  // One folder entry, ten pages and ComicInfo.xml make 12. The flat archive lacks the folder entry
  // and gives 11.
  EXPECT_EQ(dump(*folder),
            "{\"id\":null,\"title\":\"Folder\",\"author\":\"Unknown\",\"cover_image\":null,"
            "\"page_count\":12,\"format\":\"cbz\"}");
  auto flat = open_file((dir / "flat.zip").string());
  ASSERT_TRUE(flat.has_value()) << flat.error();
  EXPECT_EQ(flat->page_count, 11u);
  EXPECT_EQ(flat->format, "cbz");

  // A zip without entries is still a valid archive: it opens with zero pages instead of failing.
  write_file(dir / "empty.cbz", build_zip({}));
  auto empty = open_file((dir / "empty.cbz").string());
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->page_count, 0u);

  auto text = open_file((dir / "text.cbz").string());
  ASSERT_FALSE(text.has_value());
  // Just the prefix is fixed here; the reason that follows it may vary.
  EXPECT_TRUE(text.error().starts_with("invalid Zip archive: ")) << text.error();
  auto missing = open_file((dir / "missing.cbz").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(OpenFile, EpubMetadata) {
  ScratchDir dir;
  write_file(dir / "Story.EPUB", build_epub(sample_book()));
  auto meta = open_file((dir / "Story.EPUB").string());
  ASSERT_TRUE(meta.has_value()) << meta.error();
  // The cover is embedded as base64 of the raw image bytes, and page_count is the spine length.
  // The upper-case .EPUB extension is reported as "epub".
  EXPECT_EQ(dump(*meta),
            "{\"id\":null,\"title\":\"Море & \xD0\xB2\xD0\xB5\xD1\x82\xD0\xB5\xD1\x80\","
            "\"author\":\"First Author\",\"cover_image\":\"" +
                common::base64_encode(std::string("\x89PNG\r\n\x1a\n\0\x01\xff", 11)) +
                "\",\"page_count\":3,\"format\":\"epub\"}");

  // No title, no creator, no cover, an empty spine.
  EpubLayout bare;
  bare.metadata = {"<dc:language>en</dc:language>"};
  write_file(dir / "bare.epub", build_epub(bare));
  meta = open_file((dir / "bare.epub").string());
  ASSERT_TRUE(meta.has_value()) << meta.error();
  // The EPUB fallbacks differ from those of other formats: "Unknown Author" here, plain "Unknown"
  // for text and comics, and the file name is not used as a title.
  EXPECT_EQ(meta->title, "Unknown Title");
  EXPECT_EQ(meta->author, "Unknown Author");
  EXPECT_FALSE(meta->cover_image.has_value());
  EXPECT_EQ(meta->page_count, 0u);

  // An empty first title is kept; an EPUB 3 cover-image item is found; a cover that the
  // archive lacks is simply absent.
  EpubLayout epub3;
  // The first title element decides even when it is empty, so neither "Second" nor "Unknown Title"
  // may appear.
  epub3.metadata = {"<dc:title></dc:title>", "<dc:title>Second</dc:title>"};
  // Here the cover is marked by the manifest item's own property, with no cover meta in the
  // metadata, unlike sample_book.
  epub3.manifest = {{"img", "c.jpg", "image/jpeg", "cover-image"}};
  epub3.files = {{"c.jpg", "JPEGDATA"}};
  write_file(dir / "epub3.epub", build_epub(epub3));
  meta = open_file((dir / "epub3.epub").string());
  ASSERT_TRUE(meta.has_value()) << meta.error();
  EXPECT_EQ(meta->title, "");
  EXPECT_EQ(meta->cover_image, common::base64_encode(std::string("JPEGDATA")));
  // Clearing the files leaves the manifest item in place, so the cover is declared but cannot be
  // read. The book must still open.
  epub3.files.clear();
  write_file(dir / "nocover.epub", build_epub(epub3));
  meta = open_file((dir / "nocover.epub").string());
  ASSERT_TRUE(meta.has_value()) << meta.error();
  EXPECT_FALSE(meta->cover_image.has_value());
}

// The broken books fail at successive stages: reading the file, opening the zip, finding and
// parsing the container, then finding, parsing and recognising the package document. The message
// tells which stage gave up.
TEST(OpenFile, EpubErrors) {
  ScratchDir dir;
  write_file(dir / "text.epub", "not a zip at all");
  write_file(dir / "nocontainer.epub", build_zip({{"mimetype", "application/epub+zip"}}));
  write_file(dir / "badxml.epub",
             build_zip({{"META-INF/container.xml", "<container><rootfiles>"}}));
  write_file(dir / "noopf.epub",
             build_zip({{"META-INF/container.xml", documents::testing::kContainerXml}}));
  write_file(dir / "badopf.epub",
             build_zip({{"META-INF/container.xml", documents::testing::kContainerXml},
                        {"OEBPS/content.opf", "<package><metadata></package>"}}));
  write_file(dir / "notpackage.epub",
             build_zip({{"META-INF/container.xml", documents::testing::kContainerXml},
                        {"OEBPS/content.opf", "<html/>"}}));
  // The last field asks build_zip for an entry with a wrong checksum. The container itself is well
  // formed, so the failure comes from reading the entry and not from the XML parser.
  write_file(dir / "badcrc.epub",
             build_zip({{"META-INF/container.xml", documents::testing::kContainerXml,
                         documents::testing::kStored, true}}));

  // The second column is a prefix, because some messages go on with detail from the zip or XML
  // reader. A missing container, a missing package document and a wrong root element share
  // "Invalid EPub".
  const std::pair<const char*, const char*> cases[] = {
      {"missing.epub", "I/O Error: No such file or directory (os error 2)"},
      {"text.epub", "Archive Error: invalid Zip archive: "},
      {"nocontainer.epub", "Invalid EPub"},
      {"badxml.epub", "XML Error: "},
      {"noopf.epub", "Invalid EPub"},
      {"badopf.epub", "XML Error: "},
      {"notpackage.epub", "Invalid EPub"},
      {"badcrc.epub", "Archive Error: Invalid checksum"},
  };
  for (const auto& [name, prefix] : cases) {
    SCOPED_TRACE(name);
    auto meta = open_file((dir / name).string());
    ASSERT_FALSE(meta.has_value());
    EXPECT_TRUE(meta.error().starts_with(prefix)) << meta.error();
    // Both commands must fail with the same full text, so a change to the wording in one has to
    // reach the other. Index 0 is used because the book fails before any chapter is looked up.
    auto chapter = read_epub_chapter((dir / name).string(), 0);
    ASSERT_FALSE(chapter.has_value());
    EXPECT_EQ(chapter.error(), meta.error());
  }
}

TEST(OpenFile, XmlNeverLoadsExternalEntities) {
  ScratchDir dir;
  write_file(dir / "secret.txt", "TOP-SECRET");
  EpubLayout layout;
  // Three kinds of entity are declared: one naming a local file, one naming a network address, and
  // b, which expands a eight times into 80 letters. The file really exists, so its text would show
  // up if the parser loaded it.
  layout.package_prefix = "<!DOCTYPE package [<!ENTITY leak SYSTEM \"file://" +
                          (dir / "secret.txt").string() +
                          "\"><!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">"
                          "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n";
  layout.metadata = {"<dc:title>&leak;&net;&b;</dc:title>"};
  write_file(dir / "xxe.epub", build_epub(layout));
  auto meta = open_file((dir / "xxe.epub").string());
  // The book still opens. What the title becomes is left open; the checks below just require that
  // neither the file's text nor the expanded letters are in it.
  ASSERT_TRUE(meta.has_value()) << meta.error();
  EXPECT_EQ(meta->title.find("TOP-SECRET"), std::string::npos);
  EXPECT_EQ(meta->title.find("aaaa"), std::string::npos);
}

TEST(ReadEpubChapter, SpinePositions) {
  ScratchDir dir;
  EpubLayout layout = sample_book();
  // Three more spine positions are added, each unreadable for its own reason. Index 3 has a
  // manifest item but no archive entry, index 4 has a file whose 0xE9 byte is not valid UTF-8, and
  // index 5 names an id the manifest lacks.
  layout.manifest.push_back({"gone", "text/gone.xhtml", "application/xhtml+xml", ""});
  layout.manifest.push_back({"latin1", "text/latin1.xhtml", "application/xhtml+xml", ""});
  layout.spine.push_back("gone");
  layout.spine.push_back("latin1");
  layout.spine.push_back("no-such-id");
  layout.files.push_back({"text/latin1.xhtml", "<p>caf\xE9</p>"});
  const std::string path = (dir / "book.epub").string();
  write_file(path, build_epub(layout));

  const std::string title = "Море & \xD0\xB2\xD0\xB5\xD1\x82\xD0\xB5\xD1\x80";
  // Content is expected unchanged, markup included, whichever compression the entry uses. The
  // title is the book's title for each chapter, not a heading from the chapter.
  const std::pair<std::uint64_t, std::string> chapters[] = {
      {0, xhtml("<img src=\"images/cover.png\"/>")},
      {1, xhtml("<p>One</p>")},
      {2, xhtml("<p>Two</p>")},
  };
  for (const auto& [index, content] : chapters) {
    auto chapter = read_epub_chapter(path, index);
    ASSERT_TRUE(chapter.has_value()) << chapter.error();
    EXPECT_EQ(chapter->title, title);
    EXPECT_EQ(chapter->content, content);
  }
  // These positions exist in the spine, so the answer is about content and not about the index.
  // The readable chapters of the same book are unaffected.
  for (std::uint64_t index : {3, 4, 5}) {
    auto chapter = read_epub_chapter(path, index);
    ASSERT_FALSE(chapter.has_value());
    EXPECT_EQ(chapter.error(), "Failed to get content");
  }
  // Six is the first index past the end. 2^32 would turn into 0 if the index were narrowed to 32
  // bits, and would then wrongly return the cover page.
  for (std::uint64_t index : {std::uint64_t{6}, std::uint64_t{1} << 32, UINT64_MAX}) {
    auto chapter = read_epub_chapter(path, index);
    ASSERT_FALSE(chapter.has_value());
    EXPECT_EQ(chapter.error(), "Invalid chapter index");
  }

  EpubLayout untitled;
  untitled.manifest = {{"c", "c.xhtml", "application/xhtml+xml", ""}};
  untitled.spine = {"c"};
  // The leading byte order mark is part of the chapter and must come back with it. The book has no
  // title, so the chapter carries the same fallback that open_file uses.
  untitled.files = {{"c.xhtml", "\xEF\xBB\xBF<p>bom</p>"}};
  write_file(dir / "untitled.epub", build_epub(untitled));
  auto chapter = read_epub_chapter((dir / "untitled.epub").string(), 0);
  ASSERT_TRUE(chapter.has_value()) << chapter.error();
  EXPECT_EQ(chapter->title, "Unknown Title");
  EXPECT_EQ(chapter->content, "\xEF\xBB\xBF<p>bom</p>");
  EXPECT_EQ(read_epub_chapter((dir / "untitled.epub").string(), 1).error(),
            "Invalid chapter index");
}

TEST(ReadTextFile, BytesAsTheyAre) {
  ScratchDir dir;
  // The byte order mark and the CRLF line end must both survive, so reading may not normalise the
  // text.
  const std::string bom = "\xEF\xBB\xBFПривет\r\nworld\n";
  write_file(dir / "bom.txt", bom);
  write_file(dir / "empty.txt", "");
  // These bytes are text in a single-byte Cyrillic encoding but not valid UTF-8. The file is
  // refused rather than converted or patched with replacement characters.
  write_file(dir / "cp1251.txt", "\xCF\xF0\xE8\xE2\xE5\xF2");
  write_file(dir / "page.cbz", "<html><body><p>markup</p></body></html>");

  EXPECT_EQ(read_text_file((dir / "bom.txt").string()), bom);
  EXPECT_EQ(read_text_file((dir / "empty.txt").string()), "");
  // The extension plays no part in read_text_file: HTML in a file named .cbz is returned as text.
  EXPECT_EQ(read_text_file((dir / "page.cbz").string()), "<html><body><p>markup</p></body></html>");
  EXPECT_EQ(read_text_file((dir / "cp1251.txt").string()).error(),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(read_text_file((dir / "missing.txt").string()).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_text_file(dir.path().string()).error(), "Is a directory (os error 21)");
}

// Every command that opens a file refuses what is not a regular file, at once: a FIFO would
// otherwise hold the main thread in open() until a writer came, /dev/zero would be read for
// ever. Named with the extensions open_file looks at.
TEST(LocalDocuments, PathsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  ScratchDir dir;
  // The FIFO has no writer, so a plain blocking open for reading would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  // Links give one FIFO, one device and one folder the extensions that select each reading path.
  // The kind of the link's target has to be checked, not that of the link.
  for (const char* ext : {".txt", ".cbz", ".epub"}) {
    std::filesystem::create_symlink(dir / "fifo", dir / (std::string("fifo") + ext));
    std::filesystem::create_symlink("/dev/zero", dir / (std::string("zero") + ext));
    std::filesystem::create_symlink(dir / "folder", dir / (std::string("folder") + ext));
  }
  // A directory keeps the system's own message, while the FIFO and the device share a general one.
  const std::string not_regular = "not a regular file";
  const std::string folder = "Is a directory (os error 21)";
  struct Case {
    std::string name, refused;
  };
  const Case cases[] = {{"fifo", not_regular}, {"zero", not_regular}, {"folder", folder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = (dir / c.name).string();
    EXPECT_EQ(read_text_file(base + ".txt").error(), c.refused);
    EXPECT_EQ(open_file(base + ".cbz").error(), c.refused);
    EXPECT_EQ(get_archive_page(base + ".cbz", 0).error(), c.refused);
    // The EPUB commands put "I/O Error: " before the same reason; the text and comic commands
    // return it bare.
    EXPECT_EQ(open_file(base + ".epub").error(), "I/O Error: " + c.refused);
    EXPECT_EQ(read_epub_chapter(base + ".epub", 0).error(), "I/O Error: " + c.refused);
  }
  // The same refusal is expected when the path names the device or FIFO directly, without a link
  // or an extension.
  EXPECT_EQ(read_text_file("/dev/zero").error(), not_regular);
  EXPECT_EQ(read_text_file((dir / "fifo").string()).error(), not_regular);
}

TEST(ReadTextFile, TextIsCappedLikeAnArchiveEntry) {
  ScratchDir dir;
  // Sparse: the size is there without the bytes.
  for (const auto& [name, size] : {std::pair{"huge.txt", documents::kMaxEntryBytes + 1},
                                   std::pair{"enormous.txt", std::uint64_t{8} << 30}}) {
    SCOPED_TRACE(name);
    write_file(dir / name, "");
    std::filesystem::resize_file(dir / name, size);
    EXPECT_EQ(read_text_file((dir / name).string()).error(), "file is larger than 256 MiB");
  }
}

TEST(GetArchivePage, ByteWiseOrderOfAllEntries) {
  ScratchDir dir;
  // Stored in a different order from the expected one, so the result depends on sorting. By byte
  // value, A (0x41) comes before a (0x61), and a before b (0x62).
  write_file(dir / "case.cbz", build_zip({{"b.png", "B"}, {"a.png", "a"}, {"A.png", "A"}}));
  // Sorting is not numeric: page10.jpg comes before page2.jpg because 1 is less than 2. page1.jpg
  // comes before page10.jpg because a dot (0x2E) is less than 0 (0x30).
  write_file(dir / "numbers.cbz", build_zip({{"page1.jpg", "1"},
                                             {"page2.jpg", "2"},
                                             {"page10.jpg", "10"},
                                             {"ch/", ""},
                                             {"page1.jpg", "dup"},
                                             {"\xD0\xB0.jpg", "cyr"}}));
  write_file(dir / "empty.cbz", build_zip({}));

  const std::string b64_B = common::base64_encode(std::string("B"));
  const std::pair<std::uint64_t, std::string> case_order[] = {{0, "A"}, {1, "a"}, {2, "B"}};
  for (const auto& [index, data] : case_order) {
    EXPECT_EQ(get_archive_page((dir / "case.cbz").string(), index), common::base64_encode(data));
  }
  // ch/ sorts first; equal names keep their order; non-ASCII bytes sort last.
  const std::pair<std::uint64_t, std::string> number_order[] = {{0, ""},   {1, "1"}, {2, "dup"},
                                                                {3, "10"}, {4, "2"}, {5, "cyr"}};
  // Index 0 is the folder entry, which answers with an empty string and not an error. Positions
  // therefore agree with the page_count of open_file, which counts folders too.
  for (const auto& [index, data] : number_order) {
    EXPECT_EQ(get_archive_page((dir / "numbers.cbz").string(), index), common::base64_encode(data));
  }
  // The archive has six entries, so 6 is the first position past the end. An empty archive has no
  // valid position, not even 0.
  EXPECT_EQ(get_archive_page((dir / "numbers.cbz").string(), 6).error(), "Page not found");
  EXPECT_EQ(get_archive_page((dir / "numbers.cbz").string(), UINT64_MAX).error(), "Page not found");
  EXPECT_EQ(get_archive_page((dir / "empty.cbz").string(), 0).error(), "Page not found");
  EXPECT_EQ(get_archive_page((dir / "missing.cbz").string(), 0).error(),
            "No such file or directory (os error 2)");
  // The path goes on below a regular file, which the system reports differently from a missing
  // file.
  auto text = get_archive_page((dir / "case.cbz").string() + "/x", 0);
  EXPECT_EQ(text.error(), "Not a directory (os error 20)");
}

TEST(GetArchivePage, DamagedEntries) {
  ScratchDir dir;
  // A wrong checksum affects just its own entry: the first page is still returned, and the second
  // fails when it is read.
  write_file(dir / "crc.cbz",
             build_zip({{"1.png", "good"},
                        {"2.png", std::string(5000, 'x'), documents::testing::kDeflate, true}}));
  EXPECT_EQ(get_archive_page((dir / "crc.cbz").string(), 0),
            common::base64_encode(std::string("good")));
  EXPECT_EQ(get_archive_page((dir / "crc.cbz").string(), 1).error(), "Invalid checksum");

  write_file(dir / "text.txt", std::string(20000, 't'));
  write_file(dir / "a.png", "image");
  // The archive needs a compression method that the external tool provides. Without the tool the
  // test is skipped here, after the checksum checks above have already run.
  if (!documents::testing::seven_zip(dir.path(), "d64.cbz", "Deflate64", {"text.txt"})) {
    GTEST_SKIP() << "7z is not installed";
  }
  // An entry that cannot be decoded is reported before the index is looked at.
  ASSERT_TRUE(documents::testing::seven_zip(dir.path(), "d64.cbz", "Copy", {"a.png"}));
  // The same error is expected at each index, even for the plainly stored image and for index 2,
  // which lies past the two files added.
  for (std::uint64_t index : {0, 1, 2}) {
    auto page = get_archive_page((dir / "d64.cbz").string(), index);
    ASSERT_FALSE(page.has_value());
    EXPECT_TRUE(page.error().starts_with("unsupported Zip archive: ")) << page.error();
  }
}

TEST(PickFile, FiltersAndAnswers) {
  std::vector<files::FileFilter> seen;
  // The callback stands in for the file dialog. It copies the filters it is given, so they can be
  // examined after pick_file returns.
  auto answer = pick_file([&](const std::vector<files::FileFilter>& filters) {
    seen = filters;
    return std::optional<std::string>("/home/u/Books/\xD0\xBA\xFF.epub");
  });
  // The chosen path comes back as valid UTF-8: Cyrillic letters stay, and the stray 0xFF becomes
  // U+FFFD.
  EXPECT_EQ(answer, "/home/u/Books/\xD0\xBA\xEF\xBF\xBD.epub");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "Novels");
  EXPECT_EQ(seen[0].extensions, (std::vector<std::string>{"txt", "epub", "html", "htm"}));
  EXPECT_EQ(seen[1].name, "Manga");
  EXPECT_EQ(seen[1].extensions, (std::vector<std::string>{"cbz", "zip", "pdf"}));
  EXPECT_EQ(seen[2].name, "All Supported");
  // The last filter is the first two joined in order. The vectors are compared element by element,
  // so reordering extensions fails the test as well.
  EXPECT_EQ(seen[2].extensions,
            (std::vector<std::string>{"txt", "epub", "html", "htm", "cbz", "zip", "pdf"}));
  // A dialog closed without a choice is an ordinary empty answer.
  EXPECT_EQ(pick_file([](const auto&) { return std::optional<std::string>(); }), std::nullopt);
}

}  // namespace
}  // namespace commands
