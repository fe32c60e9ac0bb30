// What a PNG file says of its image in its chunks: the size in IHDR and the
// palette in PLTE, read without decoding the image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/win16.h"

namespace vcl16 {

struct PngImage {
  LONG width = 0, height = 0;
  // The PLTE chunk's entries (flags 0); empty when there is none before the
  // image data, or it is malformed.
  std::vector<PALETTEENTRY> palette;
};

// The image of a whole PNG file: its signature, then chunks that fit the
// bytes, IHDR first with a size and a known bit depth and colour type, image
// data, and IEND. An indexed-colour image needs its palette. Nothing when the
// bytes are not such a file.
std::optional<PngImage> ReadPng(const std::string& png);

}  // namespace vcl16
