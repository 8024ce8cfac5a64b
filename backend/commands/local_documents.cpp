/*
 * Describes local documents and reads their contents: metadata on opening, then a whole text, one
 * EPUB chapter or one archive page per call. open_file chooses how to open a path from the
 * extension's row in a shared table, which also supplies the dialog's filters, so both accept the
 * same extensions. No document stays open between calls: each read opens the path again, so a
 * chapter or page index is good only while the file is unchanged. Failures while opening or
 * reading are returned as text for the caller to show.
 */
#include "backend/commands/local_documents.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <numeric>

#include "backend/documents/epub_book.hpp"
#include "backend/documents/file.hpp"
#include "backend/documents/file_name.hpp"
#include "backend/documents/zip_archive.hpp"
#include "common/base64.hpp"
#include "common/document_kinds.hpp"
#include "common/records.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace commands {
namespace {

// For documents whose contents are not searched for an author; an EPUB without a creator gets
// "Unknown Author" instead.
constexpr const char* kUnknownAuthor = "Unknown";

// The book's title, shared by open_file and read_epub_chapter.
std::string book_title(const documents::EpubBook& book) {
  const auto& title = book.title();
  return title ? common::to_utf8_lossy(*title) : std::string("Unknown Title");
}

// Builds the metadata from the file name alone. The values are positional and must follow the
// field order of BookMetadata; the page count of 1 stands unless the caller replaces it, as
// open_page_archive does.
BookMetadata named_document(const documents::FileNameParts& name, std::string format) {
  return BookMetadata{
      std::nullopt,     common::to_utf8_lossy(name.stem), kUnknownAuthor, std::nullopt, 1,
      std::move(format)};
}

common::Expected<BookMetadata> open_page_archive(const std::string& path,
                                                 const documents::FileNameParts& name,
                                                 std::string format) {
  auto file = documents::File::open_read(path);
  if (!file) return common::unexpected(documents::os_error_text(file.error()));
  auto archive = documents::ZipArchive::open(std::move(*file));
  if (!archive) return common::unexpected(archive.error().text);
  BookMetadata meta = named_document(name, std::move(format));
  // Counts the same unfiltered list that get_archive_page indexes, so a count of 12 means that
  // pages 0 to 11 can be asked for.
  meta.page_count = archive->entries().size();
  return meta;
}

common::Expected<BookMetadata> open_epub(const std::string& path, std::string format) {
  auto book = documents::EpubBook::open(path);
  if (!book) return common::unexpected(book.error());
  BookMetadata meta;
  meta.title = book_title(*book);
  const auto& creator = book->creator();
  meta.author = creator ? common::to_utf8_lossy(*creator) : std::string("Unknown Author");
  // A book without a cover still opens, with cover_image left as it was.
  if (auto cover = book->cover()) meta.cover_image = common::base64_encode(*cover);
  // The count is of spine items, not printed pages; it is the bound that read_epub_chapter checks
  // its index against.
  meta.page_count = book->spine_size();
  meta.format = std::move(format);
  return meta;
}

}  // namespace

const std::vector<files::FileFilter>& document_filters() {
  // Built on the first call and then shared, so the returned reference stays valid for later
  // callers.
  static const std::vector<files::FileFilter> filters = [] {
    std::vector<files::FileFilter> out;
    for (std::size_t i = 0; i < std::size(common::kDocumentFilterNames); ++i) {
      files::FileFilter& filter = out.emplace_back();
      filter.name = common::kDocumentFilterNames[i];
      for (const auto& kind : common::kDocumentKinds) {
        // The numeric value of a kind's filter is its position in kDocumentFilterNames, so the
        // enumeration and the name array must keep the same order.
        if (static_cast<std::size_t>(kind.filter) == i)
          filter.extensions.emplace_back(kind.extension);
      }
    }
    // Added after the named filters, so it is shown last; it takes the extension of every kind,
    // whichever filter the kind belongs to.
    files::FileFilter& all = out.emplace_back();
    all.name = common::kAllDocumentsFilterName;
    for (const auto& kind : common::kDocumentKinds) all.extensions.emplace_back(kind.extension);
    return out;
  }();
  return filters;
}

std::optional<std::string> pick_file(const FileDialog& dialog) {
  auto chosen = dialog(document_filters());
  if (!chosen) return std::nullopt;
  return common::to_utf8_lossy(*chosen);
}

