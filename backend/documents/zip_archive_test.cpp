/*
 * Builds Zip archives in a scratch directory, opens them as ZipArchive and checks what comes back:
 * names, methods, decoded bytes or the exact error text. The archives come from three sources:
 * build_zip or ZipWriter for layouts that need control over single fields, the 7z program for
 * methods the writer does not cover, and hand-packed bytes for damaged or encrypted end records.
 * Opening reads the directory, so a broken directory fails in open, while a broken or refused
 * entry fails later in check_readable or read. Tests that depend on 7z or on a large sparse file
 * skip themselves when those are not available.
 */
#include "backend/documents/zip_archive.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <random>

#include "backend/documents/test_archives.hpp"
#include "backend/files/test_support.hpp"
#include "common/expected.hpp"

namespace documents {
namespace {

using files::testing::ScratchDir;
using testing::build_zip;
using testing::write_file;
using testing::ZipItem;

// Keeps the low 8 bits of each generator value. The standard fixes the mt19937 sequence, so one
// seed gives the same bytes on every run, and they hardly compress.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string text_bytes(std::size_t lines) {
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) s += "line " + std::to_string(i) + " of the page\n";
  return s;
}

// For archives that must open. The checks are EXPECT_TRUE and ADD_FAILURE because the ASSERT
// macros return without a value and cannot be used in a function that returns one.
ZipArchive open_zip(const std::filesystem::path& path) {
  auto file = File::open_read(path.string());
  EXPECT_TRUE(file.has_value());
  auto archive = ZipArchive::open(std::move(*file));
  if (!archive) ADD_FAILURE() << archive.error().text;
  return std::move(*archive);
}

// For archives that may be refused: the error goes back to the caller to be compared, where
// open_zip would report it as a test failure.
common::Expected<ZipArchive, ZipError> try_open(const std::filesystem::path& path) {
  auto file = File::open_read(path.string());
  EXPECT_TRUE(file.has_value());
  return ZipArchive::open(std::move(*file));
}

TEST(ZipArchive, EveryMethodDecodesWithItsChecksum) {
  ScratchDir dir;
  const std::string text = text_bytes(5000);
  const std::string noise = random_bytes(70000, 1);
  write_file(dir / "text.txt", text);
  write_file(dir / "noise.bin", noise);

  std::vector<std::pair<std::string, std::string>> archives;  // method, file
  // The "z/" prefix keeps the names distinct in one archive while they still end in text.txt or
  // noise.bin, which is how the loop below picks the expected content.
  write_file(dir / "ours.zip", build_zip({{"text.txt", text, testing::kStored},
                                          {"noise.bin", noise, testing::kDeflate},
                                          {"z/text.txt", text, testing::kZstd},
                                          {"z/noise.bin", noise, testing::kZstd}}));
  archives.emplace_back("stored/deflate/zstd", "ours.zip");
  bool have_7z = true;
  for (const std::string method : {"Deflate", "BZip2", "LZMA", "PPMd", "xz"}) {
    const std::string name = method + ".zip";
    // The first method that 7z cannot pack ends the loop, and the test is then skipped as a whole,
    // before ours.zip is read as well.
    if (!testing::seven_zip(dir.path(), name, method, {"text.txt", "noise.bin"})) {
      have_7z = false;
      break;
    }
    archives.emplace_back(method, name);
  }
  if (!have_7z) GTEST_SKIP() << "7z is not installed";

  for (const auto& [method, name] : archives) {
    SCOPED_TRACE(method);
    ZipArchive zip = open_zip(dir / name);
    ASSERT_FALSE(zip.entries().empty());
    // Read in reverse so the reader has to start over for each entry.
    for (std::size_t i = zip.entries().size(); i-- > 0;) {
      const ZipEntry& entry = zip.entries()[i];
      SCOPED_TRACE(entry.name + " " + entry.method);
      // check_readable must agree with read: an entry it accepts here has to decode.
      ASSERT_TRUE(zip.check_readable(i).has_value());
      auto bytes = zip.read(i);
      ASSERT_TRUE(bytes.has_value()) << bytes.error().text;
      EXPECT_EQ(*bytes, entry.name.ends_with("text.txt") ? text : noise);
    }
  }
  // The methods really are the ones asked for.
  EXPECT_EQ(open_zip(dir / "PPMd.zip").entries()[1].method, "ppmd-1");
  // Entry 2 is z/text.txt, the first of the two packed with zstd.
  EXPECT_EQ(open_zip(dir / "ours.zip").entries()[2].method, "zstd");
}

