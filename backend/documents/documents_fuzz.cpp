// libFuzzer target for the ZIP and EPUB readers: every input is read as an archive (every
// entry decoded) and as a book (cover and every chapter).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "backend/documents/epub_book.hpp"
#include "backend/documents/file.hpp"
#include "backend/documents/zip_archive.hpp"

namespace {

// Small enough that every input finishes quickly; the limit logic itself is what is tested.
constexpr std::uint64_t kLimit = 1 << 20;

int input_fd() {
  static const int fd = memfd_create("documents-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

documents::File load(const std::uint8_t* data, std::size_t size) {
  const int fd = input_fd();
  if (ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  return documents::File(dup(fd));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto zip = documents::ZipArchive::open(load(data, size))) {
    for (std::size_t i = 0; i < zip->entries().size(); ++i) {
      if (zip->check_readable(i)) {
        auto bytes = zip->read(i, kLimit);
        if (bytes && bytes->size() > kLimit) std::abort();
      }
    }
  }
  if (auto book = documents::EpubBook::open(load(data, size), kLimit)) {
    (void)book->title();
    if (auto cover = book->cover(); cover && cover->size() > kLimit) std::abort();
    for (std::size_t i = 0; i < book->spine_size() && i < 64; ++i) (void)book->spine_text(i);
  }
  return 0;
}
