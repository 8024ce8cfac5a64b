/*
 * Reads BSON bytes in place: it checks their framing, steps through elements and renders values as
 * text. open_document checks the outer frame alone, then Cursor::next checks each element it
 * reaches; a nested document is merely framed until a Cursor of its own walks it, which validate
 * does at every depth. Values point into the caller's buffer, so that buffer must outlive them.
 * Value::scope and display follow stored lengths without rechecking them, so they need values that
 * already passed these checks.
 */
#include "backend/models/raw_bson.hpp"

#include <bson/bson.h>

#include <vector>

#include "common/base64.hpp"
#include "common/hex.hpp"
#include "common/number_text.hpp"
#include "common/read_errors.hpp"

namespace models::raw {
namespace {

// The largest length a signed 32-bit prefix can state; it also keeps the narrowing to 32 bits in
// open_document lossless.
constexpr std::uint32_t kMaxDocumentSize = 0x7FFFFFFF;

// The constant false lets a check set its message and fail in one return statement.
bool corrupt(std::string& error, const char* what) {
  error = "malformed BSON: ";
  error += what;
  return false;
}

bool utf8_ok(const std::uint8_t* p, std::size_t n, bool allow_nul) {
  return valid_utf8(p, n, allow_nul);
}

// A length-prefixed string (string, code, symbol, the namespace of a DB pointer) starting at
// `p` with `room` bytes left; on success returns its full size.
bool string_at(const std::uint8_t* p, std::uint32_t room, std::uint32_t& size, std::string& error) {
  // Four length bytes and a terminator are the minimum; this also keeps `room - 4` below from
  // wrapping.
  if (room < 5) return corrupt(error, "string extends past the end of its document");
  std::int32_t n = load_i32(p);
  // The stored length counts the terminator, so "abc" has n = 4 and a full size of 8. Rejecting n
  // < 1 first keeps a negative length from becoming a huge unsigned one.
  if (n < 1 || std::uint32_t(n) > room - 4) return corrupt(error, "bad string length");
  if (p[4 + n - 1] != 0) return corrupt(error, "string is not terminated by a zero byte");
  if (!utf8_ok(p + 4, std::uint32_t(n) - 1, true))
    return corrupt(error, "string is not valid UTF-8");
  size = 4 + std::uint32_t(n);
  return true;
}

// The framing of an embedded document, array or scope at `p` with `room` bytes left.
bool document_at(const std::uint8_t* p, std::uint32_t room, std::uint32_t& size,
                 std::string& error) {
  if (room < 5) return corrupt(error, "document extends past the end of its parent");
  std::int32_t n = load_i32(p);
  // This length counts itself and the closing zero, unlike a string's, so an empty document is
  // exactly 5 bytes.
  if (n < 5 || std::uint32_t(n) > room) return corrupt(error, "bad document length");
  if (p[n - 1] != 0) return corrupt(error, "document is not terminated by a zero byte");
  size = std::uint32_t(n);
  return true;
}

// Searches no further than `room`, and returns a size that includes the terminator so that the
// caller can add it to reach the next field.
bool cstring_at(const std::uint8_t* p, std::uint32_t room, std::uint32_t& size,
                std::string& error) {
  const void* z = std::memchr(p, 0, room);
  if (!z) return corrupt(error, "unterminated C string");
  size = std::uint32_t(static_cast<const std::uint8_t*>(z) - p);
  if (!utf8_ok(p, size, false)) return corrupt(error, "C string is not valid UTF-8");
  size += 1;
  return true;
}

bool fixed(std::uint32_t need, std::uint32_t room, std::uint32_t& size, std::string& error) {
  if (need > room) return corrupt(error, "value extends past the end of its document");
  size = need;
  return true;
}

// Checks the value of type `type` at `p` (with `room` bytes before the closing zero of the
// enclosing document) and yields its size.
bool value_at(std::uint8_t type, const std::uint8_t* p, std::uint32_t room, std::uint32_t& size,
              std::string& error) {
  switch (type) {
    case float64:
    case date_time:
    case timestamp:
    case int64:
      return fixed(8, room, size, error);
    case int32:
      return fixed(4, room, size, error);
    case object_id:
      return fixed(12, room, size, error);
    case decimal128:
      return fixed(16, room, size, error);
    case null:
    case undefined:
    case min_key:
    case max_key:
      size = 0;
      return true;
    case boolean:
      if (!fixed(1, room, size, error)) return false;
      if (p[0] > 1) return corrupt(error, "boolean is neither 0 nor 1");
      return true;
    case string:
    case code:
    case symbol:
      return string_at(p, room, size, error);
    case document:
    case array:
      return document_at(p, room, size, error);
    case binary: {
      if (room < 5) return corrupt(error, "binary extends past the end of its document");
      std::int32_t n = load_i32(p);
      // The length leaves out its own four bytes and the subtype byte, so n = 0 is valid and gives
      // a size of 5.
      if (n < 0 || std::uint32_t(n) > room - 5) return corrupt(error, "bad binary length");
      // The old subtype repeats a length inside its payload: 3 data bytes give n = 7 and an inner
      // length of 3. Testing n < 4 first keeps the inner read within the payload.
      if (p[4] == 0x02 && (n < 4 || load_i32(p + 5) != n - 4)) {
        return corrupt(error, "bad inner length of old binary");
      }
      size = 5 + std::uint32_t(n);
      return true;
    }
    case regex: {
      std::uint32_t a, b;
      if (!cstring_at(p, room, a, error)) return false;
      if (!cstring_at(p + a, room - a, b, error)) return false;
      size = a + b;
      return true;
    }
    case db_pointer: {
      std::uint32_t s;
      if (!string_at(p, room, s, error)) return false;
      // string_at has ensured s <= room, so the subtraction cannot wrap.
      if (room - s < 12) return corrupt(error, "DB pointer extends past the end of its document");
      size = s + 12;
      return true;
    }
    case code_with_scope: {
      if (room < 4) return corrupt(error, "code with scope extends past the end of its document");
      std::int32_t total = load_i32(p);
      // 14 is the smallest possible sum: 4 for the total, 5 for an empty string and 5 for an empty
      // scope.
      if (total < 14 || std::uint32_t(total) > room)
        return corrupt(error, "bad code with scope length");
      std::uint32_t s, d;
      if (!string_at(p + 4, std::uint32_t(total) - 4, s, error)) return false;
      if (!document_at(p + 4 + s, std::uint32_t(total) - 4 - s, d, error)) return false;
      // Both parts were bounded by `total`, not `room`, so neither can run past this value; the
      // exact sum also rejects spare bytes between or after them.
      if (4 + s + d != std::uint32_t(total)) return corrupt(error, "bad code with scope length");
      size = std::uint32_t(total);
      return true;
    }
    default:
      // Without a known type the size is unknown too, so the element cannot be skipped.
      return corrupt(error, "unknown element type");
  }
}

// Cursors of the documents being walked; the first levels live on the stack.
class CursorStack {
 public:
  // Heap slots are kept after a pop and reused: the 17th level appends heap_[0], and a later
  // return to that depth assigns over it. Growth may move the heap cursors, so a reference from
  // top() must not be held across a push.
  void push(const Value& v) {
    if (n_ < kInline) {
      inline_[n_] = Cursor(v);
    } else if (n_ - kInline < heap_.size()) {
      heap_[n_ - kInline] = Cursor(v);
    } else {
      heap_.emplace_back(v);
    }
    ++n_;
  }
  // The stack must not be empty. With n_ = 16 this is inline_[15], with n_ = 17 it is heap_[0].
  Cursor& top() { return n_ <= kInline ? inline_[n_ - 1] : heap_[n_ - 1 - kInline]; }
  void pop() { --n_; }
  bool empty() const { return n_ == 0; }