// An unknown method does not stop the archive from opening and listing its entry. The refusal
// comes per entry, with the same prefix from check_readable and from read.
TEST(ZipArchive, Deflate64IsUnsupported) {
  ScratchDir dir;
  write_file(dir / "text.txt", text_bytes(2000));
  if (!testing::seven_zip(dir.path(), "d64.zip", "Deflate64", {"text.txt"})) {
    GTEST_SKIP() << "7z is not installed";
  }
  ZipArchive zip = open_zip(dir / "d64.zip");
  ASSERT_EQ(zip.entries().size(), 1u);
  auto ok = zip.check_readable(0);
  ASSERT_FALSE(ok.has_value());
  EXPECT_TRUE(ok.error().text.starts_with("unsupported Zip archive: ")) << ok.error().text;
  auto bytes = zip.read(0);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(bytes.error().text.starts_with("unsupported Zip archive: "));
}

// The option passed to 7z sets a password, which encrypts the entry's data but leaves the
// directory in the clear. So the archive opens and the entry is listed with its encrypted flag. An
// encrypted directory is a different case, see EndRecordLayouts.
TEST(ZipArchive, EncryptedEntryIsUnsupported) {
  ScratchDir dir;
  write_file(dir / "secret.txt", text_bytes(50));
  if (!testing::seven_zip(dir.path(), "enc.zip", "Deflate", {"secret.txt"}, "-pletmein")) {
    GTEST_SKIP() << "7z is not installed";
  }
  ZipArchive zip = open_zip(dir / "enc.zip");
  ASSERT_EQ(zip.entries().size(), 1u);
  EXPECT_TRUE(zip.entries()[0].encrypted);
  auto ok = zip.check_readable(0);
  ASSERT_FALSE(ok.has_value());
  EXPECT_TRUE(ok.error().text.starts_with("unsupported Zip archive: "));
}

TEST(ZipArchive, ChecksumMismatchIsInvalidChecksum) {
  ScratchDir dir;
  const std::string text = text_bytes(3000);
  // The fourth value of an item asks for a wrong checksum. The data itself is intact, so each
  // entry decodes to its end and fails only when the checksums are compared.
  write_file(dir / "bad.zip", build_zip({{"good.txt", text, testing::kDeflate},
                                         {"stored.txt", text, testing::kStored, true},
                                         {"deflated.txt", text, testing::kDeflate, true},
                                         {"zstd.txt", text, testing::kZstd, true}}));
  ZipArchive zip = open_zip(dir / "bad.zip");
  // Starts at 1 because entry 0 is the good one, kept for after the failures.
  for (std::size_t i = 1; i < 4; ++i) {
    auto bytes = zip.read(i);
    ASSERT_FALSE(bytes.has_value()) << zip.entries()[i].name;
    EXPECT_EQ(bytes.error().text, "Invalid checksum");
  }
  // A failed entry leaves the archive usable for the next call.
  auto good = zip.read(0);
  ASSERT_TRUE(good.has_value()) << good.error().text;
  EXPECT_EQ(*good, text);
}

TEST(ZipArchive, DamagedOrForeignFilesAreInvalid) {
  ScratchDir dir;
  const std::string zip = build_zip({{"a.txt", text_bytes(100), testing::kDeflate},
                                     {"b.txt", text_bytes(100), testing::kDeflate}});
  // These 32 bytes are more than the 22 of an end record, so the file passes the length check of
  // read_directory and fails for want of a signature. The empty file below fails on its length.
  write_file(dir / "text.cbz", "just some words, not an archive\n");
  write_file(dir / "empty.cbz", "");
  // The end record is the last 22 bytes, so cutting 30 removes it and the last 8 bytes of the
  // directory.
  write_file(dir / "cut.zip", zip.substr(0, zip.size() - 30));
  // A local header takes 30 bytes and the name a.txt 5, so the bytes overwritten from 60 on come
  // after both. The directory is untouched: the archive opens and the damage shows only in read,
  // as invalid data and not as a checksum mismatch.
  std::string bad_data = zip;
  for (std::size_t i = 60; i < 90; ++i) bad_data[i] = '\xff';  // inside a.txt's deflate stream
  write_file(dir / "bad_data.zip", bad_data);

  for (const char* name : {"text.cbz", "empty.cbz", "cut.zip"}) {
    SCOPED_TRACE(name);
    auto archive = try_open(dir / name);
    ASSERT_FALSE(archive.has_value());
    EXPECT_TRUE(archive.error().text.starts_with("invalid Zip archive: ")) << archive.error().text;
  }
  ZipArchive damaged = open_zip(dir / "bad_data.zip");
  auto bytes = damaged.read(0);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(bytes.error().text.starts_with("invalid Zip archive: ")) << bytes.error().text;
}

