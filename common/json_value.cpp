/*
 * Implements lookup and clean-up on Value, conversion to and from nlohmann's types, and the
 * parser. Parsing runs nlohmann's SAX parser over the text: TrackingIterator feeds it bytes and
 * records how far it has read, and Builder turns its events into a Value tree. The two share one
 * pointer, which lets Builder give a line and column for errors it raises itself. Objects are
 * lists of key and value pairs, so repeated keys survive parsing; find() and collapse_duplicates()
 * both let the last one win.
 */
#include "common/json_value.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <string_view>

namespace common::json {

// Expects a numeric kind, since whatever is not an integer is read as a float. Integers beyond
// 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double Value::as_number() const {
  switch (kind()) {
    case Kind::signed_int:
      return static_cast<double>(as_int());
    case Kind::unsigned_int:
      return static_cast<double>(as_uint());
    default:
      return as_float();
  }
}

// Searches from the back so that the last of several equal keys is found: "a" in {"a":1,"a":2}
// gives 2. Null means either no such key or not an object. The pointer leads into this value and
// lasts only while its members are left in place.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& members = as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// Leaves each key once, at the place of its first member and with the value of its last, at all
// depths: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}. Values that are dropped are not visited.
void Value::collapse_duplicates() {
  // A worklist instead of recursion: the containers still to collapse. Pointers into a
  // container stay valid because it is not changed again once its children are queued.
  std::vector<Value*> pending{this};
  // Declared outside the loop so that their storage is reused from one object to the next.
  std::vector<std::size_t> order;
  std::vector<std::size_t> last_of;  // for the first member of each key: its key's last member
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  while (!pending.empty()) {
    Value* v = pending.back();
    pending.pop_back();
    if (v->is_array()) {
      for (auto& item : v->as_array()) {
        if (item.is_array() || item.is_object()) pending.push_back(&item);
      }
      continue;
    }
    if (!v->is_object()) continue;
    auto& members = v->as_object();
    const std::size_t n = members.size();
    // Equal keys found by sorting, not hashing: page-chosen keys cannot make it quadratic.
    // The sort is stable, so each run of equal keys lists its members in document order.
    order.resize(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return members[a].first < members[b].first;
    });
    // Clears what the previous object left; an entry that stays kDropped marks a later repeat of a
    // key.
    last_of.assign(n, kDropped);
    bool repeated = false;
    // Walks the runs of equal keys in sorted order. For keys a, b, a the order is 0, 2, 1: the run
    // of a sets last_of[0] to 2, the run of b sets last_of[1] to 1, and last_of[2] stays dropped.
    for (std::size_t run = 0; run < n;) {
      std::size_t end = run + 1;
      while (end < n && members[order[end]].first == members[order[run]].first) ++end;
      last_of[order[run]] = order[end - 1];
      repeated = repeated || end - run > 1;
      run = end;
    }
    // An object without repeats keeps its storage and is not rebuilt.
    if (repeated) {
      Object unique;
      for (std::size_t i = 0; i < n; ++i) {
        if (last_of[i] == kDropped) continue;
        // The key comes from the first member and the value from the last. Runs do not overlap, so
        // nothing is moved from twice.
        unique.emplace_back(std::move(members[i].first), std::move(members[last_of[i]].second));
      }
      members = std::move(unique);
    }
    // Comes after the members were replaced, because the queued pointers must lead into the final
    // storage.
    for (auto& member : members) {
      if (member.second.is_array() || member.second.is_object()) pending.push_back(&member.second);
    }
  }
}

