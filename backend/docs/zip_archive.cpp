#include "backend/docs/zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "backend/docs/lzma_dictionary.hpp"
#include "backend/docs/zip_directory.hpp"
#include "common/utf8.hpp"

namespace docs {
namespace {

// Reads start small after every seek (header walks touch a few bytes per entry) and grow
// while the reader streams through one entry.
constexpr std::size_t kMinBlock = 4 << 10;
constexpr std::size_t kMaxBlock = 1 << 20;

// libarchive converts entry names to the thread's locale. Under the C locale it drops every
// non-ASCII name, so archive calls run with a UTF-8 locale on this thread only.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    static const locale_t utf8 = [] {
      locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
      if (l == locale_t{}) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t{});
      return l;
    }();
    if (utf8 != locale_t{}) previous_ = uselocale(utf8);
  }
  ~Utf8LocaleScope() {
    if (previous_ != locale_t{}) uselocale(previous_);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t previous_{};
};

// The methods libarchive decodes; it names the method of the current entry at the end of
// its format name, as in "ZIP 2.0 (deflation)".
constexpr std::array<std::string_view, 7> kDecodedMethods = {
    "uncompressed", "deflation", "bzip", "lzma", "xz", "ppmd-1", "zstd"};

std::string method_of(const char* format_name) {
  const std::string_view name = format_name ? format_name : "";
  const std::size_t open = name.rfind('(');
  const std::size_t close = name.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return {};
  }
  return std::string(name.substr(open + 1, close - open - 1));
}

// libarchive's seekable reader does not recognise an archive that is nothing but its end
// record (no entries at all), so that one shape is checked here: signature, zero entries, an
// empty directory, and a comment that fills the rest of the file.
bool is_empty_zip(int fd, std::int64_t size) {
  if (size < 22 || size > 22 + 0xffff) return false;
  unsigned char record[22];
  if (::pread(fd, record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) return false;
  auto le16 = [&](int at) { return record[at] | (record[at + 1] << 8); };
  auto le32 = [&](int at) {
    return static_cast<std::uint32_t>(le16(at)) | (static_cast<std::uint32_t>(le16(at + 2)) << 16);
  };
  return le32(0) == 0x06054b50 && le16(4) == 0 && le16(6) == 0 && le16(8) == 0 &&
         le16(10) == 0 && le32(12) == 0 && le32(16) == 0 && 22 + le16(20) == size;
}

bool starts_with(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).starts_with(prefix);
}

bool is_lzma(const ZipEntry& entry) { return entry.method == "lzma" || entry.method == "xz"; }

// Rounded up, so that a size past a limit never reads as the limit itself.
std::string mib(std::uint64_t bytes) {
  return std::to_string((bytes >> 20) + ((bytes & 0xfffff) != 0)) + " MiB";
}

}  // namespace

struct ZipArchive::State {
  File file;
  std::int64_t file_size = 0;
  archive* reader = nullptr;
  std::int64_t offset = 0;
  std::size_t block = kMinBlock;
  // Grows with the block size; libarchive only needs a block until the next read call.
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  int io_error = 0;
  // Index of the entry whose header was read last; -1 before the first.
  std::ptrdiff_t current = -1;
  bool broken = false;
  std::vector<ZipEntry> entries;
  // Per entry, why an LZMA or xz entry is not handed to the decoder (empty text: it may be).
  // `at_listing`: the entry is refused like an unsupported method, not only when read.
  struct Refusal {
    ZipError error;
    bool at_listing = false;
  };
  std::vector<Refusal> refusals;

  explicit State(File f) : file(std::move(f)) {}
  ~State() { close(); }

  void close() {
    if (reader != nullptr) archive_read_free(reader);
    reader = nullptr;
  }