TEST(ZipArchive, DecompressionStopsAtTheLimit) {
  ScratchDir dir;
  // 8 MiB of zeros pack into very little, and the reads below allow 1 MiB. The sixth value of an
  // item is the size it claims, so for the two liars a check of the stated size would pass; the
  // limit has to hold for the bytes that come out.
  const std::string zeros(8 << 20, '\0');
  // One entry tells the truth about its size, the other claims 100 bytes.
  write_file(dir / "bomb.zip", build_zip({{"honest.bin", zeros, testing::kDeflate},
                                          {"liar.bin", zeros, testing::kDeflate, false, false, 100},
                                          {"liar.zst", zeros, testing::kZstd, false, false, 100}}));
  ZipArchive zip = open_zip(dir / "bomb.zip");
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(zip.entries()[i].name);
    auto bytes = zip.read(i, 1 << 20);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().text, "unsupported Zip archive: entry is larger than 1 MiB");
  }
  // The same entry reads in full under the default limit, so the refusal came from the limit
  // passed in and left the archive usable.
  auto whole = zip.read(0);
  ASSERT_TRUE(whole.has_value()) << whole.error().text;
  EXPECT_EQ(whole->size(), zeros.size());
}

// The decoder reserves the dictionary an LZMA or xz entry asks for before it decodes a byte:
// a few hundred bytes could ask for 4 GiB. Refused past the entry limit, read up to it.
TEST(ZipArchive, LzmaDictionariesPastTheEntryLimitAreRefused) {
  using testing::lzma_entry;
  using testing::xz_entry;
  const std::string text = text_bytes(2000);
  // kMaxEntryBytes is 256 MiB, as the messages below show, so it fits the 32-bit dictionary field
  // with room for limit + 1.
  const auto limit = static_cast<std::uint32_t>(kMaxEntryBytes);
  const std::string refused_4g =
      "unsupported Zip archive: LZMA dictionary of 4096 MiB is larger than 256 MiB";
  // `packed` goes into the archive as the entry's compressed bytes, and `data` is what they should
  // decode to.
  struct Case {
    std::string what;
    std::uint16_t method;
    std::string packed;
    std::string data;
    std::string refused;  // empty: reads back `data`
  };
  // Sizes in the messages are rounded up to whole MiB: limit + 1 is 256 MiB and one byte, given as
  // 257, and 0xffffffff is one byte short of 4 GiB, given as 4096. 3u << 29 is exactly 1536 MiB.
  // The case with the large second block fails if only the first block header is looked at.
  const Case cases[] = {
      {"lzma", testing::kLzma, lzma_entry(text), text, ""},
      {"lzma at the limit", testing::kLzma, lzma_entry(text, limit), text, ""},
      {"lzma one byte past", testing::kLzma, lzma_entry(text, limit + 1), text,
       "unsupported Zip archive: LZMA dictionary of 257 MiB is larger than 256 MiB"},
      {"lzma, a few bytes asking 4 GiB", testing::kLzma, lzma_entry("x", 0xffffffff), "x",
       refused_4g},
      {"xz", testing::kXz, xz_entry({text}), text, ""},
      {"xz, three blocks", testing::kXz, xz_entry({text, "b", text}), text + "b" + text, ""},
      {"xz, 4 GiB in its second block", testing::kXz, xz_entry({text, text}, {0, 0xffffffff}),
       text + text, refused_4g},
      {"xz, 1.5 GiB", testing::kXz, xz_entry({"x"}, {3u << 29}), "x",
       "unsupported Zip archive: LZMA dictionary of 1536 MiB is larger than 256 MiB"},
  };
  ScratchDir dir;
  // The dictionary is found through Zip64 records and behind data put in front of the
  // archive (as a self-extractor has) too.
  enum class Layout { plain, zip64, prefixed };
  // Eight cases in three layouts make 24 archives, each written over the last one under the same
  // name.
  for (const Layout layout : {Layout::plain, Layout::zip64, Layout::prefixed}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (layout == Layout::zip64      ? " (zip64)"
                             : layout == Layout::prefixed ? " (prefixed)"
                                                          : ""));
      ZipItem bomb{"bomb.bin", c.data, c.method};
      bomb.packed = c.packed;
      const std::string zip_bytes =
          build_zip({{"plain.txt", "plain", testing::kDeflate}, bomb}, layout == Layout::zip64);
      // With 1000 bytes in front, the directory starts 1000 bytes after its stored offset.
      // read_records adds that difference to each local header offset, and a dictionary check
      // using the stored offset would read the wrong bytes.
      write_file(dir / "lzma.zip",
                 layout == Layout::prefixed ? std::string(1000, 'P') + zip_bytes : zip_bytes);
      ZipArchive zip = open_zip(dir / "lzma.zip");
      ASSERT_EQ(zip.entries().size(), 2u);
      // The method is named even for an entry that is refused.
      EXPECT_EQ(zip.entries()[1].method, c.method == testing::kLzma ? "lzma" : "xz");
      auto bytes = zip.read(1);
      if (c.refused.empty()) {
        EXPECT_TRUE(zip.check_readable(1).has_value());
        ASSERT_TRUE(bytes.has_value()) << bytes.error().text;
        EXPECT_EQ(*bytes, c.data);
      } else {
        ASSERT_FALSE(zip.check_readable(1).has_value());
        // check_readable gives the same text as read, so a caller can learn of the refusal before
        // decoding.
        EXPECT_EQ(zip.check_readable(1).error().text, c.refused);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error().text, c.refused);
      }
      // The other entry is not affected.
      auto plain = zip.read(0);
      ASSERT_TRUE(plain.has_value()) << plain.error().text;
      EXPECT_EQ(*plain, "plain");
    }
  }
}