 private:
  static constexpr std::size_t kInline = 16;
  Cursor inline_[kInline];
  std::vector<Cursor> heap_;
  std::size_t n_ = 0;
};

}  // namespace

bool valid_utf8(const std::uint8_t* p, std::size_t n, bool allow_nul) {
  if (!bson_utf8_validate(reinterpret_cast<const char*>(p), n, allow_nul)) return false;
  // When zeros are allowed, libbson also accepts C0 80 as an encoding of zero. C0 never occurs in
  // well-formed UTF-8, so finding that byte is enough to reject it.
  return !allow_nul || std::memchr(p, 0xC0, n) == nullptr;
}

bool Value::is_special() const {
  switch (type) {
    case float64:
    case string:
    case document:
    case array:
    case boolean:
    case null:
    case int32:
    case int64:
      return false;
    case binary:
      return binary_subtype() != 0x00;
    default:
      return true;
  }
}

// Valid only for a checked code_with_scope value. With an empty code string the length at data + 4
// is 1, so `code` is 5 and the scope starts at offset 9; a total of 14 leaves it 5 bytes.
Value Value::scope() const {
  std::uint32_t code = 4 + load_u32(data + 4);
  return Value{document, data + 4 + code, size - 4 - code};
}

// `out` and pos_ change only on success, so calling again after an error meets the same error.
Cursor::Step Cursor::next(Element& out, std::string& error) {
  if (pos_ >= last_) return Step::end;
  std::uint8_t type = p_[pos_];
  if (type == 0) {
    corrupt(error, "end-of-document marker before the end of the document");
    return Step::error;
  }
  std::uint32_t key_start = pos_ + 1;
  const void* z = std::memchr(p_ + key_start, 0, last_ - key_start);
  if (!z) {
    corrupt(error, "key extends past the end of the document");
    return Step::error;
  }
  std::uint32_t key_len = std::uint32_t(static_cast<const std::uint8_t*>(z) - (p_ + key_start));
  if (!utf8_ok(p_ + key_start, key_len, false)) {
    corrupt(error, "key is not valid UTF-8");
    return Step::error;
  }
  // For an int32 with a one-letter key and pos_ at 4, key_start is 5, the value starts at 7 and
  // pos_ moves on to 11.
  std::uint32_t v = key_start + key_len + 1;
  std::uint32_t size;
  if (!value_at(type, p_ + v, last_ - v, size, error)) return Step::error;
  out.key = std::string_view(reinterpret_cast<const char*>(p_ + key_start), key_len);
  out.value = Value{type, p_ + v, size};
  pos_ = v + size;
  return Step::element;
}

bool open_document(std::span<const std::uint8_t> bytes, Value& out, std::string& error) {
  // Must precede the cast below, which would otherwise cut off the high bits of an oversized
  // length.
  if (bytes.size() < 5 || bytes.size() > kMaxDocumentSize)
    return corrupt(error, "bad document length");
  std::uint32_t size;
  if (!document_at(bytes.data(), std::uint32_t(bytes.size()), size, error)) return false;
  // document_at tolerates bytes after the document, as a parent has them; a top-level buffer may
  // not.
  if (size != bytes.size()) return corrupt(error, "document length does not match its buffer");
  out = Value{document, bytes.data(), size};
  return true;
}

bool open_document(const bson_t& document, Value& out, std::string& error) {
  return open_document(std::span<const std::uint8_t>(bson_get_data(&document), document.len), out,
                       error);
}

// Expects the framing of `value` itself to be checked already, and stops at the first error found
// below it.
bool validate(const Value& value, std::string& error) {
  Value root;
  if (value.type == document || value.type == array) {
    root = value;
  } else if (value.type == code_with_scope) {
    root = value.scope();
  } else {
    return true;  // a scalar is checked whole by its framing
  }
  // Nesting is walked with an explicit stack: stored data decides its depth.
  CursorStack stack;
  stack.push(root);
  while (!stack.empty()) {
    Element e;
    switch (stack.top().next(e, error)) {
      case Cursor::Step::error:
        return false;
      case Cursor::Step::end:
        stack.pop();
        break;
      case Cursor::Step::element:
        if (e.value.type == document || e.value.type == array) {
          // The parent's cursor has already moved past this child, so popping the child resumes at
          // the next sibling.
          stack.push(e.value);
        } else if (e.value.type == code_with_scope) {
          stack.push(e.value.scope());
        }
        break;
    }
  }
  return true;
}

namespace {

using common::number::append_int;

constexpr std::size_t kDisplayLimit = 200;
constexpr int kDisplayDepth = 8;

// Depth-limited: the display is cut off well before the stack could matter.
void display_into(std::string& out, const Value& v, int depth) {
  // Tested between values, so one long string can still overshoot the limit; display does the
  // exact cut.
  if (out.size() > kDisplayLimit) return;
  switch (v.type) {
    case float64:
      common::append_float_description(out, v.as_double());
      return;
    case string:
      common::append_quoted(out, v.as_string());
      return;
    case boolean:
      out += v.as_bool() ? "true" : "false";
      return;
    case null:
      out += "null";
      return;
    case int32:
      append_int(out, v.as_int32());
      return;
    case int64:
      append_int(out, v.as_int64());
      return;
    case document:
    case array: {
      bool doc = v.type == document;
      // The outermost value has depth 0, so containers are opened at depths 0 to 7 and abbreviated
      // at 8.
      if (depth >= kDisplayDepth) {
        out += doc ? "{ ... }" : "[ ... ]";
        return;
      }
      Cursor c(v);
      Element e;
      std::string ignored;
      bool first = true;
      out += doc ? "{" : "[";
      // An element that fails its check ends the listing just as the end of the document does, and
      // the message is dropped.
      while (c.next(e, ignored) == Cursor::Step::element) {
        if (out.size() > kDisplayLimit) break;
        // Yields `{ "a": 1, "b": [1, 2] }`, with `{}` and `[]` for empty containers.
        out += first ? (doc ? " " : "") : ", ";
        first = false;
        if (doc) {
          common::append_quoted(out, e.key);
          out += ": ";
        }
        display_into(out, e.value, depth + 1);
      }
      out += doc ? (first ? "}" : " }") : "]";
      return;
    }
    case object_id:
      out += "{ \"$oid\": \"";
      common::append_hex(out, {v.data, 12});
      out += "\" }";
      return;
    case date_time:
      out += "{ \"$date\": { \"$numberLong\": \"";
      append_int(out, v.as_int64());
      out += "\" } }";
      return;
    case timestamp:
      out += "{ \"$timestamp\": { \"t\": ";
      // The increment is stored in the first four bytes and the time in the last four, hence the
      // reversed reads.
      append_int(out, load_u32(v.data + 4));
      out += ", \"i\": ";
      append_int(out, load_u32(v.data));
      out += " } }";
      return;
    case binary: {
      const std::uint8_t subtype = v.binary_subtype();
      auto bytes = v.binary_bytes();
      out += "{ \"$binary\": { \"subType\": \"";
      common::append_hex(out, {&subtype, 1});
      out += "\", \"base64\": \"";
      out += common::base64_encode(bytes);
      out += "\" } }";
      return;
    }
    case regex: {
      const char* pattern = reinterpret_cast<const char*>(v.data);
      auto z = static_cast<const char*>(std::memchr(pattern, 0, v.size));  // framing checked
      std::string_view pat(pattern, std::size_t(z - pattern));
      // The 2 stands for both terminators: pattern "ab" with option "i" has size 5, leaving 5 - 2
      // - 2 = 1.
      std::string_view opts(z + 1, v.size - pat.size() - 2);
      out += "{ \"$regularExpression\": { \"pattern\": ";
      common::append_quoted(out, pat);
      out += ", \"options\": ";
      common::append_quoted(out, opts);
      out += " } }";
      return;
    }
    case db_pointer:
      out += "{ \"$dbPointer\": { \"$ref\": ";
      common::append_quoted(out, v.as_string());
      out += ", \"$id\": { \"$oid\": \"";
      common::append_hex(out, {v.data + 4 + load_u32(v.data), 12});
      out += "\" } } }";
      return;
    case code:
      out += "{ \"$code\": ";
      common::append_quoted(out, v.as_string());
      out += " }";
      return;
    case code_with_scope:
      out += "{ \"$code\": ";
      // Skipping the total length leaves the code's own length prefix in front, the layout of a
      // plain string value.
      common::append_quoted(out, Value{string, v.data + 4, v.size - 4}.as_string());
      out += ", \"$scope\": ";
      display_into(out, v.scope(), depth + 1);
      out += " }";
      return;
    case symbol:
      out += "{ \"$symbol\": ";
      common::append_quoted(out, v.as_string());
      out += " }";
      return;
    case decimal128:
      out += "{ \"$numberDecimalBytes\": \"";
      common::append_hex(out, {v.data, 16});
      out += "\" }";
      return;
    case undefined:
      out += "{ \"$undefined\": true }";
      return;
    case min_key:
      out += "{ \"$minKey\": 1 }";
      return;
    case max_key:
      out += "{ \"$maxKey\": 1 }";
      return;
    default:
      out += "?";
      return;
  }
}

}  // namespace

// Scalars are shown with their value, containers by kind alone. Strings are not shortened here,
// unlike in display.
std::string describe(const Value& v) {
  std::string out;
  switch (v.type) {
    case float64:
      out = "floating point `";
      common::append_float_description(out, v.as_double());
      out += '`';
      break;
    case string:
      out = "string ";
      common::append_quoted(out, v.as_string());
      break;
    case array:
      out = "sequence";
      break;
    case boolean:
      out = v.as_bool() ? "boolean `true`" : "boolean `false`";
      break;
    case null:
      out = "unit value";
      break;
    case int32:
    case int64:
      out = "integer `";
      append_int(out, v.type == int32 ? v.as_int32() : v.as_int64());
      out += '`';
      break;
    case binary:
      out = v.binary_subtype() == 0 ? "byte array" : "map";
      break;
    default:  // embedded documents and every special value
      out = "map";
      break;
  }
  return out;
}

std::string display(const Value& v) {
  std::string out;
  display_into(out, v, 0);
  if (out.size() > kDisplayLimit) {
    // out[cut] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte: a two-byte character at 199 and 200 goes entirely, leaving 199 bytes
    // before the dots. Text of exactly 200 bytes is left whole.
    std::size_t cut = kDisplayLimit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

}  // namespace models::raw
