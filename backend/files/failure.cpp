#include "backend/files/failure.hpp"

#include <cstring>

namespace files {

std::string Failure::text() const {
  return std::string(step) + " " + path.string() + ": " + system_text();
}

std::string Failure::system_text() const {
  return std::strerror(error);
}

}  // namespace files