common::Expected<BookMetadata> open_file(const std::string& path) {
  const documents::FileNameParts name = documents::split_file_name(path);
  // ASCII lower case only: full Unicode lower-casing would give the same answer for every
  // extension of the table, no other character lower-cases to one of their ASCII letters (the
  // Kelvin sign's k is not among them).
  const std::string extension = name.extension && common::is_valid_utf8(*name.extension)
                                    ? common::ascii_lower(*name.extension)
                                    : "";
  // A missing or non-UTF-8 extension is looked up as the empty string. Case does not matter:
  // "A.EPUB" and "a.epub" reach the same row.
  const common::DocumentKind* kind = common::document_kind(extension);
  if (kind == nullptr) return common::unexpected(std::string("Unsupported file format"));
  std::string format(kind->format);
  switch (kind->opening) {
    case common::DocumentOpening::page_archive:
      return open_page_archive(path, name, std::move(format));
    case common::DocumentOpening::epub_book:
      return open_epub(path, std::move(format));
    case common::DocumentOpening::by_name:
      // Nothing is opened for these kinds, so a missing or unreadable file shows only when its
      // contents are read.
      break;
  }
  return named_document(name, std::move(format));
}

common::Expected<std::string> read_text_file(const std::string& path) {
  auto file = documents::File::open_read(path);
  if (!file) return common::unexpected(documents::os_error_text(file.error()));
  // Capped like an archive entry: the whole text is held, and its answer is larger still.
  auto text = file->read_rest(documents::kMaxEntryBytes);
  // Tested ahead of the general branch below, which would word the size limit as a system error.
  if (!text && text.error() == documents::kFileTooLarge) {
    // Shifting by 20 divides by 1,048,576, turning the byte limit into MiB: 268,435,456 bytes read
    // as 256.
    return common::unexpected("file is larger than " +
                              std::to_string(documents::kMaxEntryBytes >> 20) + " MiB");
  }
  if (!text) return common::unexpected(documents::os_error_text(text.error()));
  // Invalid bytes refuse the whole text here, whereas titles and names have theirs replaced.
  if (!common::is_valid_utf8(*text)) {
    return common::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  // What is returned is the string inside the Expected, so without the move it would be copied.
  return std::move(*text);
}

common::Expected<Chapter> read_epub_chapter(const std::string& path, std::uint64_t chapter_index) {
  auto book = documents::EpubBook::open(path);
  if (!book) return common::unexpected(book.error());
  // Compared before the cast to size_t, so a huge index cannot wrap to a valid one where size_t is
  // narrower. With 10 spine items 9 is the last index, and an empty spine refuses each index.
  if (chapter_index >= book->spine_size()) {
    return common::unexpected(std::string("Invalid chapter index"));
  }
  auto content = book->spine_text(static_cast<std::size_t>(chapter_index));
  if (!content) return common::unexpected(std::string("Failed to get content"));
  // The title is the book's, the same for each chapter.
  return Chapter{book_title(*book), std::move(*content)};
}

common::Expected<std::string> get_archive_page(const std::string& path, std::uint64_t page_index) {
  auto file = documents::File::open_read(path);
  if (!file) return common::unexpected(documents::os_error_text(file.error()));
  auto archive = documents::ZipArchive::open(std::move(*file));
  if (!archive) return common::unexpected(archive.error().text);
  const auto& entries = archive->entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // All entries are checked before a page is chosen, so one unreadable entry fails the request
    // for any page of the archive.
    if (auto ok = archive->check_readable(i); !ok) return common::unexpected(ok.error().text);
  }
  // Byte-wise order (std::string compares as unsigned char); stable, so equal names keep
  // their archive order and each entry keeps a position of its own.
  std::vector<std::size_t> order(entries.size());
  // Positions are sorted rather than entries, because the archive reads by original position.
  // Entries "10.jpg", "2.jpg", "1.jpg" give the order 2, 0, 1: '.' sorts before '0', so page 1 is
  // "10.jpg" and page 2 is "2.jpg".
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].name < entries[b].name; });
  // Pages count from 0, and an archive without entries ends here for any index.
  if (page_index >= order.size()) return common::unexpected(std::string("Page not found"));
  auto bytes = archive->read(order[static_cast<std::size_t>(page_index)]);
  if (!bytes) return common::unexpected(bytes.error().text);
  return common::base64_encode(*bytes);
}

}  // namespace commands

// The answer records as the back end reads and writes them.
const common::json::Record<commands::BookMetadata>& commands::BookMetadata::json_record() {
  // BookMetadata is an alias of the shared record type, so this defines that type's own member,
  // and a program may hold only one such definition.
  return common::json::record_of("BookMetadata", common::records::book_metadata_fields());
}

const common::json::Record<commands::Chapter>& commands::Chapter::json_record() {
  return common::json::record_of("Chapter", common::records::epub_chapter_fields());
}
