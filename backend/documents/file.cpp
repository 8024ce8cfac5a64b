/*
 * Words error codes for the UI; kNotRegularFile goes to files::system_text and gets no number
 * appended.
 */
#include "backend/documents/file.hpp"

#include <system_error>

namespace documents {

std::string os_error_text(int code) {
  if (code == kNotRegularFile) return files::system_text(code);
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace documents
