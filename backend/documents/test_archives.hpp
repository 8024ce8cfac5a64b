#pragma once

// Builders of ZIP and EPUB fixtures for the tests and benchmarks: archives are written at run
// time, never checked in.

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace documents::testing {

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kZstd = 93;
inline constexpr std::uint16_t kLzma = 14;
inline constexpr std::uint16_t kXz = 95;

struct ZipItem {
  std::string name;
  std::string data;
  std::uint16_t method = kStored;
  bool bad_crc = false;             // store a CRC-32 that does not match the data
  bool utf8_flag = false;           // general-purpose bit 11
  std::int64_t declared_size = -1;  // uncompressed size to record; -1 for the real one
  std::string packed = {};          // for kLzma and kXz: the compressed data (lzma_entry, xz_entry)
  int level = 6;                    // for kDeflate: zlib's compression level
  std::string extra = {};           // extra fields, written in the local header and the directory
};

inline std::string deflate_raw(const std::string& data, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string zstd_compress(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress");
  out.resize(n);
  return out;
}

// ZIP's LZMA data for `data`: version, properties size, the five properties, the stream with
// its end marker. `dictionary` replaces the dictionary size the properties give.
inline std::string lzma_entry(const std::string& data, std::uint32_t dictionary = 0) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 1)) throw std::runtime_error("lzma_lzma_preset");
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&z, &options) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder");
  std::string alone(data.size() + data.size() / 2 + 1024, '\0');
  z.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  z.avail_in = data.size();
  z.next_out = reinterpret_cast<std::uint8_t*>(alone.data());
  z.avail_out = alone.size();
  if (lzma_code(&z, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
  alone.resize(z.total_out);
  lzma_end(&z);
  // The .lzma header: five properties, then the uncompressed size (8 bytes), then the stream.
  std::string out = std::string("\x10\x02\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
  if (dictionary != 0) {
    for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<char>((dictionary >> (8 * i)) & 0xff);
  }
  return out;
}

// An xz stream of one block per text (LZMA2, CRC32 checks). `dictionaries` replaces, block by
// block, the dictionary size written in the block header (0 keeps it).
inline std::string xz_entry(const std::vector<std::string>& blocks,
                            const std::vector<std::uint32_t>& dictionaries = {}) {
  lzma_stream_flags flags{};
  flags.check = LZMA_CHECK_CRC32;
  std::string out(LZMA_STREAM_HEADER_SIZE, '\0');
  if (lzma_stream_header_encode(&flags, reinterpret_cast<std::uint8_t*>(out.data())) != LZMA_OK)
    throw std::runtime_error("lzma_stream_header_encode");
  lzma_index* index = lzma_index_init(nullptr);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 0)) throw std::runtime_error("lzma_lzma_preset");
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_block block{};
    block.check = LZMA_CHECK_CRC32;
    block.filters = filters;
    const std::size_t start = out.size();
    out.resize(start + lzma_block_buffer_bound(blocks[i].size()));
    std::size_t pos = start;
    if (lzma_block_buffer_encode(&block, nullptr,
                                 reinterpret_cast<const std::uint8_t*>(blocks[i].data()),
                                 blocks[i].size(), reinterpret_cast<std::uint8_t*>(out.data()),
                                 &pos, out.size()) != LZMA_OK)
      throw std::runtime_error("lzma_block_buffer_encode");
    out.resize(pos);
    if (i < dictionaries.size() && dictionaries[i] != 0) {
      options.dict_size = dictionaries[i];  // one properties byte either way: same header size
      if (lzma_block_header_encode(&block, reinterpret_cast<std::uint8_t*>(out.data() + start)) !=
          LZMA_OK)
        throw std::runtime_error("lzma_block_header_encode");
    }
    if (lzma_index_append(index, nullptr, lzma_block_unpadded_size(&block),
                          block.uncompressed_size) != LZMA_OK)
      throw std::runtime_error("lzma_index_append");
  }
  const std::size_t index_start = out.size();
  out.resize(index_start + lzma_index_size(index));
  std::size_t pos = index_start;
  if (lzma_index_buffer_encode(index, reinterpret_cast<std::uint8_t*>(out.data()), &pos,
                               out.size()) != LZMA_OK)
    throw std::runtime_error("lzma_index_buffer_encode");
  flags.backward_size = lzma_index_size(index);
  lzma_index_end(index, nullptr);
  std::string footer(LZMA_STREAM_HEADER_SIZE, '\0');
  if (lzma_stream_footer_encode(&flags, reinterpret_cast<std::uint8_t*>(footer.data())) != LZMA_OK)
    throw std::runtime_error("lzma_stream_footer_encode");
  return out + footer;
}

