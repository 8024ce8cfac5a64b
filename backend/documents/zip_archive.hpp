#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/documents/file.hpp"
#include "common/expected.hpp"

namespace documents {

// No single entry is decompressed past this size: a small archive must not be able to make us
// hold gigabytes (the caller also keeps a Base64 copy a third larger).
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{256} << 20;

struct ZipError {
  // "invalid Zip archive: …", "unsupported Zip archive: …", "i/o error" or "Invalid checksum".
  std::string text;
  // The errno when reading the file itself failed, else 0.
  int os_error = 0;
};

struct ZipEntry {
  std::string name;  // full name inside the archive, folders included, as valid UTF-8
  bool encrypted = false;
  std::string method;  // the compression method as libarchive names it ("deflation", ...)
  std::optional<std::uint64_t> size;  // declared uncompressed size, when known
};

// A ZIP archive. open() reads and checks the end records and the central directory, and lists
// the entries from it alone (zip_directory.hpp); each read() hands libarchive's seekable reader
// that one entry, which it decompresses with its CRC-32 verified. No call reads or decodes any
// other entry.
class ZipArchive {
 public:
  static common::Expected<ZipArchive, ZipError> open(File file);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // Every record of the central directory, files and folders alike, in the directory's order.
  const std::vector<ZipEntry>& entries() const;
  // The first entry whose name as stored has exactly these bytes, else the first whose name
  // has them, else the first whose name is the same text in Unicode's composed form (NFC).
  // (`name` composes a name that is marked UTF-8: a letter and its combining accent become one
  // character; the name as stored keeps them apart.)
  std::optional<std::size_t> find(std::string_view name) const;
  // Refuses entries the reader cannot decode: encrypted ones and unsupported methods.
  common::Expected<void, ZipError> check_readable(std::size_t index) const;
  // All bytes of one entry; fails past `limit` bytes, on damaged data and on a CRC mismatch.
  // A folder's bytes are empty; a symbolic link's are its target as stored.
  common::Expected<std::string, ZipError> read(std::size_t index,
                                               std::uint64_t limit = kMaxEntryBytes);

 private:
  struct State;
  explicit ZipArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace documents
