/*
 * Pins down the exact output of four pure view helpers: text to paragraph markup, base64 cover
 * bytes to an image type and data URL, a page index to its label, and a float to display text. The
 * tests share no state and can run in any order. Where a test walks a table, a mismatch does not
 * stop the loop, and its message carries the input, so one run shows each failing row.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/base64.hpp"
#include "ui/app/pure/cover_data_url.hpp"
#include "ui/app/pure/file_pages.hpp"
#include "ui/app/pure/paragraphs.hpp"
#include "ui/app/pure/rating_text.hpp"

namespace {

// Lines split at \n alone, and one with nothing but white space gives no paragraph: "a\r\nb\r\n"
// yields "a\r", "b\r" and an empty rest that is dropped.
TEST(Paragraphs, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"one\n\n   \ntwo", "<p>one</p><p>two</p>"},
      {"", ""},
      {"\n\n \t\n", ""},
      {"  lead", "<p>  lead</p>"},                            // untrimmed
      {"a\r\nb\r\n", "<p>a\r</p><p>b\r</p>"},                 // CR stays in its line
      {"\r\n", ""},                                           // a lone CR is white space
      {"x\n\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\n", "<p>x</p>"},  // NBSP, ideographic space, LS
      {"\xE2\x80\x8B", "<p>\xE2\x80\x8B</p>"},                // zero-width space is not white space
      {"<b>bold</b> text", "<p><b>bold</b> text</p>"},        // markup passes (sanitised later)
      {"\xFF\n \xC3", "<p>\xFF</p><p> \xC3</p>"},             // invalid bytes count as visible
      {"last line no newline", "<p>last line no newline</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::to_paragraphs(c.in), c.out) << c.in;
}

TEST(CoverDataUrl, TypeFromSignature) {
  struct Case {
    // Rows with a zero byte inside the signature pass an explicit length, as a plain literal would
    // end at that byte: the JPEG row is 4 + 1 + 1 + 4 = 10 bytes.
    std::string bytes;
    const char* type;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n....", "image/png"},
      {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "image/jpeg"},
      {"GIF89a\x01\x00", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVE", 12), "image/png"},
      {"BM\x36\x00", "image/bmp"},
      {"\xEF\xBB\xBF <svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"<?xml version='1.0'?><svg/>", "image/svg+xml"},
      {"plain bytes", "image/png"},
      {"", "image/png"},
  };
  for (const auto& c : cases) {
    std::string b64 = common::base64_encode(c.bytes);
    EXPECT_EQ(app::cover_image_type(b64), c.type) << c.bytes;
    // The payload must be the input base64 unchanged, so empty bytes still give
    // "data:image/png;base64,".
    EXPECT_EQ(app::cover_data_url(b64), std::string("data:") + c.type + ";base64," + b64);
  }
  // Undecodable input gets the same fallback type as an unknown signature.
  EXPECT_EQ(app::cover_image_type("!!not base64"), "image/png");
}

TEST(FilePages, NumberNeverWraps) {
  // At this index a plain index + 1 would wrap to 0.
  const std::size_t max = static_cast<std::size_t>(-1);
  EXPECT_EQ(app::page_number_text(0), "1");
  EXPECT_EQ(app::page_number_text(41), "42");
  // Builds max + 1 as text by raising only the last digit. No carry can arise, since a power of
  // two never ends in 0: 4294967295 becomes 4294967296.
  EXPECT_EQ(
      app::page_number_text(max),
      std::to_string(max).substr(0, std::to_string(max).size() - 1) + std::to_string(max % 10 + 1));
}

TEST(RatingText, ShortestRoundTrip) {
  struct Case {
    // Must stay float: the expected digits are the fewest that read back as the same float, and a
    // third as a double would need more.
    float in;
    const char* out;
  } cases[] = {{4.5f, "4.5"},
               {4.0f, "4"},
               {0.1f, "0.1"},
               {3.3f, "3.3"},
               {0.0f, "0"},
               {4.25f, "4.25"},
               {-1.5f, "-1.5"},
               {16777216.0f, "16777216"},
               {1.0f / 3, "0.33333334"},
               // Never an exponent, whatever the magnitude.
               {1e6f, "1000000"},
               {1e-5f, "0.00001"},
               {2.5e-7f, "0.00000025"},
               {1e16f, "10000000000000000"},
               {3.4028235e38f, "340282350000000000000000000000000000000"},
               {1e-45f, "0.000000000000000000000000000000000000000000001"},
               {-0.0f, "-0"},
               {0.3f, "0.3"}};
  for (const auto& c : cases) EXPECT_EQ(app::rating_text(c.in), c.out) << c.in;
}

}  // namespace
