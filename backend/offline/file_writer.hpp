// The file's pretty form, written straight from the records. It produces exactly what
// nlohmann's dump(2) of offline::to_json gives (the tests hold the two to the same bytes), at
// the speed of a copy: a library of many chapters is rewritten on every change.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace offline {

class OfflineStorage;

// Appends text as a JSON string: UTF-8 as is; only the quotation mark, the backslash and the
// characters below U+0020 escaped. False (out untouched) when text is not valid UTF-8.
bool append_json_string(std::string& out, std::string_view text);

// The pretty form of the whole store; the error names what could not be written.
std::expected<std::string, std::string> write_pretty(const OfflineStorage& store);

}  // namespace offline
