#pragma once

// The dictionary size that an LZMA or xz entry of a ZIP asks its decoder for. The decoder
// reserves the whole dictionary before it writes a byte, so a small entry that claims 4 GiB
// is refused before it is handed to libarchive.

#include <cstdint>
#include <optional>

namespace documents {

// The largest dictionary that the `size` bytes at `offset` of `fd`, the compressed data of an
// entry of ZIP method 14 (LZMA) or 95 (xz), ask for; for xz, over every block of every
// stream. Nothing when the headers cannot be read.
std::optional<std::uint64_t> lzma_dictionary(int fd, std::uint64_t offset, std::uint64_t size,
                                             std::uint16_t method);

}  // namespace documents