namespace {

// Recurses once per level of nesting, so the stack it needs grows with the depth of the value.
template <class J>
J to_nlohmann_as(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      return J(nullptr);
    case Kind::boolean:
      return J(v.as_bool());
    case Kind::signed_int:
      return J(v.as_int());
    case Kind::unsigned_int:
      return J(v.as_uint());
    case Kind::floating:
      // JSON has no NaN or infinity; they become null, as in write_text.
      return std::isfinite(v.as_float()) ? J(v.as_float()) : J(nullptr);
    case Kind::string:
      return J(v.as_string());
    case Kind::array: {
      J out = J::array();
      for (const auto& item : v.as_array()) out.push_back(to_nlohmann_as<J>(item));
      return out;
    }
    case Kind::object: {
      J out = J::object();
      // Assigning by key folds repeats as collapse_duplicates does: the first occurrence fixes the
      // place, the last one the value.
      for (const auto& [key, item] : v.as_object()) out[key] = to_nlohmann_as<J>(item);
      return out;
    }
  }
  return J(nullptr);
}

// Serves both nlohmann::json and ordered_json, which share the same value_t. Recurses once per
// level of nesting.
template <class J>
Value from_nlohmann_as(const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Value();
    case nlohmann::json::value_t::boolean:
      return Value(j.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(j.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Value(j.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Value(j.template get<double>());
    case nlohmann::json::value_t::string:
      // Takes the string by reference, which spares the temporary copy that get<std::string>()
      // would make.
      return Value(j.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      Value::Array out;
      out.reserve(j.size());
      for (const auto& item : j) out.push_back(from_nlohmann_as(item));
      return Value(std::move(out));
    }
    case nlohmann::json::value_t::object: {
      Value::Object out;
      out.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it)
        out.emplace_back(it.key(), from_nlohmann_as(it.value()));
      return Value(std::move(out));
    }
    // JSON has no binary kind, so the bytes become an array of numbers, 01 FF giving [1, 255]; the
    // subtype is dropped.
    case nlohmann::json::value_t::binary: {
      Value::Array out;
      for (auto byte : j.get_binary()) out.emplace_back(static_cast<std::uint64_t>(byte));
      return Value(std::move(out));
    }
  }
  return Value();
}

// Reads the text through a pointer that the parser's input adapter advances, so the builder
// knows how many bytes have been consumed when an event arrives.
struct TrackingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  // Points at the Builder's own slot, so copies of the iterator all report to the same place.
  const char** consumed = nullptr;

  reference operator*() const { return *p; }
  TrackingIterator& operator++() {
    ++p;
    *consumed = p;
    return *this;
  }
  // Goes through the prefix form so that the slot is updated here too.
  TrackingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) {
    return a.p == b.p;
  }
};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Tells whether nlohmann's token text is just one string, number or literal, so that its length
// leads back to its first byte. "23" and "true" pass; text that mixes in brackets, spaces or
// commas does not, unless it starts with a quote.
bool is_whole_token(std::string_view token) {
  if (token.empty()) return false;
  if (token.front() == '"') return true;
  const auto all_of = [&](auto pred) {
    for (const char c : token) {
      if (!pred(c)) return false;
    }
    return true;
  };
  return all_of([](char c) {
           return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                  c == 'E';
         }) ||
         all_of([](char c) { return c >= 'a' && c <= 'z'; });
}

