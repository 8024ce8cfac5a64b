#pragma once

// A raw look at a ZIP's central directory and local headers, for what libarchive does not
// tell: where an entry's compressed data lies. Used only to check LZMA and xz entries before
// libarchive decodes them (lzma_dictionary.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace docs {

inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodXz = 95;

struct DirectoryRecord {
  std::string name;  // as stored, not converted
  std::uint16_t method = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t local_header = 0;  // file offset, corrected as libarchive corrects it
};

// The records of the central directory in their stored order (Zip64 sizes and offsets
// included); nothing when no end record or no well-formed directory is found.
std::optional<std::vector<DirectoryRecord>> read_directory(int fd, std::uint64_t file_size);

// The file offset of the entry's compressed data, after its local header; nothing when the
// header cannot be read or the data would end past the file.
std::optional<std::uint64_t> data_offset(int fd, std::uint64_t file_size,
                                         const DirectoryRecord& record);

}  // namespace docs
