// The GDI objects of the 16-bit platform that the palette tool meets: logical
// palettes and bitmaps, each behind a 16-bit handle. No drawing; a bitmap here
// is a device-independent bitmap held in memory.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "win/dib.h"
#include "win/win16.h"

// A copy of the palette described by `lplgpl`; 0 when it has no entries or
// there is no memory.
HPALETTE CreatePalette(const LOGPALETTE* lplgpl);

// Copies up to `nEntries` entries starting at `wStartIndex` into `lppe` and
// returns how many were copied: 0 for a handle that is no palette.
UINT GetPaletteEntries(HPALETTE hpal, UINT wStartIndex, UINT nEntries, PALETTEENTRY* lppe);

// Frees a palette or a bitmap; FALSE when the handle is neither.
BOOL DeleteObject(HGDIOBJ16 hObject);

namespace gdi16 {

// What a bitmap holds: its header (BI_RGB or BI_BITFIELDS, any bit count,
// rows bottom-up or top-down as the sign of biHeight says), its colour masks
// for BI_BITFIELDS, its colour table and its rows.
struct Dib {
  BITMAPINFOHEADER header{};
  std::array<DWORD, 3> masks{};
  std::vector<RGBQUAD> colors;
  std::vector<BYTE> bits;
  // When set, fills `bits` the first time the image is asked for.
  std::function<std::vector<BYTE>()> pendingBits;
};

// A palette of `entries`; 0 when there are none or there is no memory.
HPALETTE CreatePaletteOf(const std::vector<PALETTEENTRY>& entries);

// The bitmap takes `dib` over; 0 for an empty image.
HBITMAP16 CreateBitmap(Dib dib);
// The image of a bitmap, or null for a handle that is no bitmap. Valid until
// the bitmap is deleted. Pending bits are read here.
const Dib* BitmapImage(HBITMAP16 bitmap);
// Number of palettes and bitmaps alive, so that tests can see what leaks.
std::size_t LiveObjects();

}  // namespace gdi16
