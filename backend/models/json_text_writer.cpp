/*
 * Writes JSON text piece by piece into a caller's string, in compact or indented form. Callers
 * open a container, announce each element or key, write its value and close the container. The
 * depth sets the indentation, and one flag tells whether the current container is still empty,
 * which decides commas and the closing line break.
 */
#include "backend/models/json_text_writer.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "backend/models/text_form.hpp"

namespace models {

void JsonTextWriter::open(char bracket) {
  *out_ += bracket;
  ++depth_;
  first_ = true;
}

void JsonTextWriter::close(char bracket) {
  --depth_;
  if (!first_) newline();  // a non-empty container closes on a line of its own
  *out_ += bracket;
  // The closed container was itself an element of its parent, so the next sibling needs a comma.
  first_ = false;
}

void JsonTextWriter::key(std::string_view name) {
  element();
  string(name);
  *out_ += layout_ == Layout::indented ? ": " : ":";
}

void JsonTextWriter::element() {
  if (!first_) *out_ += ',';
  newline();
  first_ = false;
}

void JsonTextWriter::string(std::string_view text) {
  if (text::append_checked_json_string(*out_, text)) return;
  if (not_utf8_ == NotUtf8::fail) {
    // Writing goes on after this; the flag is what tells the caller that the text is unusable.
    failed_ = true;
    return;
  }
  *out_ += nlohmann::json(std::string(text))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonTextWriter::integer(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters.
  char buffer[24];
  out_->append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void JsonTextWriter::unsigned_integer(std::uint64_t value) {
  char buffer[24];
  out_->append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void JsonTextWriter::number(double finite_value) {
  text::append_json_double(*out_, finite_value);
}

void JsonTextWriter::newline() {
  if (layout_ != Layout::indented) return;
  *out_ += '\n';
  out_->append(static_cast<std::size_t>(depth_) * 2, ' ');
}

}  // namespace models
