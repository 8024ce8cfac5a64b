// JSON text written as a record's table walks it: the compact form of nlohmann's dump() or the
// indented one of dump(2), byte for byte for texts that are UTF-8, at the speed of a copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace common::json {

class JsonTextWriter final : public TextWriter {
 public:
  enum class Layout : unsigned char { compact, indented };
  // What a text that is not UTF-8 becomes: written with replacement characters, as nlohmann
  // writes it, or the end of the writing (failed() then holds, and the text is not whole).
  enum class NotUtf8 : unsigned char { replace, fail };

  JsonTextWriter(Layout layout, NotUtf8 not_utf8) : layout_(layout), not_utf8_(not_utf8) {}

  // Where the next text goes; the writer's place in the document is kept across targets.
  void into(std::string& out) { out_ = &out; }
  bool failed() const { return failed_; }

  void begin_object() override { open('{'); }
  void key(std::string_view name) override;
  void end_object() override { close('}'); }
  void begin_array() override { open('['); }
  void element() override;
  void end_array() override { close(']'); }
  void string(std::string_view text) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  // The shortest round-trip digits, as number::append_json_number writes them ("4.0", "1e16").
  void number(double finite_value) override;
  void boolean(bool value) override { *out_ += value ? "true" : "false"; }
  void null() override { *out_ += "null"; }

 private:
  void open(char bracket);
  void close(char bracket);
  void newline();

  std::string* out_ = nullptr;
  Layout layout_;
  NotUtf8 not_utf8_;
  int depth_ = 0;
  bool first_ = true;
  bool failed_ = false;
};

// nlohmann's compact text of `value` (its dump()), with a text that is not UTF-8 written with
// replacement characters where dump() would throw.
template <class J>
std::string dump_compact(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// A JSON string: `"` and `\` escaped, \b \t \n \f \r, other characters below 0x20 as \u00xx;
// everything else, non-ASCII included, as it is.
void append_json_string(std::string& out, std::string_view utf8);

// The same JSON string, checking in the same pass that the text is strict UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF, no truncated sequence). False, with out as it
// was, when it is not.
bool append_checked_json_string(std::string& out, std::string_view utf8);

// The checked JSON string of a text that is strict UTF-8, in a string of its exact size (a text
// can be a whole file, and its JSON form up to six times as long): the escapes are counted
// first. None when the text is not UTF-8.
std::optional<std::string> checked_json_string(std::string_view utf8);

}  // namespace common::json
