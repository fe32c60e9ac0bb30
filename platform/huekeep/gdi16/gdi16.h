// The GDI objects of the 16-bit platform that the palette tool meets: logical
// palettes and bitmaps, each behind a 16-bit handle. No drawing; the tool asks
// a bitmap only whether it holds an image, so a bitmap here keeps its format
// and not its pixels.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "win/dib.h"
#include "win/win16.h"

// Copies up to `nEntries` entries starting at `wStartIndex` into `lppe` and
// returns how many were copied: 0 for a handle that is no palette.
UINT GetPaletteEntries(HPALETTE hpal, UINT wStartIndex, UINT nEntries, PALETTEENTRY* lppe);

// Frees a palette or a bitmap; FALSE when the handle is neither.
BOOL DeleteObject(HGDIOBJ16 hObject);

namespace gdi16 {

// What a bitmap holds: its header (any compression and bit count, rows
// bottom-up or top-down as the sign of biHeight says) and its colour masks
// for BI_BITFIELDS. Its colour table goes to its palette.
struct Dib {
  BITMAPINFOHEADER header{};
  std::array<DWORD, 3> masks{};
};

// A palette that takes `entries` over; 0 when there are none, more than a
// palette holds (65,535), or there is no memory.
HPALETTE CreatePaletteOf(std::vector<PALETTEENTRY> entries);
// A palette with the entries of `palette`; 0 for a handle that is no palette
// or when there is no memory.
HPALETTE CopyPalette(HPALETTE palette);

// A bitmap of `dib`; 0 for an empty image.
HBITMAP16 CreateBitmap(const Dib& dib);
// The image of a bitmap, or null for a handle that is no bitmap. Valid until
// the bitmap is deleted.
const Dib* BitmapImage(HBITMAP16 bitmap);
// Number of palettes and bitmaps alive, so that tests can see what leaks.
std::size_t LiveObjects();

}  // namespace gdi16
