#pragma once

// The short names the record types' field tables are written in. Included only by the files
// that define a `record_def()`, so the names stay out of every reader of the model headers.

#include "backend/models/record_reader.hpp"

namespace models {

using detail::field;
using detail::field_with;
using detail::members_of;
using detail::Presence;
constexpr Presence kRequired = Presence::required;
constexpr Presence kDefaulted = Presence::defaulted;
constexpr Presence kOptional = Presence::optional;

}  // namespace models
