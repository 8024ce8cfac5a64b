#include "backend/documents/zip_directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "backend/documents/little_endian.hpp"

namespace documents {
namespace {

constexpr char kEndRecord[] = "PK\x05\x06";  // the signature of the end record
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kDirectoryRecord = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
// A directory larger than this is refused.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;

// 0 once all `size` bytes are read; the errno when reading failed; -1 when the file ended first.
int read_at(int fd, std::uint64_t offset, std::uint64_t size, std::string& out) {
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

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

const char* const kNoEnd = "no end of central directory record found";
const char* const kZip64Unreadable = "the Zip64 end records cannot be read";
const char* const kOtherDisks = "archives split over several disks are not supported";
const char* const kDamaged = "damaged central directory";
const char* const kEncryptedDirectory = "the central directory is encrypted";
// General-purpose flag of a local header whose directory is encrypted (its fields are masked).
constexpr std::uint16_t kMaskedHeader = 0x2000;
constexpr std::uint32_t kArchiveExtraData = 0x08064b50;

// The file with its last bytes (where the end records are) read once: a read that lies within
// them is answered from them, any other from the file.
struct FileTail {
  int fd = -1;
  std::uint64_t start = 0;  // the file offset of `bytes`
  std::string bytes;

  int read(std::uint64_t offset, std::uint64_t size, std::string& out) const {
    if (offset >= start && size <= bytes.size() && offset - start <= bytes.size() - size) {
      out.assign(bytes, static_cast<std::size_t>(offset - start), static_cast<std::size_t>(size));
      return 0;
    }
    return read_at(fd, offset, size, out);
  }
};

// Where one end record says the directory is, before it is read.
struct Placement {
  std::uint64_t start = 0;  // the directory's file offset
  std::uint64_t size = 0;
  std::uint64_t stored_offset = 0;  // its offset as the end records give it
  bool zip64_v2 = false;            // a version 2 Zip64 record: the directory may be encrypted
};

// The directory that the end record at file offset `end` (its 22 bytes are `record`) points
// to, through the Zip64 end records whenever their locator lies right before it. The directory
// ends where the end records begin; any difference from the stored offset is data in front of
// the archive (a self-extractor's program), which shifts every offset by the same amount.
common::Expected<Placement, DirectoryError> place(const FileTail& file, std::uint64_t file_size,
                                                  std::uint64_t end, const std::string& record) {
  std::uint64_t directory_end = end;
  std::uint64_t size = le(record, 12, 4);
  std::uint64_t offset = le(record, 16, 4);
  const bool saturated = size == 0xffffffff || offset == 0xffffffff;
  Placement placement;
  std::string locator;
  const int located = end >= 20 ? file.read(end - 20, 20, locator) : -1;
  if (located > 0) return failure(kZip64Unreadable, located);
  if (located == 0 && le(locator, 0, 4) == kZip64Locator) {
    if (le(locator, 4, 4) != 0 || le(locator, 16, 4) > 1) return unsupported(kOtherDisks);
    // Where the locator says, or, when data in front of the archive moved it, right before
    // the locator (a record without extensible data).
    std::string zip64;
    std::optional<std::uint64_t> at;
    for (const std::uint64_t candidate : {le(locator, 8, 8), end - 20 - 56}) {
      if (end < 20 + 56 || candidate > end - 20 - 56) continue;
      if (int r = file.read(candidate, 56, zip64)) return failure(kZip64Unreadable, r);
      if (le(zip64, 0, 4) == kZip64EndRecord) {
        at = candidate;
        break;
      }
    }
    if (at) {
      if (le(zip64, 16, 4) != 0 || le(zip64, 20, 4) != 0) return unsupported(kOtherDisks);
      // Version 2 carries the fields of an encrypted directory after the 44 bytes of version 1.
      placement.zip64_v2 = le(zip64, 4, 8) > 44 && (le(zip64, 14, 2) & 0xff) >= 62;
      // Its writers may count no entry on this disk, only the total; any other difference
      // between the counts is a damaged record.
      const std::uint64_t on_disk = le(zip64, 24, 8);
      if (on_disk != le(zip64, 32, 8) && !(placement.zip64_v2 && on_disk == 0)) {
        return failure(kZip64Unreadable);
      }
      directory_end = *at;
      size = le(zip64, 40, 8);
      offset = le(zip64, 48, 8);
    } else if (saturated) {
      return failure(kZip64Unreadable);
    }
  } else if (saturated) {
    return failure(kZip64Unreadable);
  } else if (le(record, 4, 2) != 0 || le(record, 6, 2) != 0) {
    return unsupported(kOtherDisks);
  } else if (le(record, 8, 2) != le(record, 10, 2)) {
    return failure("damaged end of central directory record");
  }
  if (directory_end > file_size || size > directory_end || offset > directory_end - size) {
    return failure("the central directory lies outside the file");
  }
  placement.start = directory_end - size;
  placement.size = size;
  placement.stored_offset = offset;
  return placement;
}

// Why the directory at `placement` is not one we can read, when its directory records are
// encrypted: a version 2 Zip64 record, the archive extra data record in front of the records,
// or masked local headers.
bool encrypted_directory(const FileTail& file, const Placement& placement) {
  if (placement.zip64_v2) return true;
  std::string head;
  if (placement.size >= 4 && file.read(placement.start, 4, head) == 0 &&
      le(head, 0, 4) == kArchiveExtraData) {
    return true;
  }
  const std::uint64_t first = placement.start - placement.stored_offset;
  return file.read(first, 8, head) == 0 && le(head, 0, 4) == kLocalHeader &&
         (le(head, 6, 2) & kMaskedHeader) != 0;
}

// Reads and splits the directory at `placement`.
common::Expected<Directory, DirectoryError> read_records(const FileTail& file,
                                                         const Placement& placement) {
  if (placement.size > kMaxDirectoryBytes) {
    return unsupported("the central directory is larger than 64 MiB");
  }
  Directory directory;
  directory.start = placement.start;
  directory.stored_offset = placement.stored_offset;
  const std::uint64_t shift = placement.start - placement.stored_offset;
  if (int r = file.read(directory.start, placement.size, directory.bytes)) {
    return failure(kDamaged, r);
  }
  const std::string& bytes = directory.bytes;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 46 || le(bytes, at, 4) != kDirectoryRecord) {
      if (encrypted_directory(file, placement)) return unsupported(kEncryptedDirectory);
      return failure(kDamaged);
    }
    DirectoryRecord r;
    r.made_by = static_cast<std::uint16_t>(le(bytes, at + 4, 2));
    r.version_needed = static_cast<std::uint16_t>(le(bytes, at + 6, 2));
    r.external_attributes = static_cast<std::uint32_t>(le(bytes, at + 38, 4));
    r.flags = static_cast<std::uint16_t>(le(bytes, at + 8, 2));
    r.method = static_cast<std::uint16_t>(le(bytes, at + 10, 2));
    r.crc32 = static_cast<std::uint32_t>(le(bytes, at + 16, 4));
    r.compressed_size = le(bytes, at + 20, 4);
    r.uncompressed_size = le(bytes, at + 24, 4);
    const auto name_size = static_cast<std::size_t>(le(bytes, at + 28, 2));
    const auto extra_size = static_cast<std::size_t>(le(bytes, at + 30, 2));
    const auto comment_size = static_cast<std::size_t>(le(bytes, at + 32, 2));
    r.local_header = le(bytes, at + 42, 4);
    const std::size_t next = at + 46 + name_size + extra_size + comment_size;
    if (next > bytes.size()) return failure(kDamaged);
    r.name = bytes.substr(at + 46, name_size);
    r.extra = bytes.substr(at + 46 + name_size, extra_size);
    if (!apply_zip64(r.extra, r.uncompressed_size, r)) return failure(kDamaged);
    if (r.local_header > UINT64_MAX - shift) return failure(kDamaged);
    r.local_header += shift;
    r.record_at = at;
    r.record_size = next - at;
    directory.records.push_back(std::move(r));
    at = next;
  }
  return directory;
}

// Directories read in full while looking for the right end record: each may be up to
// kMaxDirectoryBytes, and a comment can hold thousands of end records.
constexpr std::size_t kMaxDirectoriesRead = 8;

}  // namespace

