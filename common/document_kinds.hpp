// The kinds of local document, one row an extension: what open_file does with such a file and
// the format it answers, the open dialog's filter that lists it, and how the reader page reads
// it. The back end's dispatch and dialog filters and the UI's reader page all read this table.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace common {

// What open_file does with the file.
enum class DocumentOpening {
  by_name,       // nothing: the record is made from the file's name
  page_archive,  // opened as a ZIP archive, for its entry count
  epub_book,     // opened as an EPUB book, for its metadata, cover and spine length
};

// The dialog's filters, in the order shown; a last one lists every extension.
enum class DocumentFilter { novels, manga };
inline constexpr std::string_view kDocumentFilterNames[] = {"Novels", "Manga"};
inline constexpr std::string_view kAllDocumentsFilterName = "All Supported";

// What the reader page does with the format.
enum class DocumentReading {
  text_paragraphs,  // read_text_file, shown as one paragraph a non-blank line
  text_whole,       // read_text_file, the markup shown whole
  epub_chapter,     // read_epub_chapter of the first spine item, in paragraphs like text
  archive_message,  // no call: reading archives is not there yet; page controls
  pdf_message,      // no call: there is no PDF reading path; page controls
};

struct DocumentKind {
  std::string_view extension;  // lower case, as open_file compares it
  std::string_view format;     // what open_file answers
  DocumentOpening opening;
  DocumentFilter filter;
  DocumentReading reading;
};

// In the order the dialog lists the extensions.
inline constexpr DocumentKind kDocumentKinds[] = {
    {"txt", "txt", DocumentOpening::by_name, DocumentFilter::novels,
     DocumentReading::text_paragraphs},
    {"epub", "epub", DocumentOpening::epub_book, DocumentFilter::novels,
     DocumentReading::epub_chapter},
    {"html", "html", DocumentOpening::by_name, DocumentFilter::novels, DocumentReading::text_whole},
    {"htm", "html", DocumentOpening::by_name, DocumentFilter::novels, DocumentReading::text_whole},
    {"cbz", "cbz", DocumentOpening::page_archive, DocumentFilter::manga,
     DocumentReading::archive_message},
    {"zip", "cbz", DocumentOpening::page_archive, DocumentFilter::manga,
     DocumentReading::archive_message},
    {"pdf", "pdf", DocumentOpening::by_name, DocumentFilter::manga, DocumentReading::pdf_message},
};

namespace detail {
// The index of the row of `name`, or the table's size.
constexpr std::size_t document_kind_index(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(kDocumentKinds) && kDocumentKinds[i].extension != name) ++i;
  return i;
}
}  // namespace detail

// The row of `name`, compared byte for byte (open_file lower-cases an extension first), or
// nullptr. The reader page looks its format up here: each format open_file answers is the
// extension of a row that answers it, and "htm" and "zip", handed over as such, read as the
// formats they answer.
constexpr const DocumentKind* document_kind(std::string_view name) {
  const std::size_t i = detail::document_kind_index(name);
  return i < std::size(kDocumentKinds) ? &kDocumentKinds[i] : nullptr;
}

namespace detail {
constexpr bool is_lower_case(std::string_view extension) {
  for (const char c : extension) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return !extension.empty();
}

// Each extension once and in lower case; every answered format has a row of its own, and the
// rows that answer it are opened and read as that row is: a page handed either name shows the
// same.
constexpr bool document_kinds_agree() {
  for (std::size_t i = 0; i < std::size(kDocumentKinds); ++i) {
    const DocumentKind& kind = kDocumentKinds[i];
    const std::size_t own = document_kind_index(kind.format);
    if (!is_lower_case(kind.extension) || document_kind_index(kind.extension) != i ||
        own == std::size(kDocumentKinds) || kDocumentKinds[own].format != kind.format ||
        kDocumentKinds[own].opening != kind.opening ||
        kDocumentKinds[own].reading != kind.reading ||
        static_cast<std::size_t>(kind.filter) >= std::size(kDocumentFilterNames)) {
      return false;
    }
  }
  return true;
}
}  // namespace detail

static_assert(detail::document_kinds_agree(),
              "each extension once, in lower case, and each answered format its own row");

}  // namespace common