inline void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

inline void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

// Writes an archive entry by entry: each local header and its data go to `out` as they come,
// the directory is kept until finish(). With `zip64`, every size and offset is given in Zip64
// extra fields and the directory is found through the Zip64 end records. With `start`, the
// archive is meant to begin at that file offset, and every offset it records counts from the
// start of the file.
class ZipWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit ZipWriter(Sink out, bool zip64 = false, std::uint64_t start = 0)
      : out_(std::move(out)), zip64_(zip64), written_(start) {}

  void add(const ZipItem& item) {
    const bool lzma = item.method == kLzma || item.method == kXz;
    const std::string packed = item.method == kDeflate ? deflate_raw(item.data, item.level)
                               : item.method == kZstd  ? zstd_compress(item.data)
                               : lzma                  ? item.packed
                                                       : item.data;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
    if (item.bad_crc) crc ^= 0x00010000;
    const std::uint32_t size = item.declared_size >= 0
                                   ? static_cast<std::uint32_t>(item.declared_size)
                                   : static_cast<std::uint32_t>(item.data.size());
    const std::uint16_t version = zip64_ ? 45 : item.method == kZstd || lzma ? 63 : 20;
    // Bit 1 for LZMA: the stream ends with its end marker.
    const std::uint16_t flags = (item.utf8_flag ? 0x0800 : 0) | (item.method == kLzma ? 0x0002 : 0);
    const std::uint64_t offset = written_;
    const std::uint32_t wide = 0xffffffff;
    std::string header;
    put32(header, 0x04034b50);
    put16(header, version);
    put16(header, flags);
    put16(header, item.method);
    put16(header, 0);     // time
    put16(header, 0x21);  // date: 1980-01-01
    put32(header, crc);
    put32(header, zip64_ ? wide : static_cast<std::uint32_t>(packed.size()));
    put32(header, zip64_ ? wide : size);
    put16(header, static_cast<std::uint32_t>(item.name.size()));
    put16(header, (zip64_ ? 20 : 0) + static_cast<std::uint32_t>(item.extra.size()));
    header += item.name;
    if (zip64_) {
      put16(header, 0x0001);
      put16(header, 16);
      put64(header, size);
      put64(header, packed.size());
    }
    header += item.extra;
    write(header);
    write(packed);

    put32(directory_, 0x02014b50);
    put16(directory_, 0x0300 | version);  // made by Unix
    put16(directory_, version);
    put16(directory_, flags);
    put16(directory_, item.method);
    put16(directory_, 0);
    put16(directory_, 0x21);
    put32(directory_, crc);
    put32(directory_, zip64_ ? wide : static_cast<std::uint32_t>(packed.size()));
    put32(directory_, zip64_ ? wide : size);
    put16(directory_, static_cast<std::uint32_t>(item.name.size()));
    put16(directory_, (zip64_ ? 28 : 0) + static_cast<std::uint32_t>(item.extra.size()));
    put16(directory_, 0);  // comment
    put16(directory_, 0);  // disk
    put16(directory_, 0);  // internal attributes
    const bool folder = !item.name.empty() && item.name.back() == '/';
    put32(directory_, (folder ? 040755u : 0100644u) << 16);
    put32(directory_, zip64_ ? wide : static_cast<std::uint32_t>(offset));
    directory_ += item.name;
    if (zip64_) {
      put16(directory_, 0x0001);
      put16(directory_, 24);
      put64(directory_, size);
      put64(directory_, packed.size());
      put64(directory_, offset);
    }
    directory_ += item.extra;
    ++count_;
  }

  void finish() {
    const std::uint64_t body = written_;
    std::string out = directory_;
    if (zip64_) {
      const std::uint64_t record = body + directory_.size();
      put32(out, 0x06064b50);
      put64(out, 44);
      put16(out, 45);
      put16(out, 45);
      put32(out, 0);
      put32(out, 0);
      put64(out, count_);
      put64(out, count_);
      put64(out, directory_.size());
      put64(out, body);
      put32(out, 0x07064b50);
      put32(out, 0);
      put64(out, record);
      put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64_ ? 0xffff : static_cast<std::uint32_t>(count_));
    put16(out, zip64_ ? 0xffff : static_cast<std::uint32_t>(count_));
    put32(out, zip64_ ? 0xffffffff : static_cast<std::uint32_t>(directory_.size()));
    put32(out, zip64_ ? 0xffffffff : static_cast<std::uint32_t>(body));
    put16(out, 0);
    write(out);
  }

 private:
  void write(std::string_view bytes) {
    out_(bytes);
    written_ += bytes.size();
  }

  Sink out_;
  bool zip64_;
  std::uint64_t written_;
  std::uint64_t count_ = 0;
  std::string directory_;
};