  static la_ssize_t on_read(archive* a, void* data, const void** out) {
    auto* self = static_cast<State*>(data);
    if (self->capacity < self->block) {
      self->buffer = std::make_unique_for_overwrite<char[]>(self->block);
      self->capacity = self->block;
    }
    ssize_t n;
    do {
      n = ::pread(self->file.fd(), self->buffer.get(), self->block, self->offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      self->io_error = errno;
      archive_set_error(a, errno, "read failed");
      return ARCHIVE_FATAL;
    }
    self->offset += n;
    self->block = std::min(self->block * 2, kMaxBlock);
    *out = self->buffer.get();
    return n;
  }

  static la_int64_t on_seek(archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<State*>(data);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = self->offset;
    if (whence == SEEK_END) base = self->file_size;
    if (offset > 0 && base > INT64_MAX - offset) return ARCHIVE_FATAL;
    const std::int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    self->offset = target;
    self->block = kMinBlock;
    return target;
  }

  ZipError error() const {
    if (io_error != 0) return {"i/o error", io_error};
    const char* reason = reader ? archive_error_string(reader) : nullptr;
    if (starts_with(reason, "ZIP bad CRC")) return {"Invalid checksum"};
    const std::string text = reason ? reason : "unknown error";
    if (starts_with(reason, "Unsupported ZIP compression method") ||
        starts_with(reason, "Encrypted") || starts_with(reason, "Incorrect passphrase") ||
        starts_with(reason, "Passphrase required")) {
      return {"unsupported Zip archive: " + text};
    }
    return {"invalid Zip archive: " + text};
  }

  // (Re)starts the reader at the beginning of the archive.
  expected<void, ZipError> start() {
    close();
    offset = 0;
    block = kMinBlock;
    current = -1;
    broken = false;
    io_error = 0;
    reader = archive_read_new();
    if (reader == nullptr) return unexpected(ZipError{"invalid Zip archive: out of memory"});
    // Only the seekable ZIP reader, no filters and no other formats: the central directory
    // decides what the archive holds.
    archive_read_support_format_zip_seekable(reader);
    archive_read_set_read_callback(reader, &State::on_read);
    archive_read_set_seek_callback(reader, &State::on_seek);
    archive_read_set_callback_data(reader, this);
    if (archive_read_open1(reader) != ARCHIVE_OK) {
      broken = true;
      return unexpected(error());
    }
    return {};
  }

  // Reads the next header; false at the end of the archive.
  expected<archive_entry*, ZipError> next() {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader, &entry);
    if (r == ARCHIVE_EOF) return nullptr;
    // A warning here is a name that did not convert cleanly; the entry is still usable.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      broken = true;
      return unexpected(error());
    }
    ++current;
    return entry;
  }

  // libarchive's decoders reserve the dictionary that an LZMA or xz entry asks for before
  // they decode a byte: up to 4 GiB for a few hundred bytes of entry. So the dictionaries are
  // read from the entries' own headers first, and one larger than the entry limit is refused:
  // no entry we decode needs more. The directory is matched to libarchive's entries by name;
  // a refused record whose name matches none of them refuses them all.
  void check_dictionaries() {
    refusals.assign(entries.size(), {});
    const auto refuse = [&](const std::string& name, const Refusal& why) {
      bool matched = false;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!is_lzma(entries[i]) || (!name.empty() && entries[i].name != name)) continue;
        if (refusals[i].error.text.empty() || why.at_listing) refusals[i] = why;
        matched = true;
      }
      return matched;
    };
    const Refusal unreadable{{"invalid Zip archive: the LZMA headers of the entry cannot be read"}};
    const auto size = static_cast<std::uint64_t>(file_size);
    const auto records = read_directory(file.fd(), size);
    if (!records) {
      refuse({}, unreadable);
      return;
    }
    for (const DirectoryRecord& record : *records) {
      if (record.method != kMethodLzma && record.method != kMethodXz) continue;
      const auto data = data_offset(file.fd(), size, record);
      const auto dictionary =
          data ? lzma_dictionary(file.fd(), *data, record.compressed_size, record.method)
               : std::nullopt;
      if (dictionary && *dictionary <= kMaxEntryBytes) continue;
      const Refusal why =
          dictionary ? Refusal{{"unsupported Zip archive: LZMA dictionary of " + mib(*dictionary) +
                                " is larger than " + mib(kMaxEntryBytes)},
                               true}
                     : unreadable;
      const std::string name = common::to_utf8_lossy(record.name);
      if (name.empty() || !refuse(name, why)) refuse({}, why);
    }
  }

  expected<void, ZipError> seek_to(std::size_t index) {
    if (broken || current >= static_cast<std::ptrdiff_t>(index)) {
      if (auto s = start(); !s) return s;
    }
    while (current < static_cast<std::ptrdiff_t>(index)) {
      auto entry = next();
      if (!entry) return unexpected(entry.error());
      const char* name = *entry ? archive_entry_pathname(*entry) : nullptr;
      if (*entry == nullptr ||
          (current == static_cast<std::ptrdiff_t>(index) &&
           common::to_utf8_lossy(name ? name : "") != entries[index].name)) {
        broken = true;
        return unexpected(ZipError{"invalid Zip archive: the archive changed while read"});
      }
    }
    return {};
  }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

