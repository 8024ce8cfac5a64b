#include "backend/offline/offline_storage.hpp"

#include <simdjson.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace offline {

namespace json = common::json;

const json::Record<OfflineChapter>& OfflineChapter::json_record() {
  static const json::Record<OfflineChapter> record(
      "OfflineChapter", {
                            json::required("id", &OfflineChapter::id),
                            json::required("chapter_number", &OfflineChapter::chapter_number),
                            json::required("title", &OfflineChapter::title),
                            json::required("content", &OfflineChapter::content),
                            json::required("is_manga", &OfflineChapter::is_manga),
                        });
  return record;
}

const json::Record<OfflineNovel>& OfflineNovel::json_record() {
  static const json::Record<OfflineNovel> record(
      "OfflineNovel", {
                          json::required("id", &OfflineNovel::id),
                          json::required("title", &OfflineNovel::title),
                          json::required("author", &OfflineNovel::author),
                          json::optional("cover_image", &OfflineNovel::cover_image),
                          json::required("page_count", &OfflineNovel::page_count),
                          json::required("format", &OfflineNovel::format),
                          json::optional("description", &OfflineNovel::description),
                          json::required("tags", &OfflineNovel::tags),
                          json::required("chapters", &OfflineNovel::chapters),
                      });
  return record;
}

namespace {

// The novels map read in place: a later key replaces an earlier one. (Reading it whole into a
// result first trips a false -Wfree-nonheap-object of GCC 12 on the map's inline bucket.)
std::optional<std::string> read_novels(OfflineStorage& store, const json::Value& value) {
  if (!value.is_object()) return json::invalid_type(value, "a map");
  for (const auto& [key, item] : value.as_object()) {
    auto novel = OfflineNovel::json_record().read(item);
    if (!novel) return std::move(novel).error();
    store.novels.insert_or_assign(key, std::make_shared<OfflineNovel>(std::move(*novel)));
  }
  return std::nullopt;
}

}  // namespace

const json::Record<OfflineStorage>& OfflineStorage::json_record() {
  static const json::Record<OfflineStorage> record(
      "OfflineStorage",
      {json::Field<OfflineStorage>("novels", json::Presence::required, read_novels,
                                   [](const OfflineStorage& s) {
                                     auto out = nlohmann::ordered_json::object();
                                     for (const auto& [key, novel] : s.novels)
                                       out[key] = json::write(*novel);
                                     return out;
                                   })});
  return record;
}

namespace {

// The file as this program writes it, read straight from simdjson's document: every record an
// object of its own fields, each once and of its kind. Anything else (an unknown or repeated
// key, the array form of a record, a value of another kind, text that is not JSON) gives
// false, and the exact reader then reads the text or words its error; so the two never
// disagree on what a text holds.
namespace dom = simdjson::dom;

bool read_text(dom::element value, std::string& out) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  out.assign(text);
  return true;
}

bool read_optional_text(dom::element value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  return read_text(value, out.emplace());
}

