#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/files/file_filter.hpp"
#include "common/expected.hpp"
#include "common/records.hpp"

namespace commands {

// What open_file reports about one local document, and one EPUB chapter: the UI's own records
// (common/records.hpp).
using BookMetadata = common::records::BookMetadata;
using Chapter = common::records::EpubChapter;

// The dialog's filters, in the order shown.
const std::vector<files::FileFilter>& document_filters();

// Shows one open-file dialog with document_filters() and nothing else set; gives the chosen
// path as the platform reports it, or nothing when the user cancelled.
using FileDialog = std::function<std::optional<std::string>(const std::vector<files::FileFilter>&)>;

// Body of pick_file: the chosen path (invalid UTF-8 replaced by U+FFFD) or nothing; never fails.
std::optional<std::string> pick_file(const FileDialog& dialog);

// Body of open_file.
common::Expected<BookMetadata> open_file(const std::string& path);

// Body of read_text_file: the whole file, which must be UTF-8 and at most documents::kMaxEntryBytes
// long ("file is larger than 256 MiB"). A path that is not a regular file is refused without
// waiting ("not a regular file"; a folder: the system's text for EISDIR); so it is by the other
// commands that open a file.
common::Expected<std::string> read_text_file(const std::string& path);

// Body of read_epub_chapter: the spine item at `chapter_index`.
common::Expected<Chapter> read_epub_chapter(const std::string& path, std::uint64_t chapter_index);

// Body of get_archive_page: the entry at `page_index` of the byte-wise sorted names, as Base64.
common::Expected<std::string> get_archive_page(const std::string& path, std::uint64_t page_index);

}  // namespace commands