expected<ZipArchive, ZipError> ZipArchive::open(File file) {
  Utf8LocaleScope locale;
  auto state = std::make_unique<State>(std::move(file));
  struct stat st {};
  if (::fstat(state->file.fd(), &st) != 0) return unexpected(ZipError{"i/o error", errno});
  state->file_size = st.st_size;
  if (auto s = state->start(); !s) {
    if (state->io_error == 0 && is_empty_zip(state->file.fd(), state->file_size)) {
      state->close();
      return ZipArchive(std::move(state));
    }
    return unexpected(s.error());
  }
  for (;;) {
    auto entry = state->next();
    if (!entry) return unexpected(entry.error());
    if (*entry == nullptr) break;
    const char* name = archive_entry_pathname(*entry);
    ZipEntry info;
    info.name = common::to_utf8_lossy(name ? name : "");
    info.encrypted = archive_entry_is_encrypted(*entry) != 0;
    info.method = method_of(archive_format_name(state->reader));
    if (archive_entry_size_is_set(*entry) && archive_entry_size(*entry) >= 0) {
      info.size = static_cast<std::uint64_t>(archive_entry_size(*entry));
    }
    state->entries.push_back(std::move(info));
  }
  if (std::any_of(state->entries.begin(), state->entries.end(), is_lzma)) {
    state->check_dictionaries();
  }
  return ZipArchive(std::move(state));
}

const std::vector<ZipEntry>& ZipArchive::entries() const { return state_->entries; }

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  const auto& list = state_->entries;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) return i;
  }
  return std::nullopt;
}

expected<void, ZipError> ZipArchive::check_readable(std::size_t index) const {
  const auto& list = state_->entries;
  if (index >= list.size()) return unexpected(ZipError{"invalid Zip archive: no such entry"});
  const ZipEntry& entry = list[index];
  if (entry.encrypted) {
    return unexpected(ZipError{"unsupported Zip archive: encrypted entries are not supported"});
  }
  if (std::find(kDecodedMethods.begin(), kDecodedMethods.end(), entry.method) ==
      kDecodedMethods.end()) {
    return unexpected(ZipError{"unsupported Zip archive: compression method " +
                                    (entry.method.empty() ? std::string("unknown") : entry.method) +
                                    " is not supported"});
  }
  if (index < state_->refusals.size() && state_->refusals[index].at_listing) {
    return unexpected(state_->refusals[index].error);
  }
  return {};
}

expected<std::string, ZipError> ZipArchive::read(std::size_t index, std::uint64_t limit) {
  Utf8LocaleScope locale;
  if (auto ok = check_readable(index); !ok) return unexpected(ok.error());
  if (index < state_->refusals.size() && !state_->refusals[index].error.text.empty()) {
    return unexpected(state_->refusals[index].error);
  }
  const ZipError too_large{"unsupported Zip archive: entry is larger than " +
                           std::to_string(limit >> 20) + " MiB"};
  const ZipEntry& entry = state_->entries[index];
  if (entry.size && *entry.size > limit) return unexpected(too_large);
  if (auto s = state_->seek_to(index); !s) return unexpected(s.error());

  std::string out;
  if (entry.size) out.reserve(static_cast<std::size_t>(*entry.size));
  for (;;) {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t at = 0;
    const int r = archive_read_data_block(state_->reader, &data, &size, &at);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      state_->broken = true;
      return unexpected(state_->error());
    }
    if (at < 0 || static_cast<std::uint64_t>(at) < out.size()) {
      state_->broken = true;
      return unexpected(ZipError{"invalid Zip archive: entry data out of order"});
    }
    const auto end = static_cast<std::uint64_t>(at) + size;
    if (end > limit) {
      state_->broken = true;
      return unexpected(too_large);
    }
    out.resize(static_cast<std::size_t>(at), '\0');
    out.append(static_cast<const char*>(data), size);
  }
  return out;
}

}  // namespace docs
