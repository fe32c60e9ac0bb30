// Device-independent bitmap headers, laid out byte for byte as on Windows.
// A bitmap file's own 14-byte header is read field by field where files are
// read, so it has no record here.
#pragma once

#include "win/types.h"

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
using PBitmapInfoHeader = BITMAPINFOHEADER*;

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

constexpr UINT DIB_RGB_COLORS = 0;

// Bytes in one row of a DIB: rows fill whole 32-bit words.
constexpr std::int64_t DibRowBytes(std::int64_t width, int bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

// Bytes of a DIB's pixels, its rows of either direction, or `cap` when they
// would be more: compared before multiplying, since a width and a height
// near 2^31 overflow the product. 0 when a row holds no bytes.
constexpr std::int64_t DibImageBytes(const BITMAPINFOHEADER& h, std::int64_t cap) {
  const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
  const std::int64_t rowBytes = DibRowBytes(h.biWidth, h.biBitCount);
  if (rowBytes <= 0) return 0;
  return rows > cap / rowBytes ? cap : rows * rowBytes;
}
