// What a command body answers, besides its declared answer type itself.
#pragma once

#include <memory>
#include <string>

#include "common/text_pieces.hpp"

namespace commands {

// The JSON text of an answer of type T, written by the body itself. The registry hands it to the
// page as it is and never reads it again, so its numbers keep the digits their writer chose
// (the reading list's ratings: "1e16", where the value writer gives "1e+16").
template <class T>
struct Written {
  std::string text;
};

// The JSON text of an answer of type T that is too large to be held whole, written a piece at a
// time as the page's transport takes it (the offline library's listing). The pieces must be
// safe to make on any thread.
template <class T>
struct Streamed {
  std::shared_ptr<common::TextPieces> pieces;
};

}  // namespace commands
