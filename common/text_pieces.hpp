// A text made a piece at a time while it is sent on, for an answer too large to be held whole.
#pragma once

#include <string>

namespace common {

class TextPieces {
 public:
  virtual ~TextPieces() = default;
  // Appends the next piece to `out`; false, with nothing appended, once the text is complete.
  // Each call is a bounded step of work, so that a caller on the window's thread stays
  // responsive between pieces.
  virtual bool next(std::string& out) = 0;

  // False when the pieces stopped short of the text's end, as it could not be written whole;
  // what they appended is then not the text, and must not be used as it.
  virtual bool complete() const { return true; }

  // The rest of the text, appended whole.
  void drain_into(std::string& out) {
    while (next(out)) {
    }
  }
};

}  // namespace common