bool read_i32(dom::element value, std::int32_t& out) {
  std::int64_t number;
  // A number with a fraction or an exponent is a double here, and refused as the reader does.
  if (value.type() != dom::element_type::INT64 || value.get_int64().get(number) != simdjson::SUCCESS ||
      number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  out = static_cast<std::int32_t>(number);
  return true;
}

// Calls read(index of key, value) for each member; false at an unknown or repeated key, at a
// failed read, or when a field outside `optional_fields` is missing.
template <std::size_t N, class Read>
bool read_fields(dom::element value, const std::array<std::string_view, N>& keys,
                 unsigned optional_fields, Read read) {
  dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  unsigned seen = 0;
  for (const auto field : object) {
    std::size_t i = 0;
    while (i < N && keys[i] != field.key) ++i;
    if (i == N || (seen & (1u << i)) != 0) return false;
    seen |= 1u << i;
    if (!read(i, field.value)) return false;
  }
  return (seen | optional_fields) == (1u << N) - 1;
}

bool read_chapter(dom::element value, OfflineChapter& chapter) {
  static constexpr std::array<std::string_view, 5> kKeys = {"id", "chapter_number", "title",
                                                            "content", "is_manga"};
  return read_fields(value, kKeys, 0, [&](std::size_t i, dom::element item) {
    switch (i) {
      case 0: return read_text(item, chapter.id);
      case 1: return read_i32(item, chapter.chapter_number);
      case 2: return read_text(item, chapter.title);
      case 3: return read_text(item, chapter.content);
      default: return item.get_bool().get(chapter.is_manga) == simdjson::SUCCESS;
    }
  });
}

template <class T, class Read>
bool read_array(dom::element value, std::vector<T>& out, Read read) {
  dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return false;
  out.clear();
  out.reserve(array.size());
  for (const auto item : array) {
    if (!read(item, out.emplace_back())) return false;
  }
  return true;
}

bool read_novel(dom::element value, OfflineNovel& novel) {
  static constexpr std::array<std::string_view, 9> kKeys = {
      "id", "title", "author", "cover_image", "page_count", "format", "description", "tags",
      "chapters"};
  constexpr unsigned kOptional = 1u << 3 | 1u << 6;
  return read_fields(value, kKeys, kOptional, [&](std::size_t i, dom::element item) {
    switch (i) {
      case 0: return read_text(item, novel.id);
      case 1: return read_text(item, novel.title);
      case 2: return read_text(item, novel.author);
      case 3: return read_optional_text(item, novel.cover_image);
      case 4: return read_i32(item, novel.page_count);
      case 5: return read_text(item, novel.format);
      case 6: return read_optional_text(item, novel.description);
      case 7: return read_array(item, novel.tags, read_text);
      default: return read_array(item, novel.chapters, read_chapter);
    }
  });
}

// The store's text a window at a time. Positions are offsets in the whole text; the bytes from
// the mark on stay in one buffer, which grows only when one novel is larger than it. Every byte
// read is followed in the buffer by SIMDJSON_PADDING zeros, as simdjson reads a little past
// the end of what it parses.
class TextWindow {
 public:
  // Fills up to `size` bytes; 0 at the end of the text, below 0 when it cannot be read.
  using Read = std::function<std::ptrdiff_t(char*, std::size_t)>;
  static constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();

  explicit TextWindow(Read read) : read_(std::move(read)) { allocate(kFirstCapacity); }

  // The byte at `pos` (not before the mark), or -1 past the end of the text.
  int at(std::uint64_t pos) {
    if (pos >= base_ + end_ && !fill(pos)) return -1;
    return static_cast<unsigned char>(buffer_[pos - base_]);
  }
  // The bytes from `pos` on, up to what has been read; valid until the next read.
  const char* data(std::uint64_t pos) const { return buffer_.get() + (pos - base_); }
  // Nothing before `pos` is asked for again.
  void mark(std::uint64_t pos) { mark_ = pos; }
  bool failed() const { return failed_; }

  // The first `c` at or after `pos`, or kEnd.
  std::uint64_t find(char c, std::uint64_t pos) {
    for (;;) {
      if (pos >= base_ + end_ && !fill(pos)) return kEnd;
      const char* from = data(pos);
      const std::size_t n = base_ + end_ - pos;
      if (const void* hit = std::memchr(from, c, n))
        return pos + static_cast<std::uint64_t>(static_cast<const char*>(hit) - from);
      pos += n;
    }
  }

 private:
  static constexpr std::size_t kFirstCapacity = std::size_t{4} << 20;
  static constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;

  void allocate(std::size_t capacity) {
    auto larger = std::make_unique_for_overwrite<char[]>(capacity + kPadding);
    if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = capacity;
    std::memset(buffer_.get() + end_, 0, kPadding);
  }

  // Reads until `pos` is in the buffer; false at the end of the text or on a read error.
  bool fill(std::uint64_t pos) {
    while (pos >= base_ + end_) {
      if (done_) return false;
      if (const std::size_t unused = static_cast<std::size_t>(mark_ - base_); unused > 0) {
        std::memmove(buffer_.get(), buffer_.get() + unused, end_ - unused);
        end_ -= unused;
        base_ = mark_;
      }
      if (end_ == capacity_) allocate(capacity_ * 2);
      const std::ptrdiff_t n = read_(buffer_.get() + end_, capacity_ - end_);
      if (n <= 0) {
        done_ = true;
        failed_ = n < 0;
        return false;
      }
      end_ += static_cast<std::size_t>(n);
      std::memset(buffer_.get() + end_, 0, kPadding);
    }
    return true;
  }

  Read read_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t end_ = 0;     // bytes in the buffer
  std::uint64_t base_ = 0;  // the text's offset of the buffer's first byte
  std::uint64_t mark_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

bool is_blank(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Where the string opening at `pos` closes: its last quotation mark, or kEnd. A mark is escaped
// when an odd run of backslashes stands before it.
std::uint64_t string_end(TextWindow& text, std::uint64_t pos) {
  for (std::uint64_t quote = text.find('"', pos + 1); quote != TextWindow::kEnd;
       quote = text.find('"', quote + 1)) {
    std::uint64_t backslashes = 0;
    while (quote - backslashes - 1 > pos && *text.data(quote - backslashes - 1) == '\\')
      ++backslashes;
    if (backslashes % 2 == 0) return quote;
  }
  return TextWindow::kEnd;
}

// Where the object or array opening at `pos` closes, or kEnd. Only nesting is followed: what is
// between is for simdjson to check.
std::uint64_t container_end(TextWindow& text, std::uint64_t pos) {
  std::size_t depth = 0;
  for (;;) {
    switch (text.at(pos)) {
      case -1: return TextWindow::kEnd;
      case '"':
        pos = string_end(text, pos);
        if (pos == TextWindow::kEnd) return pos;
        break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) return pos;
        break;
      default: break;
    }
    ++pos;
  }
}

// The text from `pos` to `last` (both in the window) parsed as one document.
bool parse_part(dom::parser& parser, TextWindow& text, std::uint64_t pos, std::uint64_t last,
                dom::element& out) {
  return parser.parse(text.data(pos), static_cast<std::size_t>(last - pos + 1),
                      /*realloc_if_needed=*/false)
             .get(out) == simdjson::SUCCESS;
}

// The store read one novel at a time: the text is split at the novels map's entries, and each
// key and each novel is parsed alone. What the split takes is exactly what simdjson's reading of
// the whole text would take.
std::optional<OfflineStorage> read_usual_text(TextWindow::Read read) {
  TextWindow text(std::move(read));
  dom::parser parser;
  std::uint64_t pos = 0;
  auto next = [&] {
    int c = text.at(pos);
    while (is_blank(c)) c = text.at(++pos);
    return c;
  };
  // The string at pos, parsed; pos then stands past it.
  auto key = [&](std::string& out) {
    if (next() != '"') return false;
    text.mark(pos);
    const std::uint64_t last = string_end(text, pos);
    dom::element value;
    if (last == TextWindow::kEnd || !parse_part(parser, text, pos, last, value) ||
        !read_text(value, out)) {
      return false;
    }
    pos = last + 1;
    return next() == ':' && (++pos, true);
  };

  std::string name;
  if (next() != '{' || (++pos, !key(name)) || name != "novels" || next() != '{') return std::nullopt;
  ++pos;
  OfflineStorage store;
  if (next() == '}') {
    ++pos;
  } else {
    for (;;) {
      std::string id;
      if (!key(id) || next() != '{') return std::nullopt;
      text.mark(pos);
      const std::uint64_t last = container_end(text, pos);
      dom::element value;
      OfflineNovel novel;
      if (last == TextWindow::kEnd || !parse_part(parser, text, pos, last, value) ||
          !read_novel(value, novel)) {
        return std::nullopt;
      }
      store.novels.insert_or_assign(std::move(id), std::make_shared<OfflineNovel>(std::move(novel)));
      pos = last + 1;
      const int c = next();
      ++pos;
      if (c == '}') break;
      if (c != ',') return std::nullopt;
    }
  }
  if (next() != '}') return std::nullopt;
  ++pos;
  if (next() != -1 || text.failed()) return std::nullopt;
  return store;
}

}  // namespace

std::optional<OfflineStorage> OfflineStorage::parse_usual(std::string_view text,
                                                         std::size_t most_per_read) {
  return read_usual_text([text, most_per_read](char* out, std::size_t size) mutable {
    const std::size_t n = std::min({size, text.size(), most_per_read});
    std::memcpy(out, text.data(), n);
    text.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  });
}

std::optional<OfflineStorage> OfflineStorage::read_usual(int fd) {
  return read_usual_text([fd](char* out, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd, out, size);
      if (n >= 0 || errno != EINTR) return static_cast<std::ptrdiff_t>(n);
    }
  });
}

std::expected<OfflineStorage, std::string> OfflineStorage::parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value).error());
  auto store = json_record().read(*value);
  if (!store) return std::unexpected(std::move(store).error());
  return std::move(*store);
}

}  // namespace offline
