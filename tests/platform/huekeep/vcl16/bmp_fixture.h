// Bitmap files as bytes, built field by field, so that each test can say
// which field it breaks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/dib.h"

namespace fixture {

// Colour i of a recognisable table: no two entries alike up to 256.
inline RGBQUAD Colour(int i) {
  return RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7 + 3), BYTE(0)};
}
inline std::vector<RGBQUAD> Ramp(int n) {
  std::vector<RGBQUAD> colours;
  for (int i = 0; i < n; ++i) colours.push_back(Colour(i));
  return colours;
}

struct Bmp {
  DWORD headerSize = 40;
  LONG width = 2, height = 2;
  WORD planes = 1, bitCount = 8;
  DWORD compression = BI_RGB;
  DWORD clrUsed = 0;
  std::vector<RGBQUAD> colours = Ramp(256);
  std::array<DWORD, 3> masks{0xF800, 0x07E0, 0x001F};  // written for BI_BITFIELDS
  std::optional<std::string> pixels;                   // default: all rows, zeros
  std::optional<DWORD> offBits;                        // default: right after the table
  std::string signature = "BM";

  std::string Bytes() const {
    std::string header;
    auto put16 = [](std::string& s, std::uint32_t v) { s += char(v), s += char(v >> 8); };
    auto put32 = [&](std::string& s, std::uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
    if (headerSize == 12) {
      put32(header, 12), put16(header, DWORD(width)), put16(header, DWORD(height));
      put16(header, planes), put16(header, bitCount);
    } else {
      std::string full;
      put32(full, headerSize), put32(full, DWORD(width)), put32(full, DWORD(height));
      put16(full, planes), put16(full, bitCount), put32(full, compression);
      put32(full, 0), put32(full, 2835), put32(full, 2835), put32(full, clrUsed), put32(full, 0);
      if (headerSize >= 52 && compression == BI_BITFIELDS)
        for (DWORD m : masks) put32(full, m);
      full.resize(std::max<std::size_t>(full.size(), headerSize), '\0');
      header = full.substr(0, headerSize);
    }
    if (headerSize == 40 && compression == BI_BITFIELDS)
      for (DWORD m : masks) put32(header, m);
    std::string table;
    for (const RGBQUAD& c : colours) {
      table += char(c.rgbBlue), table += char(c.rgbGreen), table += char(c.rgbRed);
      if (headerSize != 12) table += char(c.rgbReserved);
    }
    std::string bits = pixels
                           ? *pixels
                           : std::string(std::size_t(DibRowBytes(width, bitCount) *
                                                     (height < 0 ? -std::int64_t(height) : height)),
                                         '\0');
    DWORD offset = offBits ? *offBits : DWORD(14 + header.size() + table.size());
    std::string body = header + table;
    body.resize(std::max<std::size_t>(body.size(), offset >= 14 ? offset - 14 : 0), '\0');
    std::string file = signature;
    put32(file, DWORD(14 + body.size() + bits.size()));
    put32(file, 0);
    put32(file, offset);
    // An offset inside the headers still gets the headers written in full.
    return file + body + bits;
  }
};

}  // namespace fixture