// Every "PK\5\6" in the last 64 KiB of the file may be the end record: an archive comment can
// hold such bytes, even a whole small archive. The end record taken is one whose directory
// starts with a directory record's signature where it says, tried in this order:
// - one that lies in the comment of another such end record comes last: it is part of that
//   comment;
// - one whose directory is at its stored offset comes before one whose directory is found
//   only right before the end records, shifted by data in front of the archive;
// - the later in the file comes first.
// When none of them reads, the error is that of the last end record whose comment fits in the
// file, else of the last one at all (a damaged comment length does not hide the directory).
common::Expected<Directory, DirectoryError> read_directory(int fd, std::uint64_t file_size) {
  if (file_size < 22) return failure(kNoEnd);
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 0xffff);
  const std::uint64_t tail_start = file_size - tail_size;
  FileTail file{fd, tail_start, {}};
  if (int r = read_at(fd, tail_start, tail_size, file.bytes)) return failure(kNoEnd, r);
  const std::string& tail = file.bytes;

  struct Candidate {
    std::uint64_t end = 0;  // file offset of the end record
    std::uint64_t comment_end = 0;
    common::Expected<Placement, DirectoryError> placement = Placement{};
    bool signed_start = false;
    bool at_stored = false;
    bool in_comment = false;
  };
  // Every signature, found with memmem (the tail is 64 KiB of the file; a byte-wise scan
  // costs more than reading a whole directory of a thousand entries).
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i + 22 <= tail.size();) {
    const void* hit = ::memmem(tail.data() + i, tail.size() - i, kEndRecord, 4);
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - tail.data());
    if (at + 22 > tail.size()) break;
    found.push_back(at);
    i = at + 1;
  }
  std::vector<Candidate> candidates;  // from the last in the file to the first
  for (auto f = found.rbegin(); f != found.rend(); ++f) {
    const std::size_t i = *f;
    Candidate c;
    c.end = tail_start + i;
    c.comment_end = c.end + 22 + le(tail, i + 20, 2);
    c.placement = place(file, file_size, c.end, tail.substr(i, 22));
    if (c.placement) {
      std::string head;
      c.signed_start = c.placement->size == 0 || (file.read(c.placement->start, 4, head) == 0 &&
                                                  le(head, 0, 4) == kDirectoryRecord);
      c.at_stored = c.placement->start == c.placement->stored_offset;
    }
    candidates.push_back(std::move(c));
  }
  if (candidates.empty()) return failure(kNoEnd);
  // From the first in the file on: the furthest that the comment of a signed end record before
  // this one reaches.
  std::uint64_t comments_end = 0;
  for (auto c = candidates.rbegin(), o = candidates.rbegin(); c != candidates.rend(); ++c) {
    for (; o->end + 22 <= c->end; ++o) {
      if (o->signed_start && o->comment_end <= file_size) {
        comments_end = std::max(comments_end, o->comment_end);
      }
    }
    c->in_comment = c->end < comments_end;
  }

  std::vector<const Candidate*> order;
  for (const Candidate& c : candidates) {
    if (c.signed_start) order.push_back(&c);
  }
  std::stable_sort(order.begin(), order.end(), [](const Candidate* a, const Candidate* b) {
    return std::pair(a->in_comment, !a->at_stored) < std::pair(b->in_comment, !b->at_stored);
  });
  auto primary = std::find_if(candidates.begin(), candidates.end(),
                              [&](const Candidate& c) { return c.comment_end <= file_size; });
  if (primary == candidates.end()) primary = candidates.begin();
  std::optional<DirectoryError> primary_error;
  for (std::size_t i = 0; i < order.size() && i < kMaxDirectoriesRead; ++i) {
    auto directory = read_records(file, *order[i]->placement);
    if (directory) return directory;
    if (order[i] == &*primary) primary_error = directory.error();
  }
  if (!primary->placement) return common::unexpected(primary->placement.error());
  if (primary_error) return common::unexpected(*primary_error);
  if (!primary->signed_start) {
    if (encrypted_directory(file, *primary->placement)) return unsupported(kEncryptedDirectory);
    return failure(kDamaged);
  }
  // The primary end record was past the number of directories read.
  return read_records(file, *primary->placement);
}

std::optional<LocalHeader> read_local_header(int fd, std::uint64_t file_size,
                                             const DirectoryRecord& record) {
  std::string header;
  if (record.local_header > file_size || file_size - record.local_header < 30 ||
      read_at(fd, record.local_header, 30, header) != 0 || le(header, 0, 4) != kLocalHeader) {
    return std::nullopt;
  }
  LocalHeader local;
  local.flags = static_cast<std::uint16_t>(le(header, 6, 2));
  local.method = static_cast<std::uint16_t>(le(header, 8, 2));
  local.data = record.local_header + 30 + le(header, 26, 2) + le(header, 28, 2);
  if (local.data > file_size || file_size - local.data < record.compressed_size)
    return std::nullopt;
  return local;
}

}  // namespace documents
