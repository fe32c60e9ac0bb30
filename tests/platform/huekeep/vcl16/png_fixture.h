// PNG files as bytes, built chunk by chunk with real checksums and a real
// zlib stream, so that each test can say which part it breaks.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace fixture {

// A 2 x 1 indexed image by default, with a tEXt chunk after IHDR.
struct Png {
  std::uint32_t width = 2, height = 1;
  int depth = 8, colourType = 3, interlace = 0;
  std::string plte = std::string("\1\2\3\4\5\6", 6);
  bool withPlte = true, withIdat = true, withIend = true;
  std::optional<std::string> rows;  // the inflated image data; default: each row, filter 0, zeros
  void (*stored)(std::string&) = nullptr;  // changes the zlib stream as stored
  int idatPieces = 1;                      // the image data's chunks
  bool chunkBetweenPieces = false;
  std::string badChecksum;  // the chunk type whose checksum is off

  std::string Bytes() const {
    auto chunk = [&](const std::string& type, const std::string& data) {
      std::string c;
      for (int shift : {24, 16, 8, 0}) c += char(data.size() >> shift);
      std::string body = type + data;
      std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
      if (type == badChecksum) crc ^= 1;
      for (int shift : {24, 16, 8, 0}) body += char(crc >> shift);
      return c + body;
    };
    std::string ihdr;
    for (std::uint32_t v : {width, height})
      for (int shift : {24, 16, 8, 0}) ihdr += char(v >> shift);
    ihdr += char(depth), ihdr += char(colourType), ihdr += '\0', ihdr += '\0',
        ihdr += char(interlace);
    std::string png =
        "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("tEXt", std::string("Comment\0hi", 10));
    if (withPlte) png += chunk("PLTE", plte);
    if (withIdat) {
      const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
      const std::string raw =
          rows ? *rows : std::string(height * (1 + (width * depth * channels + 7) / 8), '\0');
      std::string z(compressBound(uLong(raw.size())), '\0');
      uLongf size = uLongf(z.size());
      compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
      z.resize(size);
      if (stored) stored(z);
      const std::size_t piece = z.size() / idatPieces + 1;
      for (std::size_t at = 0; at < z.size(); at += piece) {
        if (at > 0 && chunkBetweenPieces) png += chunk("tEXt", std::string("Comment\0between", 15));
        png += chunk("IDAT", z.substr(at, piece));
      }
    }
    if (withIend) png += chunk("IEND", "");
    return png;
  }
};

}  // namespace fixture
