#include "backend/documents/zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

#include "backend/documents/little_endian.hpp"
#include "backend/documents/lzma_dictionary.hpp"
#include "backend/documents/zip_directory.hpp"
#include "common/utf8.hpp"

namespace documents {
namespace {

// Reads start small after every seek or skip (header walks touch a few bytes) and grow while
// the reader streams through an entry.
constexpr std::size_t kMinBlock = 4 << 10;
constexpr std::size_t kMaxBlock = 1 << 20;

// libarchive's names of the methods. It decodes by the low byte of the number alone, so every
// number above 255 is one it does not know: 0x0108 is no deflate, and it is refused before
// libarchive is handed the entry.
std::string method_name(std::uint16_t method) {
  switch (method) {
    case 0:
      return "uncompressed";
    case 1:
      return "shrinking";
    case 2:
      return "reduced-1";
    case 3:
      return "reduced-2";
    case 4:
      return "reduced-3";
    case 5:
      return "reduced-4";
    case 6:
      return "imploded";
    case 7:
    case 11:
    case 13:
    case 15:
    case 16:
    case 17:
      return "reserved";
    case 8:
      return "deflation";
    case 9:
      return "deflation-64-bit";
    case 10:
      return "ibm-terse";
    case 12:
      return "bzip";
    case 14:
      return "lzma";
    case 18:
      return "ibm-terse-new";
    case 19:
      return "ibm-lz777";
    case 93:
      return "zstd";
    case 95:
      return "xz";
    case 96:
      return "jpeg";
    case 97:
      return "wav-pack";
    case 98:
      return "ppmd-1";
    case 99:
      return "aes";
    default:
      return "??";
  }
}

// The methods libarchive decodes.
constexpr std::array<std::string_view, 7> kDecodedMethods = {
    "uncompressed", "deflation", "bzip", "lzma", "xz", "ppmd-1", "zstd"};

// General-purpose flags: traditional and strong encryption.
constexpr std::uint16_t kEncryptedFlags = 0x0001 | 0x0040;

bool starts_with(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).starts_with(prefix);
}

bool is_lzma(std::uint16_t method) {
  return method == kMethodLzma || method == kMethodXz;
}

// Rounded up, so that a size past a limit never reads as the limit itself.
std::string mib(std::uint64_t bytes) {
  return std::to_string((bytes >> 20) + ((bytes & 0xfffff) != 0)) + " MiB";
}

// The file type of an entry written on a Unix system (0 for others): the high bits of the
// external attributes.
constexpr std::uint32_t kUnixFolder = 0040000;
constexpr std::uint32_t kUnixLink = 0120000;
std::uint32_t unix_type(const DirectoryRecord& record) {
  return (record.made_by >> 8) == 3 ? (record.external_attributes >> 16) & 0170000 : 0;
}

void put(std::string& s, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// libarchive's seekable reader walks a directory's entries in turn, reading every local header
// on its way, and cannot start at a given one. So to read one entry it is shown the file as it
// is up to the central directory, followed by that entry's own directory record, as stored,
// and end records that name it alone: it goes straight to the entry, and still checks the
// local header against the record, decodes, and verifies the CRC-32 itself. Offsets stay those
// of the file: the end records give the directory's stored offset, so that libarchive corrects
// for data in front of the archive as it does for the whole file.
//
// A symbolic link's entry is shown to libarchive as a regular file: its page is its stored
// bytes (the link's target), not the empty data that libarchive gives a link.
std::string single_entry_tail(const Directory& directory, const DirectoryRecord& record) {
  std::string tail = directory.bytes.substr(record.record_at, record.record_size);
  if (unix_type(record) == kUnixLink) {
    const std::uint32_t regular = (record.external_attributes & ~(std::uint32_t{0170000} << 16)) |
                                  (std::uint32_t{0100000} << 16);
    for (int i = 0; i < 4; ++i) tail[38 + i] = static_cast<char>((regular >> (8 * i)) & 0xff);
  }
  const std::uint64_t zip64_end = directory.start + tail.size();
  const bool wide = directory.stored_offset >= 0xffffffff;
  if (wide) {
    put(tail, 0x06064b50, 4);
    put(tail, 44, 8);  // the size of the rest of this record
    put(tail, 45, 2);
    put(tail, 45, 2);
    put(tail, 0, 4);  // this disk
    put(tail, 0, 4);  // the directory's disk
    put(tail, 1, 8);  // entries on this disk
    put(tail, 1, 8);  // entries
    put(tail, record.record_size, 8);
    put(tail, directory.stored_offset, 8);
    put(tail, 0x07064b50, 4);
    put(tail, 0, 4);
    put(tail, zip64_end, 8);
    put(tail, 1, 4);  // disks
  }
  put(tail, 0x06054b50, 4);
  put(tail, 0, 2);
  put(tail, 0, 2);
  put(tail, wide ? 0xffff : 1, 2);
  put(tail, wide ? 0xffff : 1, 2);
  put(tail, wide ? 0xffffffff : record.record_size, 4);
  put(tail, wide ? 0xffffffff : directory.stored_offset, 4);
  put(tail, 0, 2);  // comment
  return tail;
}

// The text in Unicode's normal form C; nothing when it is not UTF-8.
std::optional<std::string> nfc(std::string_view text) {
  if (!common::is_valid_utf8(text)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString out = normalizer->normalize(in, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string bytes;
  out.toUTF8String(bytes);
  return bytes;
}

std::string until_nul(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// General-purpose flag: the name and comment are UTF-8.
constexpr std::uint16_t kUtf8Name = 0x0800;

// A name that is declared UTF-8, as libarchive decodes it: no name at all when the bytes are
// not UTF-8; otherwise each character composed with the combining marks that follow it where
// Unicode defines the composite (as in normal form C, but nothing is decomposed or reordered
// first: libarchive composes only).
std::optional<std::string> utf8_name(std::string_view bytes) {
  if (!common::is_valid_utf8(bytes)) return std::nullopt;
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
    return std::string(bytes);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(bytes);
  std::vector<UChar32> chars;
  std::optional<std::size_t> starter;
  // The combining class of the last character kept after the starter; -1 right after it.
  int last_class = -1;
  const auto* text = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(text, at, length, c);
    const int cc = nfc->getCombiningClass(c);
    // A mark combines with the starter unless a character between them is a starter or has a
    // class as high as its own.
    if (starter && (last_class < 0 || (last_class != 0 && last_class < cc))) {
      const UChar32 composite = nfc->composePair(chars[*starter], c);
      if (composite >= 0) {
        chars[*starter] = composite;
        continue;
      }
    }
    if (cc == 0) {
      starter = chars.size();
      last_class = -1;
    } else {
      last_class = cc;
    }
    chars.push_back(c);
  }
  std::string out;
  for (const UChar32 c : chars) {
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

struct EntryNames {
  std::string name;  // as libarchive gives it
  // The same before composition, the characters as the archive holds them; only where
  // composing changed the name.
  std::optional<std::string> stored;
};

// An entry's name as libarchive gives it when it reads the local header, taken from the
// directory record, which holds the same name and fields: the stored bytes up to the first NUL
// (composed when they are marked UTF-8), or the text of an Info-ZIP Unicode Path field whose
// CRC-32 matches the name so far; backslashes taken as separators where a DOS writer used no
// slash; a folder's name ending in '/'. Other bytes that are no UTF-8 become U+FFFD.
EntryNames entry_names(const DirectoryRecord& record) {
  std::optional<std::string> name = until_nul(record.name);
  std::optional<std::string> stored;  // where composing changed the name
  const auto marked_utf8 = [&](const std::string& text) {
    name = utf8_name(text);
    if (name && *name != text) {
      stored = text;
    } else {
      stored.reset();
    }
  };
  if (record.flags & kUtf8Name) marked_utf8(std::string(*name));
  const std::string& extra = record.extra;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto id = static_cast<std::uint32_t>(le(extra, at, 2));
    const auto size = static_cast<std::size_t>(le(extra, at + 2, 2));
    if (at + 4 + size > extra.size()) break;
    // Version (1 byte), the CRC-32 of the stored name (4 bytes), the name in UTF-8. A name
    // that could not be decoded has nothing to compare with.
    if (id == 0x7075 && size >= 5 &&
        (!name || le(extra, at + 5, 4) == crc32(0, reinterpret_cast<const Bytef*>(name->data()),
                                                static_cast<uInt>(name->size())))) {
      // A text that is no UTF-8 leaves no name, as in libarchive.
      marked_utf8(until_nul(std::string_view(extra).substr(at + 9, size - 5)));
    }
    at += 4 + size;
  }
  if (!name) return {};
  const unsigned system = record.made_by >> 8;
  const bool folder =
      unix_type(record) == kUnixFolder || (system == 0 && (record.external_attributes & 0x10) != 0);
  const bool dos_separators = (record.version_needed >> 8) == 0 &&
                              name->find('/') == std::string::npos &&
                              name->find('\\') != std::string::npos && common::is_valid_utf8(*name);
  const auto finish = [&](std::string& text) {
    if (dos_separators) std::replace(text.begin(), text.end(), '\\', '/');
    text = common::to_utf8_lossy(text);
    if (folder && !text.empty() && text.back() != '/') text.push_back('/');
  };
  finish(*name);
  if (stored) finish(*stored);
  return {std::move(*name), std::move(stored)};
}

// What libarchive reads of one entry: the file's bytes before its directory, then the tail
// above. Served through libarchive's read, seek and skip callbacks, so that no forward jump is
// ever read through.
class EntryView {
 public:
  EntryView(int fd, std::uint64_t region_end, std::string tail)
      : fd_(fd), region_end_(static_cast<std::int64_t>(region_end)), tail_(std::move(tail)) {}

  int io_error() const { return io_error_; }

  void attach(archive* reader) {
    archive_read_set_read_callback(reader, &EntryView::on_read);
    archive_read_set_seek_callback(reader, &EntryView::on_seek);
    archive_read_set_skip_callback(reader, &EntryView::on_skip);
    archive_read_set_callback_data(reader, this);
  }

 private:
  std::int64_t size() const { return region_end_ + static_cast<std::int64_t>(tail_.size()); }

  static la_ssize_t on_read(archive* a, void* data, const void** out) {
    auto* self = static_cast<EntryView*>(data);
    if (self->offset_ >= self->region_end_) {
      const auto at = static_cast<std::size_t>(
          std::min<std::int64_t>(self->offset_ - self->region_end_, self->tail_.size()));
      *out = self->tail_.data() + at;
      self->offset_ += static_cast<std::int64_t>(self->tail_.size() - at);
      return static_cast<la_ssize_t>(self->tail_.size() - at);
    }
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(self->block_, self->region_end_ - self->offset_));
    if (self->capacity_ < want) {
      self->buffer_ = std::make_unique_for_overwrite<char[]>(want);
      self->capacity_ = want;
    }
    ssize_t n;
    do {
      n = ::pread(self->fd_, self->buffer_.get(), want, self->offset_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      self->io_error_ = errno;
      archive_set_error(a, errno, "read failed");
      return ARCHIVE_FATAL;
    }
    self->offset_ += n;
    self->block_ = std::min(self->block_ * 2, kMaxBlock);
    *out = self->buffer_.get();
    return n;
  }

  static la_int64_t on_seek(archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<EntryView*>(data);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = self->offset_;
    if (whence == SEEK_END) base = self->size();
    if (offset > 0 && base > INT64_MAX - offset) return ARCHIVE_FATAL;
    const std::int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    self->offset_ = target;
    self->block_ = kMinBlock;
    return target;
  }

  // Skips at most to the end; libarchive takes a shorter skip as the end of the data.
  static la_int64_t on_skip(archive*, void* data, la_int64_t request) {
    auto* self = static_cast<EntryView*>(data);
    if (request <= 0) return 0;
    const std::int64_t step =
        std::min<std::int64_t>(request, std::max<std::int64_t>(0, self->size() - self->offset_));
    self->offset_ += step;
    self->block_ = kMinBlock;
    return step;
  }

  int fd_;
  std::int64_t region_end_;
  std::string tail_;
  std::int64_t offset_ = 0;
  std::size_t block_ = kMinBlock;
  // Grows with the block size; libarchive only needs a block until the next read call.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  int io_error_ = 0;
};

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

ZipError reader_error(archive* reader, const EntryView& view) {
  if (view.io_error() != 0) return {"i/o error", view.io_error()};
  const char* reason = reader ? archive_error_string(reader) : nullptr;
  if (starts_with(reason, "ZIP bad CRC")) return {"Invalid checksum"};
  // Some of libarchive's texts end in a line feed.
  std::string text = reason ? reason : "unknown error";
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < 0x20 || text.back() == 0x7f)) {
    text.pop_back();
  }
  if (starts_with(reason, "Unsupported ZIP compression method") ||
      starts_with(reason, "Encrypted") || starts_with(reason, "Incorrect passphrase") ||
      starts_with(reason, "Passphrase required")) {
    return {"unsupported Zip archive: " + text};
  }
  return {"invalid Zip archive: " + text};
}

}  // namespace

struct ZipArchive::State {
  File file;
  std::uint64_t file_size = 0;
  Directory directory;
  std::vector<ZipEntry> entries;
  // Per entry, why an LZMA or xz entry is not handed to the decoder (empty text: it may be).
  // `at_listing`: the entry is refused like an unsupported method, not only when read. Looked
  // for the first time an entry is checked: listing the entries needs none of it.
  struct Refusal {
    ZipError error;
    bool at_listing = false;
  };
  // The names as stored, of the entries where composing changed them, by entry index in order.
  std::vector<std::pair<std::size_t, std::string>> stored_names;
  bool dictionaries_checked = false;
  std::vector<Refusal> refusals;

  explicit State(File f) : file(std::move(f)) {}

  // libarchive's decoders reserve the dictionary that an LZMA or xz entry asks for before
  // they decode a byte: up to 4 GiB for a few hundred bytes of entry. So the dictionaries are
  // read from the entries' own headers first, and one larger than the entry limit is refused:
  // no entry we decode needs more.
  const std::vector<Refusal>& dictionary_refusals() {
    if (dictionaries_checked) return refusals;
    dictionaries_checked = true;
    refusals.assign(entries.size(), {});
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const DirectoryRecord& record = directory.records[i];
      if (!is_lzma(record.method)) continue;
      const auto local = read_local_header(file.fd(), file_size, record);
      const auto dictionary =
          local ? lzma_dictionary(file.fd(), local->data, record.compressed_size, record.method)
                : std::nullopt;
      if (dictionary && *dictionary <= kMaxEntryBytes) continue;
      refusals[i] =
          dictionary
              ? Refusal{{"unsupported Zip archive: LZMA dictionary of " + mib(*dictionary) +
                         " is larger than " + mib(kMaxEntryBytes)},
                        true}
              : Refusal{{"invalid Zip archive: the LZMA headers of the entry cannot be read"}};
    }
    return refusals;
  }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

common::Expected<ZipArchive, ZipError> ZipArchive::open(File file) {
  auto state = std::make_unique<State>(std::move(file));
  struct stat st {};
  if (::fstat(state->file.fd(), &st) != 0) return common::unexpected(ZipError{"i/o error", errno});
  state->file_size = static_cast<std::uint64_t>(st.st_size);
  auto directory = read_directory(state->file.fd(), state->file_size);
  if (!directory) {
    const DirectoryError& e = directory.error();
    if (e.os_error != 0) return common::unexpected(ZipError{"i/o error", e.os_error});
    return common::unexpected(ZipError{
        (e.unsupported ? "unsupported Zip archive: " : "invalid Zip archive: ") + e.reason});
  }
  state->directory = std::move(*directory);
  state->entries.reserve(state->directory.records.size());
  for (const DirectoryRecord& record : state->directory.records) {
    ZipEntry info;
    EntryNames names = entry_names(record);
    info.name = std::move(names.name);
    if (names.stored) {
      state->stored_names.emplace_back(state->entries.size(), std::move(*names.stored));
    }
    info.encrypted = (record.flags & kEncryptedFlags) != 0;
    info.method = method_name(record.method);
    info.size = record.uncompressed_size;
    state->entries.push_back(std::move(info));
  }
  return ZipArchive(std::move(state));
}

const std::vector<ZipEntry>& ZipArchive::entries() const {
  return state_->entries;
}

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  const auto& list = state_->entries;
  // Each entry's name as stored: its own where composing changed it, else its name.
  const auto& changed = state_->stored_names;
  const auto stored = [&](std::size_t i) -> const std::string& {
    const auto it =
        std::lower_bound(changed.begin(), changed.end(), i,
                         [](const auto& entry, std::size_t at) { return entry.first < at; });
    return it != changed.end() && it->first == i ? it->second : list[i].name;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (stored(i) == name) return i;
  }
  for (const auto& [i, _] : changed) {
    if (list[i].name == name) return i;
  }
  const std::optional<std::string> wanted = nfc(name);
  if (!wanted) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (nfc(stored(i)) == wanted) return i;
  }
  return std::nullopt;
}

