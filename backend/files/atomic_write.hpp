// Whole-file replacement that a crash cannot tear: at any moment the path holds either the old
// content or the new one.
#pragma once

#include <filesystem>
#include <string_view>

#include "backend/files/failure.hpp"
#include "common/expected.hpp"
#include "common/text_pieces.hpp"

namespace files {

// Writes `bytes` to a fresh temporary file "<temp_prefix><name>.tmp-XXXXXX" (mode 0600) in the
// folder of `path`, fsyncs it, renames it over `path` and fsyncs the folder. The folder must
// exist; on failure the temporary file is removed and `path` is untouched. The temporary file
// is locked (flock) until it is renamed, so that remove_stale_temporaries knows it is in use.
// The failure's step is one of "cannot create a temporary file in" (with the folder), "cannot
// write", "cannot sync", "cannot close" (with the temporary file) and "cannot replace".
common::Expected<void, Failure> replace_atomically(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   std::string_view temp_prefix = {});
// The same with the bytes made a piece at a time, each written as it is made, so that a large
// text is never held whole. Pieces that end incomplete() fail the step "cannot write" with
// EILSEQ, and `path` keeps its old content; an exception from a piece leaves it too, and goes
// on up.
common::Expected<void, Failure> replace_atomically(const std::filesystem::path& path,
                                                   common::TextPieces& pieces,
                                                   std::string_view temp_prefix = {});

// Removes the temporary files that replace_atomically(path, ..., temp_prefix) left behind when
// its process died before the rename: in the folder of `path`, regular files of this user
// named exactly "<temp_prefix><name>.tmp-" and six letters or digits, that no process holds
// locked (another instance of the program may be writing one right now). An empty one is kept
// for a minute: its writer may not have taken the lock yet. Anything else is left alone.
// Answers how many were removed; never fails.
std::size_t remove_stale_temporaries(const std::filesystem::path& path,
                                     std::string_view temp_prefix = {});

}  // namespace files
