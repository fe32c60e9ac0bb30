// 16-bit Windows handles, palette records and clipboard formats, as the palette
// tool sees them. Handles are 16-bit numbers; 0 is "none".
#pragma once

#include "win/types.h"

using HANDLE16 = WORD;
using HGDIOBJ16 = HANDLE16;
using HPALETTE = HANDLE16;
using HBITMAP16 = HANDLE16;
using HWND16 = HANDLE16;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

// A WORD held low byte first on every machine, as Windows holds it: a record
// written to a file as it is in memory (a LOGPALETTE in a palette file) then
// gives the same bytes on a big-endian machine.
class LittleEndianWord {
 public:
  LittleEndianWord() = default;
  constexpr LittleEndianWord(WORD value) : bytes_{BYTE(value), BYTE(value >> 8)} {}
  constexpr operator WORD() const { return WORD(bytes_[0] | bytes_[1] << 8); }

 private:
  BYTE bytes_[2];
};

// Declared with one entry; real palettes allocate room for palNumEntries.
struct LOGPALETTE {
  LittleEndianWord palVersion;
  LittleEndianWord palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);

constexpr WORD PALVERSION = 0x0300;

// Standard clipboard formats.
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_PALETTE = 9;