// An archive with entries in the given order (see ZipWriter).
inline std::string build_zip(const std::vector<ZipItem>& items, bool zip64 = false) {
  std::string out;
  ZipWriter writer([&](std::string_view bytes) { out.append(bytes); }, zip64);
  for (const ZipItem& item : items) writer.add(item);
  writer.finish();
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct EpubLayout {
  std::vector<std::string> metadata;  // raw elements inside <metadata>
  // id, href, media type, properties
  struct Item {
    std::string id, href, media_type, properties;
  };
  std::vector<Item> manifest;
  std::vector<std::string> spine;  // idrefs
  std::vector<ZipItem> files;      // under OEBPS/ unless the name begins with '/'
  std::string package_prefix;      // text placed before <package>, e.g. a DOCTYPE
};

inline std::string package_document(const EpubLayout& layout) {
  std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + layout.package_prefix +
                    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                    "unique-identifier=\"uid\">\n<metadata "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  for (const auto& m : layout.metadata) opf += "  " + m + "\n";
  opf += "</metadata>\n<manifest>\n";
  for (const auto& i : layout.manifest) {
    opf +=
        "  <item id=\"" + i.id + "\" href=\"" + i.href + "\" media-type=\"" + i.media_type + "\"";
    if (!i.properties.empty()) opf += " properties=\"" + i.properties + "\"";
    opf += "/>\n";
  }
  opf += "</manifest>\n<spine>\n";
  for (const auto& s : layout.spine) opf += "  <itemref idref=\"" + s + "\"/>\n";
  opf += "</spine>\n</package>\n";
  return opf;
}

inline const char* kContainerXml =
    "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n<rootfiles>\n<rootfile "
    "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n</container>\n";

inline std::string build_epub(const EpubLayout& layout) {
  std::vector<ZipItem> items = {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", kContainerXml, kDeflate},
      {"OEBPS/content.opf", package_document(layout), kDeflate},
  };
  for (ZipItem f : layout.files) {
    f.name = f.name.starts_with('/') ? f.name.substr(1) : "OEBPS/" + f.name;
    items.push_back(std::move(f));
  }
  return build_zip(items);
}

inline std::string xhtml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html "
         "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
         body + "</body></html>\n";
}

// Runs 7-Zip to pack `files` (relative to `dir`) into a ZIP with one method; false when 7z is
// missing or fails.
inline bool seven_zip(const std::filesystem::path& dir, const std::string& archive,
                      const std::string& method, const std::vector<std::string>& files,
                      const std::string& extra = "") {
  std::string cmd =
      "cd '" + dir.string() + "' && 7z a -tzip -mm=" + method + " " + extra + " '" + archive + "'";
  for (const auto& f : files) cmd += " '" + f + "'";
  cmd += " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace documents::testing