// Headers that cannot be read are not guessed at: the entry is not decoded.
TEST(ZipArchive, LzmaEntriesWithUnreadableHeadersAreInvalid) {
  const std::string text = text_bytes(200);
  // An LZMA entry begins with two version bytes and then the properties size as two little-endian
  // bytes, so index 2 is the low byte of that size.
  std::string odd_properties = testing::lzma_entry(text);
  odd_properties[2] = 6;  // the properties are always five bytes
  const std::string xz = testing::xz_entry({text});
  std::string bad_footer = xz;
  // An xz stream ends in the letters YZ; flipping the lowest bit turns the Z (0x5a) into 0x5b and
  // spoils this end mark.
  bad_footer[bad_footer.size() - 1] ^= 1;
  struct Case {
    std::string what;
    std::uint16_t method;
    std::string packed;
  };
  // Six bytes of the LZMA entry hold its 4-byte start and two bytes of properties. An xz footer is
  // 12 bytes, so removing 20 also takes 8 bytes in front of it.
  const Case cases[] = {
      {"lzma properties", testing::kLzma, odd_properties},
      {"lzma cut short", testing::kLzma, odd_properties.substr(0, 6)},
      {"xz footer", testing::kXz, bad_footer},
      {"xz without its index", testing::kXz, xz.substr(0, xz.size() - 20)},
      {"xz followed by junk", testing::kXz, xz + "junk"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipItem item{"entry.bin", text, c.method};
    item.packed = c.packed;
    write_file(dir / "bad.zip", build_zip({item}));
    ZipArchive zip = open_zip(dir / "bad.zip");
    // Unlike an oversized dictionary, an unreadable header is not reported by check_readable; the
    // error appears only in read.
    EXPECT_TRUE(zip.check_readable(0).has_value());
    auto bytes = zip.read(0);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().text,
              "invalid Zip archive: the LZMA headers of the entry cannot be read");
  }
}

