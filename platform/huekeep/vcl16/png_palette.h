// The PLTE chunk of a PNG file, read without decoding the image.
#pragma once

#include <string>
#include <vector>

#include "win/win16.h"

namespace vcl16 {

// The palette entries of the PLTE chunk (flags 0); empty when the data is no
// PNG, has no PLTE chunk before its image data, or the chunk is malformed.
std::vector<PALETTEENTRY> PngPalette(const std::string& png);

}  // namespace vcl16
