/*
 * Converts 12-byte ids to and from hexadecimal text; text that does not parse gives no id, never a
 * partial one.
 */
#include "backend/models/bson_types.hpp"

#include "common/hex.hpp"

namespace models {

std::string ObjectId::to_hex() const {
  std::string out;
  out.reserve(2 * bytes.size());
  common::append_hex(out, bytes);
  return out;
}

std::optional<ObjectId> ObjectId::from_hex(std::string_view hex) {
  ObjectId id;
  if (!common::bytes_from_hex(hex, id.bytes)) return std::nullopt;
  return id;
}

}  // namespace models
