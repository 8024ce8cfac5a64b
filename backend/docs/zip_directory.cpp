#include "backend/docs/zip_directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace docs {
namespace {

constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kDirectoryRecord = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
// A directory larger than this (a million entries or so) is not looked at.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;

std::uint64_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

bool read_at(int fd, std::uint64_t offset, std::uint64_t size, std::string& out) {
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Fills the fields that are 0xffffffff in the record from its Zip64 extra field.
bool apply_zip64(const std::string& extra, std::uint64_t& uncompressed, DirectoryRecord& r) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto id = le(extra, at, 2);
    const auto size = static_cast<std::size_t>(le(extra, at + 2, 2));
    if (at + 4 + size > extra.size()) return false;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      for (std::uint64_t* value : {&uncompressed, &r.compressed_size, &r.local_header}) {
        if (*value != 0xffffffff) continue;
        if (field + 8 > at + 4 + size) return false;
        *value = le(extra, field, 8);
        field += 8;
      }
      return true;
    }
    at += 4 + size;
  }
  return true;
}

}  // namespace

std::optional<std::vector<DirectoryRecord>> read_directory(int fd, std::uint64_t file_size) {
  if (file_size < 22) return std::nullopt;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 0xffff);
  const std::uint64_t tail_start = file_size - tail_size;
  std::string tail;
  if (!read_at(fd, tail_start, tail_size, tail)) return std::nullopt;
  // The last end record whose comment fits in the file.
  std::optional<std::size_t> end;
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (le(tail, i, 4) == kEndRecord && i + 22 + le(tail, i + 20, 2) <= tail.size()) {
      end = i;
      break;
    }
  }
  if (!end) return std::nullopt;
  std::uint64_t directory_end = tail_start + *end;
  std::uint64_t count = le(tail, *end + 10, 2);
  std::uint64_t size = le(tail, *end + 12, 4);
  std::uint64_t offset = le(tail, *end + 16, 4);
  if (count == 0xffff || size == 0xffffffff || offset == 0xffffffff) {
    std::string locator;
    std::string record;
    if (directory_end < 20 || !read_at(fd, directory_end - 20, 20, locator) ||
        le(locator, 0, 4) != kZip64Locator) {
      return std::nullopt;
    }
    const std::uint64_t at = le(locator, 8, 8);
    if (at > file_size || file_size - at < 56 || !read_at(fd, at, 56, record) ||
        le(record, 0, 4) != kZip64EndRecord) {
      return std::nullopt;
    }
    directory_end = at;
    count = le(record, 32, 8);
    size = le(record, 40, 8);
    offset = le(record, 48, 8);
  }
  // Data in front of the archive (a self-extractor) shifts every offset by the same amount.
  if (size > directory_end || size > kMaxDirectoryBytes) return std::nullopt;
  const std::uint64_t start = directory_end - size;
  if (offset > start) return std::nullopt;
  const std::uint64_t shift = start - offset;
  std::string directory;
  if (!read_at(fd, start, size, directory)) return std::nullopt;

  std::vector<DirectoryRecord> records;
  std::size_t at = 0;
  while (records.size() < count && at + 46 <= directory.size()) {
    if (le(directory, at, 4) != kDirectoryRecord) return std::nullopt;
    DirectoryRecord r;
    r.method = static_cast<std::uint16_t>(le(directory, at + 10, 2));
    r.compressed_size = le(directory, at + 20, 4);
    std::uint64_t uncompressed = le(directory, at + 24, 4);
    const auto name_size = static_cast<std::size_t>(le(directory, at + 28, 2));
    const auto extra_size = static_cast<std::size_t>(le(directory, at + 30, 2));
    const auto comment_size = static_cast<std::size_t>(le(directory, at + 32, 2));
    r.local_header = le(directory, at + 42, 4);
    const std::size_t next = at + 46 + name_size + extra_size + comment_size;
    if (next > directory.size()) return std::nullopt;
    r.name = directory.substr(at + 46, name_size);
    if (!apply_zip64(directory.substr(at + 46 + name_size, extra_size), uncompressed, r)) {
      return std::nullopt;
    }
    if (r.local_header > UINT64_MAX - shift) return std::nullopt;
    r.local_header += shift;
    records.push_back(std::move(r));
    at = next;
  }
  return records;
}

std::optional<std::uint64_t> data_offset(int fd, std::uint64_t file_size,
                                         const DirectoryRecord& record) {
  std::string header;
  if (record.local_header > file_size || file_size - record.local_header < 30 ||
      !read_at(fd, record.local_header, 30, header) || le(header, 0, 4) != kLocalHeader) {
    return std::nullopt;
  }
  const std::uint64_t data = record.local_header + 30 + le(header, 26, 2) + le(header, 28, 2);
  if (data > file_size || file_size - data < record.compressed_size) return std::nullopt;
  return data;
}

}  // namespace docs
