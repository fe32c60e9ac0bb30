// What a PNG file says of its image: the size in IHDR and the palette in
// PLTE, once the file is known to be whole and undamaged. Its image data is
// inflated to check it, in fixed-size pieces, and no pixel is kept.
#pragma once

#include <string_view>
#include <vector>

#include "vcl16/result.h"
#include "win/win16.h"

namespace vcl16 {

struct PngImage {
  LONG width = 0, height = 0;
  // The PLTE chunk's entries (flags 0), whatever the colour type; empty when
  // there is none before the image data, or it is malformed.
  std::vector<PALETTEENTRY> palette;
};

// The image of a whole, undamaged PNG file: its signature, then chunks that
// fit the bytes, each with its checksum right; IHDR first with a size and a
// known bit depth and colour type; image data in consecutive chunks that is
// one zlib stream inflating to exactly the rows IHDR's size needs (a filter
// byte of a known type before each, in each interlace pass); and IEND. An
// indexed-colour image needs its palette. An image whose rows need more than
// the bitmap reader's bound on pixels is not supported. Otherwise an
// InvalidGraphic failure naming the fault. The bytes are read where they lie.
Result<PngImage> ReadPng(std::string_view png);

}  // namespace vcl16