// The end records that lead to the directory, through a Zip64 end record of version 1 or of
// version 2, which an encrypting writer uses: after the fields of version 1 it gives the
// directory's method, sizes and encryption (deflate, 210 bytes plain, AES-256, a 4-byte hash).
// An encrypted directory is refused as such, whatever the writer counts; counts that disagree
// otherwise make the record a damaged one.
TEST(ZipArchive, EndRecordLayouts) {
  using testing::put16;
  using testing::put32;
  using testing::put64;
  // The entry counts of the Zip64 record, on this disk and in total, which place() compares.
  struct Zip64End {
    int version;
    std::uint64_t on_disk, total;
  };
  // The counts of the classic end record. They are not compared once a Zip64 record is found, so 0
  // against 0xffff is no error in itself.
  struct EndRecord {
    std::uint16_t on_disk, total;
    bool masked;  // its size and offset 0xffffffff, else the real ones
  };
  struct Case {
    std::string what;
    bool encrypted;  // else two readable entries
    Zip64End zip64;
    EndRecord end;
    std::string error;  // empty: opens
  };
  const std::string encrypted = "unsupported Zip archive: the central directory is encrypted";
  const std::string unreadable = "invalid Zip archive: the Zip64 end records cannot be read";
  // place() lets the Zip64 counts differ only when the record is version 2 and counts 0 on this
  // disk. So {2, 0, 2} gets through and is then refused as encrypted, {2, 1, 2} is damaged
  // although it is version 2, and {1, 0, 2} is damaged because version 1 has no such exception.
  const Case cases[] = {
      {"encrypted, every field of the end record masked",
       true,
       {2, 1, 1},
       {0xffff, 0xffff, true},
       encrypted},
      {"encrypted, no entry counted on this disk, the real size and offset",
       true,
       {2, 0, 2},
       {0, 0xffff, false},
       encrypted},
      {"encrypted, no entry counted on this disk, the end record masked",
       true,
       {2, 0, 2},
       {0, 0xffff, true},
       encrypted},
      {"version 2, counts that disagree", true, {2, 1, 2}, {0, 0xffff, false}, unreadable},
      {"version 1", false, {1, 2, 2}, {0xffff, 0xffff, true}, ""},
      {"version 1, no entry counted on this disk", false, {1, 0, 2}, {0, 0xffff, true}, unreadable},
  };
  // Two entries in front of the directory: readable ones, or local headers with the fields
  // that directory encryption masks (date, CRC-32, sizes) and their encrypted data.
  const std::string plain = build_zip({{"a.txt", "first"}, {"b.txt", "second"}});
  // Reads four little-endian bytes of `plain`, from the highest at + 3 down to the lowest.
  const auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(plain[at + i]);
    return v;
  };
  // The 22-byte end record closes the file with no comment after it. Its size field is at offset
  // 12, so 10 bytes before the end, and its offset field at 16, so 6 before the end.
  const std::size_t plain_size = le32(plain.size() - 10);
  const std::size_t plain_at = le32(plain.size() - 6);
  std::string masked;
  for (const char* name : {"0000", "0001"}) {
    const std::string data = random_bytes(300, 2);
    put32(masked, 0x04034b50);
    // Version needed, flags, method, time and date. The flags include 0x2000, the bit
    // kMaskedHeader tests for.
    for (std::uint32_t v : {62u, 0x2041u, 8u, 0u, 0u}) put16(masked, v);
    for (std::uint32_t v : {0u, static_cast<std::uint32_t>(data.size()), 0u}) put32(masked, v);
    // The name length, matching the four characters of "0000" and "0001", then an extra field
    // length of 0. Each local entry is 30 + 4 + 300 = 334 bytes.
    put16(masked, 4);
    put16(masked, 0);
    masked += name + data;
  }
  // The archive decryption header, then the encrypted directory.
  std::string sealed;
  // The directory now begins with the bytes 16, 0, 0, 0, which match neither a directory record
  // nor the archive extra data signature. Recognising it as encrypted therefore rests on the
  // version 2 record.
  put16(sealed, 16);
  sealed += std::string(16, '\0');
  put32(sealed, 16);
  for (std::uint32_t v : {3u, 0x6610u, 256u, 1u}) put16(sealed, v);
  sealed += std::string(10, '\0') + random_bytes(382, 3);

  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = c.encrypted ? masked : plain.substr(0, plain_at);
    const std::string directory = c.encrypted ? sealed : plain.substr(plain_at, plain_size);
    // What follows the size field of the Zip64 end record. Version 1 comes to 2 + 2 + 4 + 4 + 4 *
    // 8 = 44 bytes.
    std::string fields;
    put16(fields, c.zip64.version == 2 ? 64 : 45);  // made by
    put16(fields, c.zip64.version == 2 ? 62 : 45);  // needed
    put32(fields, 0);
    put32(fields, 0);
    for (std::uint64_t v : {c.zip64.on_disk, c.zip64.total, std::uint64_t{directory.size()},
                            std::uint64_t{body.size()}}) {
      put64(fields, v);
    }
    // Adds 2 + 8 + 8 + 10 + 4 = 32 bytes, 76 in all. place() takes a record as version 2 when it
    // is longer than 44 bytes and needs version 62 or later, so both this part and the 62 above
    // are needed.
    if (c.zip64.version == 2) {
      put16(fields, 8);
      put64(fields, directory.size());
      put64(fields, 210);
      for (std::uint32_t v : {0x6610u, 256u, 1u, 1u, 4u}) put16(fields, v);
      put32(fields, 0xe2c08400);
    }
    std::string tail;
    put32(tail, 0x06064b50);
    // Counts neither the signature nor this field itself, 12 bytes together. A version 1 record is
    // thus 56 bytes long, the length place() steps back by when the locator's offset does not lead
    // to a record.
    put64(tail, fields.size());
    tail += fields;
    // The locator is 20 bytes and must stand directly before the end record, since place() looks
    // for it at end - 20. It gives the disk, the offset of the Zip64 record just after the
    // directory, and the number of disks, where more than 1 is refused.
    put32(tail, 0x07064b50);
    put32(tail, 0);
    put64(tail, body.size() + directory.size());
    put32(tail, 1);
    put32(tail, 0x06054b50);
    // Both 16-bit disk numbers of the end record, written as one zero.
    put32(tail, 0);
    put16(tail, c.end.on_disk);
    put16(tail, c.end.total);
    put32(tail, c.end.masked ? 0xffffffff : static_cast<std::uint32_t>(directory.size()));
    put32(tail, c.end.masked ? 0xffffffff : static_cast<std::uint32_t>(body.size()));
    put16(tail, 0);
    write_file(dir / "end.zip", body + directory + tail);
    auto archive = try_open(dir / "end.zip");
    if (!c.error.empty()) {
      ASSERT_FALSE(archive.has_value()) << archive->entries().size() << " entries";
      EXPECT_EQ(archive.error().text, c.error);
      // The encrypted cases all expect an error, so only the readable entries get past this point.
      continue;
    }
    ASSERT_TRUE(archive.has_value()) << archive.error().text;
    ASSERT_EQ(archive->entries().size(), 2u);
    auto second = archive->read(1);
    ASSERT_TRUE(second.has_value()) << second.error().text;
    EXPECT_EQ(*second, "second");
  }
}

