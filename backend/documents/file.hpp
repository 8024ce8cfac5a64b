#pragma once
// A local document's file: opened and read by the files layer's careful reader, and its errors
// in the words the UI shows.

#include <string>

#include "backend/files/read_file.hpp"

namespace documents {

// A regular file opened read-only (files::File): a FIFO, a device or a socket is refused
// (kNotRegularFile) without waiting, and a read past its limit fails with kFileTooLarge.
using files::File;
using files::kFileTooLarge;
using files::kNotRegularFile;

// The system's message for an error code in the form the UI shows: "<message> (os error <n>)";
// for kNotRegularFile, "not a regular file".
std::string os_error_text(int code);

}  // namespace documents
