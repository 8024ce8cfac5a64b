#include "backend/offline/offline_storage.hpp"
#include "common/expected.hpp"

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

namespace {

// The file as this program writes it, read straight from simdjson's document: every record an
// object of its own fields, each once and of its kind. Anything else (an unknown or repeated
// key, the array form of a record, a value of another kind, text that is not JSON) gives
// false, and the exact reader then reads the text or words its error; so the two never
// disagree on what a text holds.
namespace dom = simdjson::dom;

// A value of simdjson's document, read as the records' tables read it.
class SimdValue final : public json::QuickValue {
 public:
  explicit SimdValue(dom::element value) : value_(value) {}

  bool is_null() override { return value_.is_null(); }
  bool string(std::string& out) override {
    std::string_view text;
    if (value_.get_string().get(text) != simdjson::SUCCESS) return false;
    out.assign(text);
    return true;
  }
  bool boolean(bool& out) override { return value_.get_bool().get(out) == simdjson::SUCCESS; }
  // A number with a fraction or an exponent is a double here, and refused as the reader does.
  bool integer(std::int64_t& out) override {
    return value_.type() == dom::element_type::INT64 &&
           value_.get_int64().get(out) == simdjson::SUCCESS;
  }
  bool unsigned_integer(std::uint64_t& out) override {
    if (value_.type() == dom::element_type::UINT64)
      return value_.get_uint64().get(out) == simdjson::SUCCESS;
    std::int64_t n;
    if (!integer(n) || n < 0) return false;
    out = static_cast<std::uint64_t>(n);
    return true;
  }
  bool number(double& out) override { return value_.get_double().get(out) == simdjson::SUCCESS; }
  bool elements(const std::function<bool(json::QuickValue&)>& each) override {
    dom::array array;
    if (value_.get_array().get(array) != simdjson::SUCCESS) return false;
    for (const auto item : array) {
      SimdValue value(item);
      if (!each(value)) return false;
    }
    return true;
  }
  bool members(const std::function<bool(std::string_view, json::QuickValue&)>& each) override {
    dom::object object;
    if (value_.get_object().get(object) != simdjson::SUCCESS) return false;
    for (const auto field : object) {
      SimdValue value(field.value);
      if (!each(field.key, value)) return false;
    }
    return true;
  }

 private:
  dom::element value_;
};

bool read_text(dom::element value, std::string& out) {
  return SimdValue(value).string(out);
}

bool read_novel(dom::element value, OfflineNovel& novel) {
  SimdValue in(value);
  return OfflineNovel::json_record().quick_read(in, novel);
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

bool is_blank(int c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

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
      case -1:
        return TextWindow::kEnd;
      case '"':
        pos = string_end(text, pos);
        if (pos == TextWindow::kEnd) return pos;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return pos;
        break;
      default:
        break;
    }
    ++pos;
  }
}

// The text from `pos` to `last` (both in the window) parsed as one document.
bool parse_part(dom::parser& parser, TextWindow& text, std::uint64_t pos, std::uint64_t last,
                dom::element& out) {
  return parser
             .parse(text.data(pos), static_cast<std::size_t>(last - pos + 1),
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
  if (next() != '{' || (++pos, !key(name)) || name != "novels" || next() != '{')
    return std::nullopt;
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
      store.novels.insert_or_assign(std::move(id),
                                    std::make_shared<OfflineNovel>(std::move(novel)));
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

common::Expected<OfflineStorage> OfflineStorage::parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return common::unexpected(std::move(value).error());
  auto store = json_record().read(*value);
  if (!store) return common::unexpected(std::move(store).error());
  return std::move(*store);
}

}  // namespace offline
