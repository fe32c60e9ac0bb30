// Reading of bitmap files (".BMP") for the image objects and for bitmaps
// offered on the clipboard: the headers, the masks and the colour table. The
// pixel data is judged, never expanded: uncompressed rows by their size,
// compressed ones by a walk over their codes. No Qt here: the bitmap-file path
// of the palette tool must start and end like a plain program.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "gdi16/gdi16.h"
#include "vcl16/result.h"

namespace vcl16 {

enum class BitmapHeader {
  Windows,  // 40, 52, 56, 108 or 124 bytes
  Os2Core,  // 12 bytes, 3-byte colour entries
  Os2,      // any other size from 16 to 64 bytes: the 40-byte layout, cut short
};

struct DecodedBitmap {
  BitmapHeader kind = BitmapHeader::Windows;
  // The header in its 40-byte form, with the file's compression; biClrUsed is
  // the number of colours held.
  gdi16::Dib dib;
  // The colour table as far as the file holds it, as palette entries with
  // flags 0.
  std::vector<PALETTEENTRY> colors;
};

// Reads a whole bitmap file. An InvalidGraphic failure, naming the fault, for
// a file that is not a valid bitmap or uses a compression not supported here.
Result<DecodedBitmap> DecodeBitmapFile(const BYTE* data, std::size_t size);

// How a file of `fileSize` bytes is read, judged from the `size` bytes at
// `data`: its first `atOnce` bytes (the headers and as much of the colour
// table as can be used, never a gap before the pixels), then the `walked`
// bytes from the pixel offset to the end for the codes of compressed pixels
// (0 for uncompressed rows).
struct ReadPlan {
  std::size_t atOnce;
  std::size_t walked;
};
ReadPlan PlanRead(const BYTE* data, std::size_t size, std::size_t fileSize);

// Puts up to `length` bytes of the file from `offset` into `buffer` and
// returns how many, 0 only where the file ends; or the failure of the read.
using ReadBytes =
    std::function<Result<std::size_t>(std::size_t offset, BYTE* buffer, std::size_t length)>;

// Reads a file of `fileSize` bytes from its first `size` bytes, at least
// ReadPlan's `atOnce` of them. Uncompressed rows are judged by the file's size
// alone, so the palette of a large bitmap costs no more than its headers;
// compressed ones are walked, those past the first bytes as `read` gives them,
// a piece at a time. A failure of `read` is the result.
Result<DecodedBitmap> DecodeBitmapFile(const BYTE* data, std::size_t size, std::size_t fileSize,
                                       const ReadBytes& read);

// Whether a bitmap read from a file gets its colour table as its palette, by
// the rules of its header kind.
bool HasFilePalette(const DecodedBitmap& bitmap);

// Largest pixel array a bitmap may claim, in bytes; a file claiming more is
// not supported. The claim is judged, and nothing is allocated for it.
constexpr std::size_t kMaxPixelBytes = std::size_t(256) << 20;

// Most colours a table gives, however many it declares.
constexpr std::size_t kMaxColours = 0xFFFF;

}  // namespace vcl16
