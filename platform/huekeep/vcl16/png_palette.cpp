#include "vcl16/png_palette.h"

#include <cstring>

namespace vcl16 {

std::vector<PALETTEENTRY> PngPalette(const std::string& png) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return {};
  auto byte = [&](std::size_t i) { return BYTE(png[i]); };
  for (std::size_t at = 8; png.size() - at >= 12;) {
    std::size_t length = std::size_t(byte(at)) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    std::string type = png.substr(at + 4, 4);
    if (length > png.size() - at - 12) return {};
    if (type == "PLTE") {
      if (length == 0 || length % 3 != 0 || length > 256 * 3) return {};
      std::vector<PALETTEENTRY> entries(length / 3);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t e = at + 8 + 3 * i;
        entries[i] = PALETTEENTRY{byte(e), byte(e + 1), byte(e + 2), 0};
      }
      return entries;
    }
    if (type == "IDAT" || type == "IEND") return {};
    at += 12 + length;
  }
  return {};
}

}  // namespace vcl16
