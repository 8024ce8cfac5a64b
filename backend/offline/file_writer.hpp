// The file's pretty form and the answers' compact one, written straight from the records. They
// are exactly what nlohmann's dump(2) and dump() of offline::to_json give (the tests hold them
// to the same bytes), at the speed of a copy: a library of many chapters is rewritten on every
// change, and listed whole at start.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace offline {

class OfflineStorage;

// Appends text as a JSON string: UTF-8 as is; only the quotation mark, the backslash and the
// characters below U+0020 escaped. False (out untouched) when text is not valid UTF-8.
bool append_json_string(std::string& out, std::string_view text);

// The pretty form of the whole store; the error names what could not be written.
std::expected<std::string, std::string> write_pretty(const OfflineStorage& store);

struct OfflineNovel;
// The compact form (nlohmann's dump() of to_json) of a JSON array of the novels.
std::expected<std::string, std::string> write_compact(std::span<const OfflineNovel* const> novels);

}  // namespace offline
