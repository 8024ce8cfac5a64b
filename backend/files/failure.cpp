/*
 * Words a failure's number: the two codes of its own are matched first, any other goes to
 * strerror, and text() adds step and path.
 */
#include "backend/files/failure.hpp"

#include <cstring>

namespace files {

std::string system_text(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  if (error == kFileTooLarge) return "larger than the read may take";
  return std::strerror(error);
}

std::string Failure::text() const {
  return std::string(step) + " " + path.string() + ": " + system_text();
}

std::string Failure::system_text() const {
  return files::system_text(error);
}

}  // namespace files
