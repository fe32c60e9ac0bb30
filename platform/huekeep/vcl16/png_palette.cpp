#include "vcl16/png_palette.h"

#include <cstdint>
#include <cstring>

namespace vcl16 {
namespace {

constexpr std::uint32_t kMaxPngNumber = 0x7FFFFFFF;  // lengths, width and height

std::uint32_t Get32(const std::string& s, std::size_t at) {
  auto byte = [&](std::size_t i) { return std::uint32_t(BYTE(s[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The bit depths each colour type allows.
bool KnownFormat(int depth, int colourType) {
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;  // grey
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;                 // indexed
    case 2: case 4: case 6: return depth == 8 || depth == 16;  // colour, grey and alpha, colour and alpha
  }
  return false;
}

std::vector<PALETTEENTRY> Entries(const std::string& png, std::size_t at, std::uint32_t length) {
  if (length == 0 || length % 3 != 0 || length > 256 * 3) return {};
  std::vector<PALETTEENTRY> entries(length / 3);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t e = at + 3 * i;
    entries[i] = PALETTEENTRY{BYTE(png[e]), BYTE(png[e + 1]), BYTE(png[e + 2]), 0};
  }
  return entries;
}

}  // namespace

std::optional<PngImage> ReadPng(const std::string& png) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return std::nullopt;
  PngImage image;
  int colourType = -1;
  bool imageData = false, paletteSeen = false;
  for (std::size_t at = 8; png.size() - at >= 12;) {
    const std::uint32_t length = Get32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (length > kMaxPngNumber || length > png.size() - at - 12) return std::nullopt;
    const std::size_t data = at + 8;
    if (colourType < 0) {  // IHDR comes first
      if (type != "IHDR" || length != 13) return std::nullopt;
      image.width = LONG(Get32(png, data));
      image.height = LONG(Get32(png, data + 4));
      const int depth = BYTE(png[data + 8]);
      colourType = BYTE(png[data + 9]);
      const bool methods = png[data + 10] == 0 && png[data + 11] == 0 && BYTE(png[data + 12]) <= 1;
      if (image.width <= 0 || image.height <= 0 || !KnownFormat(depth, colourType) || !methods) return std::nullopt;
    } else if (type == "PLTE" && !imageData && !paletteSeen) {
      image.palette = Entries(png, data, length);
      paletteSeen = true;
    } else if (type == "IDAT") {
      imageData = true;
    } else if (type == "IEND") {
      if (!imageData || (colourType == 3 && image.palette.empty())) return std::nullopt;
      return image;
    }
    at += 12 + std::size_t(length);
  }
  return std::nullopt;  // no IEND: cut short
}

}  // namespace vcl16
