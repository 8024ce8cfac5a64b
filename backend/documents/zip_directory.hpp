#pragma once

// Our own reading of a ZIP's end records, central directory and local headers. The directory
// is the archive's table of contents: ZipArchive lists the entries from it without touching
// their data, and hands libarchive one entry at a time (zip_archive.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace documents {

inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodXz = 95;

struct DirectoryRecord {
  std::string name;           // as stored, not converted
  std::string extra;          // the extra field, as stored
  std::uint16_t made_by = 0;  // high byte: the system that wrote the entry
  std::uint16_t version_needed = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header = 0;  // file offset, corrected for data in front of the archive
  // Where the record lies in Directory::bytes, name, extra field and comment included.
  std::size_t record_at = 0;
  std::size_t record_size = 0;
};

struct Directory {
  std::vector<DirectoryRecord> records;  // in their stored order
  std::string bytes;                     // the directory as stored
  std::uint64_t start = 0;               // its file offset
  // Its offset as the end record gives it: smaller than `start` by the size of any data put
  // in front of the archive (a self-extractor's program).
  std::uint64_t stored_offset = 0;
};

struct DirectoryError {
  std::string reason;        // why the file is no readable archive
  int os_error = 0;          // the errno when reading the file failed, else 0
  bool unsupported = false;  // a well-formed archive of a kind we do not read
};

// The end record whose directory is where it says (zip_directory.cpp), the Zip64 end records
// it points to, and every record of the directory, Zip64 sizes and offsets included.
common::Expected<Directory, DirectoryError> read_directory(int fd, std::uint64_t file_size);

struct LocalHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint64_t data = 0;  // file offset of the entry's compressed data
};

// The local header that `record` points to; nothing when it cannot be read or the entry's data
// would end past the file.
std::optional<LocalHeader> read_local_header(int fd, std::uint64_t file_size,
                                             const DirectoryRecord& record);

}  // namespace documents
