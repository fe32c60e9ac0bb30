// Decoding of bitmap files (".BMP") into device-independent bitmaps, for the
// image objects and for bitmaps offered on the clipboard. No Qt here: the
// bitmap-file path of the palette tool must start and end like a plain program.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "gdi16/gdi16.h"

namespace vcl16 {

enum class BitmapHeader {
  Windows,  // 40, 52, 56, 108 or 124 bytes
  Os2Core,  // 12 bytes, 3-byte colour entries
  Os2,      // any other size from 16 to 64 bytes: the 40-byte layout, cut short
};

struct DecodedBitmap {
  BitmapHeader kind = BitmapHeader::Windows;
  // header.biCompression is BI_RGB (RLE pixels are expanded) or BI_BITFIELDS;
  // colors is the colour table as far as the file holds it (see ColourCount).
  gdi16::Dib dib;
};

// Decodes a whole bitmap file. Throws EInvalidGraphic, naming the fault, for a
// file that is not a valid bitmap or uses a compression not supported here.
DecodedBitmap DecodeBitmapFile(const BYTE* data, std::size_t size);

// Reads `length` bytes of the file from `offset`.
using PixelReader = std::function<std::vector<BYTE>(std::size_t offset, std::size_t length)>;

// How many of the first bytes of a file of `fileSize` bytes the decoder needs,
// judged from the `size` bytes at `data`: the headers and the colour table,
// and for compressed pixels the whole file.
std::size_t BytesToDecode(const BYTE* data, std::size_t size, std::size_t fileSize);

// Decodes a file of `fileSize` bytes from its first `size` bytes, at least
// BytesToDecode of them. Uncompressed rows that lie beyond those bytes are
// left to `reader`, called when the bitmap's image is first asked for, so that
// the palette of a large bitmap costs no more than its headers.
DecodedBitmap DecodeBitmapFile(const BYTE* data, std::size_t size, std::size_t fileSize, PixelReader reader);

// The colour table as palette entries, flags 0.
std::vector<PALETTEENTRY> TableEntries(const gdi16::Dib& dib);

// The palette a bitmap read from a file gets, by the rules of its header kind;
// empty when it gets none.
std::vector<PALETTEENTRY> FilePalette(const DecodedBitmap& bitmap);

// Largest pixel array accepted, in bytes, so that a small file cannot make the
// reader allocate without bound.
constexpr std::size_t kMaxPixelBytes = std::size_t(256) << 20;

}  // namespace vcl16