// Builds the tree in place: stack_ holds the open containers, outermost first, and a new value
// goes into the last of them. An event that returns false ends the parse, with error_ set
// beforehand.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Builder(std::string_view text, std::size_t max_values)
      : text_(text), consumed_(text.data()), max_values_(max_values) {}

  const char** consumed_slot() { return &consumed_; }
  // Moves the tree out, so it is called once, after a successful parse.
  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

  bool null() override { return put(Value()); }
  bool boolean(bool val) override { return put(Value(val)); }
  bool number_integer(number_integer_t val) override { return put(Value(val)); }
  bool number_unsigned(number_unsigned_t val) override { return put(Value(val)); }
  bool number_float(number_float_t val, const string_t&) override {
    // Gives the same message as the "number overflow" case of parse_error.
    if (!std::isfinite(val)) return fail_here("number out of range");
    return put(Value(val));
  }
  bool string(string_t& val) override { return put(Value(std::move(val))); }
  bool binary(binary_t&) override { return fail_here("expected value"); }

  bool start_object(std::size_t) override { return open(Value(Value::Object{})); }
  // Holds the name until the value arrives. One slot is enough despite nesting, because open()
  // moves the name into the parent before the child's first key comes. Keys do not count towards
  // the value limit.
  bool key(string_t& val) override {
    key_ = std::move(val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Value::Array{})); }
  bool end_array() override { return close(); }

  // Turns nlohmann's wording into short messages with a position. It matches phrases of the
  // library's text, so a change of wording there would change the message chosen here. The order
  // of the tests matters, as several can hold at once.
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    const std::string_view what = ex.what();
    // `position` counts the bytes read, the offending one included (or the end of input).
    const bool at_eof = position > text_.size() || last_token.empty() ||
                        contains(what, "unexpected end of input") ||
                        contains(what, "missing closing quote");
    std::string message;
    if (root_done_ && stack_.empty()) {
      message = "trailing characters";
    } else if (contains(what, "ill-formed UTF-8")) {
      message = "invalid unicode code point";
    } else if (contains(what, "missing closing quote")) {
      message = "EOF while parsing a string";
    } else if (at_eof) {
      // The innermost open container names what was cut short: "[1," ends while parsing a list, an
      // empty text while parsing a value.
      if (stack_.empty()) {
        message = "EOF while parsing a value";
      } else if (stack_.back()->is_object()) {
        message = "EOF while parsing an object";
      } else {
        message = "EOF while parsing a list";
      }
    } else if (contains(what, "control character")) {
      message = "control character (\\u0000-\\u001F) found while parsing a string";
    } else if (contains(what, "must be followed by U+DC00")) {
      message = "lone leading surrogate in hex escape";
    } else if (contains(what, "must follow U+D800")) {
      message = "invalid unicode code point";
    } else if (contains(what, "4 hex digits") || contains(what, "after backslash")) {
      message = "invalid escape";
    } else if (contains(what, "number overflow")) {
      message = "number out of range";
    } else if (contains(what, "invalid number")) {
      message = "invalid number";
    } else if (contains(what, "invalid literal") && !last_token.empty() &&
               (last_token[0] == 't' || last_token[0] == 'f' || last_token[0] == 'n')) {
      message = "expected ident";
    } else if (contains(what, "while parsing object key")) {
      message = "key must be a string";
    } else if (contains(what, "while parsing object separator")) {
      message = "expected `:`";
    } else if (contains(what, "while parsing object -")) {
      // The dash ends the context in nlohmann's message, so this phrase does not match an error
      // about an object key or separator.
      message = "expected `,` or `}`";
    } else if (contains(what, "while parsing array")) {
      message = "expected `,` or `]`";
    } else {
      message = "expected value";
    }
    // A lexer error points at the byte it stopped on, an unexpected token at its first byte.
    // nlohmann's token text is exact for strings, numbers and literals; after punctuation
    // it also holds earlier bytes, but punctuation is one byte long.
    std::size_t index = position - 1;
    // "last read:" marks an error raised by the lexer. The size test keeps the unsigned
    // subtraction from wrapping.
    if (!contains(what, "last read:") && !contains(what, "number overflow") &&
        is_whole_token(last_token) && last_token.size() <= position) {
      // In "[1 23]" the parser has read 5 bytes when it rejects 23; 5 - 2 gives index 3, reported
      // as column 4.
      index = position - last_token.size();
    }
    set_error(message, at_eof ? text_.size() : index, at_eof);
    return false;
  }

 private:
  // Counts one more value; false (with the error set) past the limit.
  bool count_value() {
    // A container counts as one value besides its contents, so [1,2] needs a limit of at least 3.
    if (values_ < max_values_) {
      ++values_;
      return true;
    }
    return fail_here(std::string(kTooManyValues) + std::to_string(max_values_) + " values");
  }

  // Attaches a finished scalar to the innermost open container, or makes it the root when none is
  // open.
  bool put(Value v) {
    if (!count_value()) return false;
    if (stack_.empty()) {
      root_ = std::move(v);
      root_done_ = true;
      return true;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      top.as_array().push_back(std::move(v));
    } else {
      top.as_object().emplace_back(std::move(key_), std::move(v));
    }
    return true;
  }

  bool open(Value container) {
    // Checked before the value is attached, so at most kMaxDepth containers are ever open.
    if (stack_.size() >= kMaxDepth) return fail_here(std::string(kTooDeep));
    if (!count_value()) return false;
    Value* slot = nullptr;
    if (stack_.empty()) {
      root_ = std::move(container);
      slot = &root_;
    } else {
      // Siblings may move when the parent grows, but only the open chain is pointed to, and
      // a parent does not grow while its child is open.
      Value& top = *stack_.back();
      if (top.is_array()) {
        top.as_array().push_back(std::move(container));
        // Taken after the insertion, which may have moved the array's elements.
        slot = &top.as_array().back();
      } else {
        top.as_object().emplace_back(std::move(key_), std::move(container));
        slot = &top.as_object().back().second;
      }
    }
    stack_.push_back(slot);
    return true;
  }

  // The container already sits in its parent, so closing only drops the pointer. The parser pairs
  // each end with a start, so the stack is not empty here.
  bool close() {
    stack_.pop_back();
    if (stack_.empty()) root_done_ = true;
    return true;
  }

  bool fail_here(std::string_view message) {
    // Counts the bytes the parser has taken, which for a number includes the one that ended it:
    // [1,2] with a limit of 2 fails on the 2 but reports column 5, the bracket.
    const auto read = static_cast<std::size_t>(consumed_ - text_.data());
    set_error(message, read == 0 ? 0 : read - 1, false);
    return false;
  }

  // Line and column of the byte at `index` (1-based column); at the end of input, the column
  // of the last byte read (0 right after a line feed).
  void set_error(std::string_view message, std::size_t index, bool at_eof) {
    // An index past the text, as a position beyond the end can yield, is brought back to the end.
    if (index > text_.size()) index = text_.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    const std::size_t column = at_eof ? index - line_start : index - line_start + 1;
    error_ = std::string(message) + " at line " + std::to_string(line) + " column " +
             std::to_string(column);
  }

  // Only a view: the text has to outlive the Builder.
  std::string_view text_;
  // One past the last byte read, written by TrackingIterator and read by fail_here().
  const char* consumed_;
  Value root_;
  // Tells an empty stack after the root is complete from one before any value has come.
  bool root_done_ = false;
  std::vector<Value*> stack_;
  std::size_t max_values_;
  std::size_t values_ = 0;
  std::string key_;
  std::string error_;
};

}  // namespace

nlohmann::ordered_json to_nlohmann(const Value& v) {
  return to_nlohmann_as<nlohmann::ordered_json>(v);
}
Value from_nlohmann(const nlohmann::ordered_json& j) {
  return from_nlohmann_as(j);
}
// nlohmann::json keeps its keys sorted, so the members come out in key order and not in that of
// the source text.
Value from_nlohmann(const nlohmann::json& j) {
  return from_nlohmann_as(j);
}

namespace detail {

// Returns nothing on success and the error message otherwise; out is assigned only on success.
// Repeated keys are kept.
std::optional<std::string> parse_into(std::string_view text, Value& out, std::size_t max_values) {
  Builder builder(text, max_values);
  // nlohmann skips a UTF-8 byte-order mark; a JSON text must not start with one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string("expected value at line 1 column 1");
  TrackingIterator first{text.data(), builder.consumed_slot()};
  TrackingIterator last{text.data() + text.size(), builder.consumed_slot()};
  const bool ok =
      nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    // Covers a parse that stopped without any event having set a message.
    if (builder.error().empty()) return std::string("expected value at line 1 column 1");
    return builder.error();
  }
  out = builder.take();
  return std::nullopt;
}

}  // namespace detail

}  // namespace common::json
