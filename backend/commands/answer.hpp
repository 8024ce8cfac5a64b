// What a command body answers.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "common/text_pieces.hpp"

namespace commands {

using Json = nlohmann::ordered_json;
// What a command body answers: its JSON value, or the error text the page receives.
using Answer = common::Expected<Json>;

// JSON text that a record's own writer has already written. The registry hands it to the page
// as it is and never reads it again, so its numbers keep the digits their writer chose.
struct RawJson {
  std::string text;
};
// What a body that writes its own JSON text answers.
using RawAnswer = common::Expected<RawJson>;

// JSON text too large to be held whole, written a piece at a time as the page's transport takes
// it. The pieces must be safe to make on any thread.
struct StreamedJson {
  std::shared_ptr<common::TextPieces> pieces;
};
using StreamedAnswer = common::Expected<StreamedJson>;

}  // namespace commands
