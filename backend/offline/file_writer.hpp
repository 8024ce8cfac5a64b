// The file's pretty form and the answers' compact one, written straight from the records
// through their tables. They are exactly what nlohmann's dump(2) and dump() of the value writer's
// JSON (common::json::write) give (the tests hold them to the same bytes), at the speed of a copy:
// a library of many chapters is rewritten on every change, and listed whole at start.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "backend/offline/offline_storage.hpp"
#include "common/text_pieces.hpp"

namespace offline {

// The pretty form of the whole store, a piece at a time: each piece holds at least `piece_size`
// bytes, or one chapter, whichever is more. The pieces read the store as they go, so it must not
// change until they are done. A text that is not valid UTF-8 stops them short: they are then not
// complete(), for incomplete_pieces_reason().
std::unique_ptr<common::TextPieces> pretty_store_pieces(const OfflineStorage& store,
                                                        std::size_t piece_size = 1024 * 1024);
std::string_view incomplete_pieces_reason();

// The compact form of a JSON array of the novels, as nlohmann's dump() of their JSON value with
// invalid UTF-8 replaced, a piece at a time (pieces as above). The snapshot keeps the novels as
// they were when it was taken, so the store may change meanwhile.
std::unique_ptr<common::TextPieces> compact_novels_pieces(NovelsSnapshot novels,
                                                          std::size_t piece_size = 256 * 1024);

// The whole compact form of the novels' array at once.
std::string write_compact(NovelsSnapshot novels);

}  // namespace offline