common::Expected<void, ZipError> ZipArchive::check_readable(std::size_t index) const {
  const auto& list = state_->entries;
  if (index >= list.size()) {
    return common::unexpected(ZipError{"invalid Zip archive: no such entry"});
  }
  const ZipEntry& entry = list[index];
  if (entry.encrypted) {
    return common::unexpected(
        ZipError{"unsupported Zip archive: encrypted entries are not supported"});
  }
  if (std::find(kDecodedMethods.begin(), kDecodedMethods.end(), entry.method) ==
      kDecodedMethods.end()) {
    return common::unexpected(ZipError{"unsupported Zip archive: compression method " +
                                       entry.method + " is not supported"});
  }
  if (is_lzma(state_->directory.records[index].method)) {
    const auto& refusal = state_->dictionary_refusals()[index];
    if (refusal.at_listing) return common::unexpected(refusal.error);
  }
  return {};
}

common::Expected<std::string, ZipError> ZipArchive::read(std::size_t index, std::uint64_t limit) {
  if (auto ok = check_readable(index); !ok) return common::unexpected(ok.error());
  State& state = *state_;
  const DirectoryRecord& record = state.directory.records[index];
  const ZipEntry& entry = state.entries[index];
  // libarchive decodes by the local header's method and flags: they must be the ones checked
  // above. (A local header that cannot be read is left to libarchive to report.)
  const auto local = read_local_header(state.file.fd(), state.file_size, record);
  if (local && (local->method != record.method ||
                (local->flags & kEncryptedFlags) != (record.flags & kEncryptedFlags))) {
    return common::unexpected(ZipError{
        "invalid Zip archive: the local header of the entry does not match the directory"});
  }
  // An entry that declares no bytes has none, whatever its method would make of its data (an
  // LZMA stream of nothing is more than libarchive decodes); its checksum still counts. A
  // folder has no bytes of its own.
  const bool folder = entry.name.ends_with('/');
  const auto empty = [&]() -> common::Expected<std::string, ZipError> {
    if (!folder && record.crc32 != 0) return common::unexpected(ZipError{"Invalid checksum"});
    return std::string();
  };
  if (local && record.uncompressed_size == 0) return empty();
  if (is_lzma(record.method)) {
    const auto& refusal = state.dictionary_refusals()[index];
    if (!refusal.error.text.empty()) return common::unexpected(refusal.error);
  }
  const ZipError too_large{"unsupported Zip archive: entry is larger than " +
                           std::to_string(limit >> 20) + " MiB"};
  if (entry.size && *entry.size > limit) return common::unexpected(too_large);

  EntryView view(state.file.fd(), state.directory.start,
                 single_entry_tail(state.directory, record));
  const std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  if (!reader) return common::unexpected(ZipError{"invalid Zip archive: out of memory"});
  // Only the seekable ZIP reader, no filters and no other formats.
  archive_read_support_format_zip_seekable(reader.get());
  view.attach(reader.get());
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
    return common::unexpected(reader_error(reader.get(), view));
  }
  archive_entry* header = nullptr;
  const int r = archive_read_next_header(reader.get(), &header);
  // A warning here is a name that did not convert to the locale's characters; the entry is
  // still usable.
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
    return common::unexpected(reader_error(reader.get(), view));
  }

  std::string out;
  if (entry.size) out.reserve(static_cast<std::size_t>(*entry.size));
  for (;;) {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t at = 0;
    const int rd = archive_read_data_block(reader.get(), &data, &size, &at);
    if (rd == ARCHIVE_EOF) break;
    if (rd != ARCHIVE_OK) return common::unexpected(reader_error(reader.get(), view));
    if (at < 0 || static_cast<std::uint64_t>(at) < out.size()) {
      return common::unexpected(ZipError{"invalid Zip archive: entry data out of order"});
    }
    const auto end = static_cast<std::uint64_t>(at) + size;
    if (end > limit) return common::unexpected(too_large);
    out.resize(static_cast<std::size_t>(at), '\0');
    out.append(static_cast<const char*>(data), size);
  }
  if (out.empty()) return empty();
  return out;
}

}  // namespace documents
