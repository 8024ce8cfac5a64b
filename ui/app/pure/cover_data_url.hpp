// The image source of a local document's cover, which arrives as Base64 bytes without a type.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The image type named by the bytes' signature: PNG, JPEG, GIF, WebP, BMP or SVG; any other
// bytes are named PNG, which the browser's image decoders sniff past anyway.
std::string_view cover_image_type(std::string_view base64);

// "data:<type>;base64,<bytes>".
std::string cover_data_url(std::string_view base64);

}  // namespace app