// Zip64 offsets past 4 GiB: the archive is written behind a hole of 4 GiB in a sparse file, so
// its directory and local headers lie past what 32-bit fields can name.
TEST(ZipArchive, OffsetsPastFourGiBAreFollowed) {
  ScratchDir dir;
  const std::string text = text_bytes(300);
  // 4 GiB + 7 is 4294967303, above the 32-bit maximum of 4294967295. Cut to 32 bits it would be 7,
  // a place inside the hole, so lost high bits cannot go unnoticed.
  constexpr std::uint64_t kStart = (std::uint64_t{4} << 30) + 7;
  std::string bytes;
  // The writer is told where its output will start, so the offsets it records fit the final file
  // while `bytes` holds just the archive and not the 4 GiB before it.
  testing::ZipWriter writer([&](std::string_view b) { bytes.append(b); }, true, kStart);
  writer.add({"first.txt", text, testing::kDeflate});
  writer.add({"second.bin", "second", testing::kStored});
  writer.finish();
  const std::filesystem::path path = dir / "far.zip";
  {
    // The inner block closes the stream, and so flushes it, before the archive is opened for
    // reading.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(kStart));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) GTEST_SKIP() << "no room for a sparse file of 4 GiB here";
  }
  ZipArchive zip = open_zip(path);
  ASSERT_EQ(zip.entries().size(), 2u);
  // Second entry first, so that reading also has to go back to an earlier offset.
  for (std::size_t i : {1u, 0u}) {
    auto read = zip.read(i);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    EXPECT_EQ(*read, i == 0 ? text : "second");
  }
}

