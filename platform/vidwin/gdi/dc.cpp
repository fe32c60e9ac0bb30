#include "gdi/dc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "gdi/dib_pixels.h"

namespace gdi {
void Touched(HDC dc, const QRect& rect) {
  if (!rect.isEmpty() && dc->touched) dc->touched(rect);
}
}  // namespace gdi

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                  int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi,
                  UINT iUsage, DWORD rop) {
  if (!hdc || !hdc->image || !lpBits || !lpbmi) return 0;
  if (iUsage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
  auto dib = gdi::Layout(&lpbmi->bmiHeader);
  if (!dib) return 0;
  // A bottom-up DIB counts its source rows from the bottom edge.
  int top = dib->bottomUp ? dib->height - ySrc - SrcHeight : ySrc;
  QRect dst(xDest, yDest, DestWidth, DestHeight);
  if (!gdi::StretchDibToImage(*hdc->image, dst, *dib, static_cast<const BYTE*>(lpBits),
                              QRect(xSrc, top, SrcWidth, SrcHeight), {}, hdc->spare))
    return 0;
  gdi::Touched(hdc, dst);
  return SrcHeight;
}

namespace {
// Index of the table entry nearest to each 15-bit colour, found when first asked.
class NearestColour {
 public:
  NearestColour(const RGBQUAD* colors, int count) : colors_(colors), count_(count) {
    cache_.fill(-1);
  }
  BYTE operator()(std::uint32_t rgb) {
    int key = int((rgb >> 19 & 31) << 10 | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31));
    if (cache_[key] < 0) {
      int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
      int best = 0, bestDistance = INT32_MAX;
      for (int i = 0; i < count_; ++i) {
        int dr = colors_[i].rgbRed - r, dg = colors_[i].rgbGreen - g, db = colors_[i].rgbBlue - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) bestDistance = d, best = i;
      }
      cache_[key] = std::int16_t(best);
    }
    return BYTE(cache_[key]);
  }

 private:
  const RGBQUAD* colors_;
  int count_;
  std::array<std::int16_t, 32768> cache_;
};
}  // namespace

int GetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi,
              UINT usage) {
  // Filling in only the header (no bits) is not supported: nothing here asks for it.
  if (!hbm || !lpvBits || !lpbmi || usage != DIB_RGB_COLORS) return 0;
  auto dib = gdi::Layout(&lpbmi->bmiHeader);
  if (!dib) return 0;
  const QImage& image = hbm->image;
  if (image.format() != gdi::kDisplayFormat) return 0;
  if (start >= UINT(dib->height)) return 0;
  UINT lines = std::min<UINT>(cLines, UINT(dib->height) - start);
  // Its 64 KiB cache only where a colour table is searched.
  std::unique_ptr<NearestColour> nearest;
  if (dib->bitCount == 8) nearest = std::make_unique<NearestColour>(dib->colors, dib->numColors);
  auto* bits = static_cast<BYTE*>(lpvBits);
  const int columns = std::min(dib->width, image.width());
  const std::size_t rowBytes = std::size_t(dib->rowBytes);
  const std::size_t used = std::size_t(columns) * std::size_t(dib->bitCount / 8);
  for (UINT s = start; s < start + lines; ++s) {
    // Scan line s of a bottom-up DIB is the bitmap's row counted from the bottom.
    int row = dib->bottomUp ? image.height() - 1 - int(s) : int(s);
    BYTE* out = bits + std::size_t(s - start) * rowBytes;
    if (row < 0 || row >= image.height()) {
      std::memset(out, 0, rowBytes);
      continue;
    }
    auto* in = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row));
    if (nearest) {
      for (int x = 0; x < columns; ++x) out[x] = (*nearest)(in[x]);
    } else {
      gdi::NarrowRow(dib->bitCount, in, out, columns);
    }
    // Padding, and columns past the bitmap, are zero.
    std::memset(out + used, 0, rowBytes - used);
  }
  return int(lines);
}
