/*
 * Locates a ZIP's central directory by scanning back from the end of the file, then turns its
 * bytes into records whose local header offsets are real file positions. read_directory takes size
 * and offset from the end record, or from the Zip64 end record when a field is saturated, loads
 * the directory in one read and walks it record by record. read_local_header then takes one of
 * those records and finds where the entry's data begins. Reads go through read_at, which uses
 * pread and so leaves the descriptor's file position alone.
 */
#include "backend/docs/zip_directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace docs {
namespace {

constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kDirectoryRecord = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
// A directory larger than this (a million entries or so) is refused.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;

// Reads a little-endian integer by starting at its highest byte: 50 4b 01 02 becomes 0x02014b50.
// The caller must have checked that `at + bytes` lies within the string.
std::uint64_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// 0 once all `size` bytes are read; the errno when reading failed; -1 when the file ended first.
int read_at(int fd, std::uint64_t offset, std::uint64_t size, std::string& out) {
  // The buffer is allocated before anything is read, so callers bound `size` first.
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    // A signal may interrupt the call before any data arrives; that is a retry, not an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A positive `read_result` is an errno and replaces the reason; -1, a file that ended early, keeps
// the reason text.
common::Unexpected<DirectoryError> failure(std::string reason, int read_result = -1) {
  if (read_result > 0) return common::unexpected(DirectoryError{"", read_result});
  return common::unexpected(DirectoryError{std::move(reason)});
}

common::Unexpected<DirectoryError> unsupported(std::string reason) {
  return common::unexpected(DirectoryError{std::move(reason), 0, true});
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
        // The extra field holds 8-byte values only for saturated fields, in this fixed order. If
        // only local_header is 0xffffffff, its value is the first one at `at + 4`, so `field` must
        // not advance for the skipped ones.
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

common::Expected<Directory, DirectoryError> read_directory(int fd, std::uint64_t file_size) {
  const char* no_end = "no end of central directory record found";
  if (file_size < 22) return failure(no_end);
  // The end record is 22 bytes plus a comment of at most 65535, so the last 65557 bytes are enough
  // to search.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 0xffff);
  const std::uint64_t tail_start = file_size - tail_size;
  std::string tail;
  // Both an errno and -1 are nonzero, so a short read also ends here.
  if (int r = read_at(fd, tail_start, tail_size, tail)) return failure(no_end, r);
  // The last end record whose comment fits in the file, else the last one at all (a damaged
  // comment length does not hide the directory).
  std::optional<std::size_t> end;
  std::optional<std::size_t> last;
  // The first position tried is size - 22, the last where a whole record fits; the size check
  // above keeps this from wrapping.
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (le(tail, i, 4) != kEndRecord) continue;
    if (!last) last = i;
    // In a 200-byte tail, a match at 150 claiming a 100-byte comment would need 272 bytes, so it
    // is only remembered in `last` and the scan goes on.
    if (i + 22 + le(tail, i + 20, 2) <= tail.size()) {
      end = i;
      break;
    }
  }
  if (!end) end = last;
  if (!end) return failure(no_end);
  std::uint64_t directory_end = tail_start + *end;
  std::uint64_t size = le(tail, *end + 12, 4);
  std::uint64_t offset = le(tail, *end + 16, 4);
  const char* other_disks = "archives split over several disks are not supported";
  if (le(tail, *end + 10, 2) == 0xffff || size == 0xffffffff || offset == 0xffffffff) {
    const char* unreadable = "the Zip64 end records cannot be read";
    std::string locator;
    std::string record;
    if (directory_end < 20) return failure(unreadable);
    // The Zip64 locator is a fixed 20 bytes directly before the end record.
    if (int r = read_at(fd, directory_end - 20, 20, locator)) return failure(unreadable, r);
    if (le(locator, 0, 4) != kZip64Locator) return failure(unreadable);
    if (le(locator, 4, 4) != 0 || le(locator, 16, 4) != 1) return unsupported(other_disks);
    const std::uint64_t at = le(locator, 8, 8);
    if (at > file_size || file_size - at < 56) return failure(unreadable);
    if (int r = read_at(fd, at, 56, record)) return failure(unreadable, r);
    if (le(record, 0, 4) != kZip64EndRecord) return failure(unreadable);
    if (le(record, 16, 4) != 0 || le(record, 20, 4) != 0) return unsupported(other_disks);
    if (le(record, 24, 8) != le(record, 32, 8)) return failure(unreadable);
    // With Zip64 the directory ends where the Zip64 end record begins, not at the ordinary end
    // record.
    directory_end = at;
    size = le(record, 40, 8);
    offset = le(record, 48, 8);
  } else if (le(tail, *end + 4, 2) != 0 || le(tail, *end + 6, 2) != 0) {
    return unsupported(other_disks);
  } else if (le(tail, *end + 8, 2) != le(tail, *end + 10, 2)) {
    return failure("damaged end of central directory record");
  }
  // Data in front of the archive (a self-extractor) shifts every offset by the same amount.
  if (size > directory_end || offset > directory_end - size) {
    return failure("the central directory lies outside the file");
  }
  // Checked before the read, which allocates the full size.
  if (size > kMaxDirectoryBytes) return unsupported("the central directory is larger than 64 MiB");
  Directory directory;
  directory.start = directory_end - size;
  directory.stored_offset = offset;
  // Cannot wrap, as offset is at most directory_end - size. With the directory ending at 1100,
  // size 100 and stored offset 900, it starts at 1000 and shift is 100.
  const std::uint64_t shift = directory.start - offset;
  const char* damaged = "damaged central directory";
  if (int r = read_at(fd, directory.start, size, directory.bytes)) return failure(damaged, r);

  const std::string& bytes = directory.bytes;
  std::size_t at = 0;
  // The byte size drives the walk, not the entry count; an empty directory gives no records.
  while (at < bytes.size()) {
    if (bytes.size() - at < 46 || le(bytes, at, 4) != kDirectoryRecord) return failure(damaged);
    DirectoryRecord r;
    r.made_by = static_cast<std::uint16_t>(le(bytes, at + 4, 2));
    r.version_needed = static_cast<std::uint16_t>(le(bytes, at + 6, 2));
    r.external_attributes = static_cast<std::uint32_t>(le(bytes, at + 38, 4));
    r.flags = static_cast<std::uint16_t>(le(bytes, at + 8, 2));
    r.method = static_cast<std::uint16_t>(le(bytes, at + 10, 2));
    r.compressed_size = le(bytes, at + 20, 4);
    r.uncompressed_size = le(bytes, at + 24, 4);
    const auto name_size = static_cast<std::size_t>(le(bytes, at + 28, 2));
    const auto extra_size = static_cast<std::size_t>(le(bytes, at + 30, 2));
    const auto comment_size = static_cast<std::size_t>(le(bytes, at + 32, 2));
    r.local_header = le(bytes, at + 42, 4);
    const std::size_t next = at + 46 + name_size + extra_size + comment_size;
    if (next > bytes.size()) return failure(damaged);
    r.name = bytes.substr(at + 46, name_size);
    r.extra = bytes.substr(at + 46 + name_size, extra_size);
    if (!apply_zip64(r.extra, r.uncompressed_size, r)) {
      return failure(damaged);
    }
    // A Zip64 offset can be any 64-bit value, so the sum is tested for overflow before the shift
    // is added.
    if (r.local_header > UINT64_MAX - shift) return failure(damaged);
    r.local_header += shift;
    // A position within directory.bytes, not in the file.
    r.record_at = at;
    r.record_size = next - at;
    directory.records.push_back(std::move(r));
    at = next;
  }
  return directory;
}

std::optional<LocalHeader> read_local_header(int fd, std::uint64_t file_size,
                                             const DirectoryRecord& record) {
  std::string header;
  // Subtracting after the first comparison avoids the overflow that `local_header + 30` could
  // cause.
  if (record.local_header > file_size || file_size - record.local_header < 30 ||
      read_at(fd, record.local_header, 30, header) != 0 || le(header, 0, 4) != kLocalHeader) {
    return std::nullopt;
  }
  LocalHeader local;
  local.flags = static_cast<std::uint16_t>(le(header, 6, 2));
  local.method = static_cast<std::uint16_t>(le(header, 8, 2));
  // The name and extra lengths come from the local header itself, since its extra field may differ
  // in length from the directory's.
  local.data = record.local_header + 30 + le(header, 26, 2) + le(header, 28, 2);
  if (local.data > file_size || file_size - local.data < record.compressed_size) return std::nullopt;
  return local;
}

}  // namespace docs