TEST(ZipArchive, NamesAreUtf8WhateverTheLocale) {
  ScratchDir dir;
  // The fifth value marks a name as UTF-8. The second name is not marked and its lone byte E9 is
  // not valid UTF-8, so that byte becomes the replacement character EF BF BD and the rest of the
  // name is kept.
  write_file(dir / "names.zip",
             build_zip({{"\xD1\x81\xD1\x82\xD1\x80.png", "x", testing::kStored, false, true},
                        {"raw\xE9.png", "y"},
                        {"folder/", ""}}));
  ZipArchive zip = open_zip(dir / "names.zip");
  ASSERT_EQ(zip.entries().size(), 3u);
  EXPECT_EQ(zip.entries()[0].name, "\xD1\x81\xD1\x82\xD1\x80.png");
  EXPECT_EQ(zip.entries()[1].name, "raw\xEF\xBF\xBD.png");
  EXPECT_EQ(zip.entries()[2].name, "folder/");
  auto folder = zip.read(2);
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  EXPECT_EQ(*folder, "");
  // find gives the index of the entry and is case-sensitive, as the next line shows.
  EXPECT_EQ(zip.find("folder/"), 2u);
  EXPECT_FALSE(zip.find("Folder/").has_value());
}

// An Info-ZIP Unicode Path extra field: version 1, the CRC-32 of `stored`, then `text`.
std::string unicode_path(const std::string& stored, const std::string& text) {
  std::string field;
  testing::put16(field, 0x7075);
  // The size counts the version byte, the 4-byte CRC and the text, but not the id and size in
  // front: 10 for "x.png".
  testing::put16(field, static_cast<std::uint32_t>(5 + text.size()));
  field.push_back(1);
  // The CRC ties the field to the name it was made for. If the stored name has another CRC, as
  // with "other.png" below, the field is ignored.
  testing::put32(field,
                 static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(stored.data()),
                                                  static_cast<uInt>(stored.size()))));
  return field + text;
}

// Names decode from the directory as the archive reader always gave them: names marked UTF-8
// composed (never decomposed or reordered), none at all when such a name is no UTF-8, a
// matching Unicode Path field preferred, DOS backslashes turned into slashes.
TEST(ZipArchive, NamesDecodeAsMarkedAndComposed) {
  const std::string e_acute = "\xC3\xA9";            // é as one character
  const std::string e_combining = "e\xCC\x81";       // e followed by a combining acute
  const std::string angstrom_sign = "\xE2\x84\xAB";  // has a canonical decomposition only
  struct Case {
    std::string what;
    std::string stored;
    bool utf8_flag;
    std::string extra;
    std::string name;
  };
  // Composition here is less than full normalization, which would turn the angstrom sign into
  // U+00C5 and reorder the blocked marks. The name with a NUL needs its length of 5, or the string
  // would already end at "ab". Backslashes become slashes only in a name without a slash. A
  // Unicode Path name is composed even though the entry is not marked.
  const Case cases[] = {
      {"marked, decomposed", e_combining + ".png", true, "", e_acute + ".png"},
      {"not marked, decomposed", e_combining + ".png", false, "", e_combining + ".png"},
      {"marked, kana with a voicing mark", "\xE3\x81\x8B\xE3\x82\x99", true, "", "\xE3\x81\x8C"},
      {"marked, a singleton stays", angstrom_sign, true, "", angstrom_sign},
      {"marked, blocked marks stay in order", "a\xCC\x95\xCC\x81", true, "", "a\xCC\x95\xCC\x81"},
      {"marked but not UTF-8", "bad\xFF.png", true, "", ""},
      {"NUL ends the name", std::string("ab\0cd", 5), false, "", "ab"},
      {"DOS separators", "a\\b\\c.png", false, "", "a/b/c.png"},
      {"a slash keeps backslashes", "a/b\\c.png", false, "", "a/b\\c.png"},
      {"Unicode Path field", "plain.png", false, unicode_path("plain.png", e_combining), e_acute},
      {"Unicode Path field of another name", "plain.png", false, unicode_path("other.png", "x.png"),
       "plain.png"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One entry per archive, read by index, so its content must come back even when the name
    // decodes to nothing.
    ZipItem item{c.stored, "page", testing::kStored, false, c.utf8_flag};
    item.extra = c.extra;
    write_file(dir / "name.zip", build_zip({item}));
    ZipArchive zip = open_zip(dir / "name.zip");
    ASSERT_EQ(zip.entries().size(), 1u);
    EXPECT_EQ(zip.entries()[0].name, c.name);
    auto bytes = zip.read(0);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text;
    EXPECT_EQ(*bytes, "page");
  }
}

}  // namespace
}  // namespace documents
