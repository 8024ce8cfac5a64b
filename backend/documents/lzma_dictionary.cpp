/*
 * Reads dictionary sizes from the headers of an LZMA or xz entry without decompressing its data.
 * lzma_dictionary picks the parser by ZIP method: the LZMA one needs nine bytes at the front,
 * while the xz one works back from the end through footer, index and stream header, and passes
 * each block's position to block_dictionary. Reads go through read_at at explicit offsets, so the
 * descriptor's own position does not move. A failed read or decode gives nullopt, not the maximum
 * so far.
 */
#include "backend/documents/lzma_dictionary.hpp"

#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "backend/documents/zip_directory.hpp"

namespace documents {
namespace {

// Enough for the index of any real stream; a hostile one past it is not looked at.
constexpr std::uint64_t kIndexMemory = std::uint64_t{64} << 20;

// Fills `out` with exactly `size` bytes or returns false. pread may return fewer than asked, so
// the loop continues from `done`; an interrupted call is repeated, and the end of the file counts
// as failure.
bool read_at(int fd, std::uint64_t offset, std::size_t size, std::uint8_t* out) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// ZIP's LZMA data: a version (2 bytes), the size of the properties (2 bytes, always 5), then
// the properties: one byte of lc/lp/pb and the dictionary size (4 bytes).
std::optional<std::uint64_t> lzma_alone_dictionary(int fd, std::uint64_t offset,
                                                   std::uint64_t size) {
  std::array<std::uint8_t, 9> head{};
  if (size < head.size() || !read_at(fd, offset, head.size(), head.data())) return std::nullopt;
  if (head[2] != 5 || head[3] != 0) return std::nullopt;
  // Little-endian, after the lc/lp/pb byte at index 4: the bytes 00 00 80 00 give 0x80 << 16,
  // which is 8 MiB. Each byte is widened first so that the shift by 24 cannot overflow an int.
  return std::uint64_t{head[5]} | std::uint64_t{head[6]} << 8 | std::uint64_t{head[7]} << 16 |
         std::uint64_t{head[8]} << 24;
}

struct IndexDeleter {
  void operator()(lzma_index* i) const { lzma_index_end(i, nullptr); }
};

// The largest dictionary of one block's filter chain; nothing when its header is unreadable.
std::optional<std::uint64_t> block_dictionary(int fd, std::uint64_t at, lzma_check check) {
  std::array<std::uint8_t, LZMA_BLOCK_HEADER_SIZE_MAX> header{};
  // The first byte gives the header's size as (byte + 1) * 4, so it is read alone: 2 means 12
  // bytes. A 0 marks an index, not a block.
  if (!read_at(fd, at, 1, header.data()) || header[0] == 0) return std::nullopt;
  lzma_block block{};
  block.version = 1;
  block.check = check;
  block.header_size = lzma_block_header_size_decode(header[0]);
  if (!read_at(fd, at + 1, block.header_size - 1, header.data() + 1)) return std::nullopt;
  // One slot beyond the longest chain holds the LZMA_VLI_UNKNOWN that ends it.
  std::array<lzma_filter, LZMA_FILTERS_MAX + 1> filters{};
  block.filters = filters.data();
  if (lzma_block_header_decode(&block, nullptr, header.data()) != LZMA_OK) return std::nullopt;
  std::uint64_t largest = 0;
  for (const lzma_filter& f : filters) {
    if (f.id == LZMA_VLI_UNKNOWN) break;
    if (f.id == LZMA_FILTER_LZMA1 || f.id == LZMA_FILTER_LZMA1EXT || f.id == LZMA_FILTER_LZMA2) {
      const auto* options = static_cast<const lzma_options_lzma*>(f.options);
      largest = std::max<std::uint64_t>(largest, options->dict_size);
    }
  }
  // The decoder allocated the options of each filter, so they are released once the sizes are
  // taken.
  lzma_filters_free(filters.data(), nullptr);
  return largest;
}

// Walks the streams from the end, as each is found from its footer and index; every block
// header is read. The data must be nothing but streams and their padding.
std::optional<std::uint64_t> xz_dictionary(int fd, std::uint64_t offset, std::uint64_t size) {
  std::uint64_t largest = 0;
  std::uint64_t end = offset + size;
  while (end > offset) {
    std::array<std::uint8_t, LZMA_STREAM_HEADER_SIZE> footer{};
    // Stream padding: zero bytes in groups of four.
    while (end - offset >= 4) {
      std::array<std::uint8_t, 4> word{};
      if (!read_at(fd, end - 4, 4, word.data())) return std::nullopt;
      // A footer ends in the letters YZ, so a word that is not zero ends the padding.
      if (word != std::array<std::uint8_t, 4>{}) break;
      end -= 4;
    }
    if (end == offset) break;
    // A stream has at least a header and a footer of 12 bytes each. This also keeps the
    // subtraction in the index size check from wrapping.
    if (end - offset < 2 * LZMA_STREAM_HEADER_SIZE ||
        !read_at(fd, end - footer.size(), footer.size(), footer.data())) {
      return std::nullopt;
    }
    lzma_stream_flags footer_flags{};
    if (lzma_stream_footer_decode(&footer_flags, footer.data()) != LZMA_OK) return std::nullopt;
    const std::uint64_t index_size = footer_flags.backward_size;
    // Checked before the buffer is allocated, so the footer cannot ask for more memory than the
    // entry has bytes.
    if (index_size > end - offset - 2 * LZMA_STREAM_HEADER_SIZE) return std::nullopt;
    std::vector<std::uint8_t> index_bytes(static_cast<std::size_t>(index_size));
    if (!read_at(fd, end - footer.size() - index_size, index_bytes.size(), index_bytes.data())) {
      return std::nullopt;
    }
    lzma_index* raw_index = nullptr;
    std::uint64_t memlimit = kIndexMemory;
    std::size_t used = 0;
    if (lzma_index_buffer_decode(&raw_index, &memlimit, nullptr, index_bytes.data(), &used,
                                 index_bytes.size()) != LZMA_OK) {
      return std::nullopt;
    }
    const std::unique_ptr<lzma_index, IndexDeleter> index(raw_index);
    // The index must fill exactly the space the footer gives it, since the stream's start is
    // worked out from it.
    if (used != index_bytes.size() || lzma_index_size(index.get()) != index_size) {
      return std::nullopt;
    }
    // Header, blocks, index and footer together: 100 bytes of blocks with an 8-byte index make 12
    // + 100 + 8 + 12 = 132.
    const std::uint64_t stream_size = lzma_index_stream_size(index.get());
    if (stream_size > end - offset) return std::nullopt;
    const std::uint64_t start = end - stream_size;
    std::array<std::uint8_t, LZMA_STREAM_HEADER_SIZE> header{};
    lzma_stream_flags header_flags{};
    if (!read_at(fd, start, header.size(), header.data()) ||
        lzma_stream_header_decode(&header_flags, header.data()) != LZMA_OK ||
        lzma_stream_flags_compare(&header_flags, &footer_flags) != LZMA_OK) {
      return std::nullopt;
    }
    lzma_index_iter iter;
    lzma_index_iter_init(&iter, index.get());
    // lzma_index_iter_next returns true when no block is left, hence the negation. Block offsets
    // count from the start of the stream.
    while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) {
      auto dictionary =
          block_dictionary(fd, start + iter.block.compressed_stream_offset, header_flags.check);
      if (!dictionary) return std::nullopt;
      largest = std::max(largest, *dictionary);
    }
    // The stream before this one, or its padding, ends here. A stream is never empty, so `end`
    // falls on each pass and the loop finishes.
    end = start;
  }
  return largest;
}

}  // namespace

std::optional<std::uint64_t> lzma_dictionary(int fd, std::uint64_t offset, std::uint64_t size,
                                             std::uint16_t method) {
  // Other methods get the same nullopt as unreadable headers, so the result alone does not tell
  // the two apart.
  if (method == kMethodLzma) return lzma_alone_dictionary(fd, offset, size);
  if (method == kMethodXz) return xz_dictionary(fd, offset, size);
  return std::nullopt;
}

}  // namespace documents
