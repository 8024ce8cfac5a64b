#pragma once

// A bounds-checked view of raw BSON bytes as the database driver returns them.
//
// libbson's public iterator reports a corrupt element and the end of a document the same way,
// and hands out strings without checking their UTF-8 (a boolean byte other than 0 or 1 it does
// refuse, as of libbson 1.23), so the records are read through this small cursor instead. Every
// element is checked before it is handed out: a known type byte, a key ended by a zero byte
// inside the document and valid as UTF-8, a value whose length stays inside the document,
// UTF-8 strings (NUL allowed, lengths kept), booleans of 0 or 1, the inner lengths of code with
// scope and old binary. Nested documents are checked when they are entered, so a value that is
// never looked at costs nothing until it is walked by `validate`.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

typedef struct _bson_t bson_t;

namespace models::raw {

enum Type : std::uint8_t {
  float64 = 0x01,
  string = 0x02,
  document = 0x03,
  array = 0x04,
  binary = 0x05,
  undefined = 0x06,
  object_id = 0x07,
  boolean = 0x08,
  date_time = 0x09,
  null = 0x0A,
  regex = 0x0B,
  db_pointer = 0x0C,
  code = 0x0D,
  symbol = 0x0E,
  code_with_scope = 0x0F,
  int32 = 0x10,
  timestamp = 0x11,
  int64 = 0x12,
  decimal128 = 0x13,
  max_key = 0x7F,
  min_key = 0xFF,
};

inline std::int32_t load_i32(const std::uint8_t* p) {
  std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                    std::uint32_t(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(load_i32(p));
}
inline std::int64_t load_i64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(load_u32(p) | std::uint64_t(load_u32(p + 4)) << 32);
}

// One value whose framing has been checked: `data` points at its first byte, `size` is its
// full length in the enclosing document.
struct Value {
  std::uint8_t type = null;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;

  double as_double() const {
    std::uint64_t bits = static_cast<std::uint64_t>(load_i64(data));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::int32_t as_int32() const { return load_i32(data); }
  std::int64_t as_int64() const { return load_i64(data); }
  bool as_bool() const { return data[0] != 0; }
  // string, code, symbol: the text without its length and trailing zero.
  std::string_view as_string() const {
    return {reinterpret_cast<const char*>(data + 4), load_u32(data) - 1};
  }
  std::uint8_t binary_subtype() const { return data[4]; }
  // The payload of a binary value; for the old subtype 2 without its inner length.
  std::span<const std::uint8_t> binary_bytes() const {
    std::uint32_t n = load_u32(data);
    if (data[4] == 0x02) return {data + 9, n - 4};
    return {data + 5, n};
  }
  // binary of the generic subtype is a plain value; every other kind but the nine plain and
  // container kinds is a special value.
  bool is_special() const;
  // The scope document of code with scope.
  Value scope() const;
};

struct Element {
  std::string_view key;
  Value value;
};

// The elements of one document or array, checked one by one.
class Cursor {
 public:
  enum class Step { element, end, error };

  Cursor() = default;
  // `container` must be a document, array or scope value whose outer framing is checked.
  explicit Cursor(const Value& container)
      : p_(container.data), pos_(4), last_(container.size - 1) {}

  Step next(Element& out, std::string& error);

 private:
  const std::uint8_t* p_ = nullptr;
  std::uint32_t pos_ = 0;
  std::uint32_t last_ = 0;  // offset of the document's closing zero
};

// Checks the outer framing of a whole document (length prefix equal to the buffer size,
// closing zero) and presents it as a document value.
bool open_document(std::span<const std::uint8_t> bytes, Value& out, std::string& error);
bool open_document(const bson_t& document, Value& out, std::string& error);

// UTF-8 as the records take it: libbson's check (NUL allowed where asked), and without the
// two-byte overlong form of NUL that libbson lets through with NUL allowed, which no valid
// UTF-8 text holds and no JSON reader of the UI would accept.
bool valid_utf8(const std::uint8_t* bytes, std::size_t size, bool allow_nul);

// Walks the whole value, nested documents, arrays and scopes included, without recursion.
bool validate(const Value& value, std::string& error);

// "floating point `1.0`", "string \"x\"", "map", ... : the value as the error texts describe it.
std::string describe(const Value& value);

// The value in a short extended-JSON-like display form, for texts that show a found value.
// Deep or long values are cut off with "...".
std::string display(const Value& value);

}  // namespace models::raw
