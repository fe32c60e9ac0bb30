// Platform-internal: the pixels of DIBs in the display's format: their
// layout, one row widened to 32 bits, one row narrowed back, and the
// nearest-neighbour stretch that every route to a picture shares.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <optional>

#include "win/dib.h"

namespace gdi {

constexpr QImage::Format kDisplayFormat = QImage::Format_RGB32;

// A DIB header checked for what the conversions support.
struct DibLayout {
  int width = 0;
  int height = 0;  // rows, always positive
  bool bottomUp = true;
  int bitCount = 0;
  std::int64_t rowBytes = 0;
  const RGBQUAD* colors = nullptr;  // colour table after the header (8 bits)
  int numColors = 0;
  std::int64_t imageBytes() const { return rowBytes * height; }
};

// Nothing when the format is not BI_RGB with 8, 16, 24 or 32 bits, or its size
// is not positive. The colour table is taken to follow `header` in memory.
std::optional<DibLayout> Layout(const BITMAPINFOHEADER* header);

// Converts one row of DIB pixels (picture row `row`, top-down) to 0xffRRGGBB.
void DecodeRow(const DibLayout& dib, const BYTE* bits, int row, std::uint32_t* out);

// Narrows `width` display pixels into a stored DIB row of 16, 24 or 32 bits
// (8 bits: see NarrowRow8). False for another depth.
bool NarrowRow(int bitCount, const std::uint32_t* in, BYTE* out, int width);

// Nearest-neighbour stretch of `src` (top-left origin, picture pixels) onto
// `dst` of `target`, clipped to the target and to `within` when given; source
// pixels outside the DIB are left out. Destination pixel u of a side of n
// pixels shows source pixel u * m / n of the source's m. False when a size is
// not positive. `spare`, when given, is where a target that another image
// shares goes when every pixel of it is replaced, and the image taken
// instead of it when nothing else holds it any more.
bool StretchDibToImage(QImage& target, const QRect& dst, const DibLayout& dib, const BYTE* bits,
                       const QRect& src, const std::optional<QRect>& within = {},
                       QImage* spare = nullptr);

}  // namespace gdi
