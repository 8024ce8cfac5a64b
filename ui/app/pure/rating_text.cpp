/*
 * Leaves the formatting to the shared number writer, passing the rating on as a float.
 */
#include "ui/app/pure/rating_text.hpp"

#include "common/number_text.hpp"

namespace app {

std::string rating_text(float rating) {
  return common::number::positional(rating, common::number::Whole::bare);
}

}  // namespace app
