#include "gdi/qt_gdi.h"

#include <cstring>

namespace gdi {
void Touched(HDC dc, const QRect& rect) {
  if (rect.isEmpty()) return;
  if (HBITMAP bm = dc->bitmap; bm && bm->copied) {
    QRect rows = rect.intersected(bm->image.rect());
    if (!rows.isEmpty()) {
      auto& c = *bm->copied;
      bool none = c.drawnTop >= c.drawnBottom;
      c.drawnTop = none ? rows.top() : std::min(c.drawnTop, rows.top());
      c.drawnBottom = none ? rows.bottom() + 1 : std::max(c.drawnBottom, rows.bottom() + 1);
    }
    bm->copied->imageKey = bm->image.cacheKey();
  }
  if (dc->touched) dc->touched(rect);
}

bool StretchToDc(HDC dc, const QRect& dst, const DibLayout& dib, const BYTE* bits, const QRect& src) {
  if (!dc || dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return false;
  if (dc->window) return dc->window->ShowStretched(dst, dib, bits, src);
  if (!dc->image || !StretchDibToImage(*dc->image, dst, dib, bits, src)) return false;
  Touched(dc, dst);
  return true;
}

std::optional<std::pair<int, int>> RowsDrawnSinceCopy(HBITMAP hbm, const BITMAPINFOHEADER& header,
                                                      const void* bits) {
  if (!hbm || !hbm->copied) return std::nullopt;
  const auto& c = *hbm->copied;
  if (c.bits != reinterpret_cast<std::uintptr_t>(bits) || hbm->image.cacheKey() != c.imageKey ||
      std::memcmp(&c.header, &header, sizeof header) != 0)
    return std::nullopt;
  return std::pair{c.drawnTop, c.drawnBottom};
}

namespace {
// Remembers a whole 1 : 1 copy of a DIB into a bitmap; any other copy leaves
// nothing to remember.
void NoteCopy(HDC hdc, const DibLayout& dib, const BITMAPINFO* lpbmi, const void* bits,
              const QRect& dst, const QRect& src) {
  HBITMAP bm = hdc->bitmap;
  if (!bm) return;
  bm->copied.reset();
  QRect whole(0, 0, dib.width, dib.height);
  if (dst != whole || src != whole || bm->image.size() != whole.size() ||
      bm->image.format() != kDisplayFormat)
    return;
  HBITMAP__::CopiedDib c;
  c.bits = reinterpret_cast<std::uintptr_t>(bits);
  c.header = lpbmi->bmiHeader;
  c.imageKey = bm->image.cacheKey();
  bm->copied = c;
}
}  // namespace
}  // namespace gdi

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                  int ySrc, int SrcWidth, int SrcHeight, const void* lpBits,
                  const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  if (!hdc || !lpBits || !lpbmi) return 0;
  if (iUsage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
  auto dib = gdi::Layout(&lpbmi->bmiHeader);
  if (!dib) return 0;
  // A bottom-up DIB counts its source rows from the bottom edge.
  int top = dib->bottomUp ? dib->height - ySrc - SrcHeight : ySrc;
  QRect dst(xDest, yDest, DestWidth, DestHeight);
  QRect src(xSrc, top, SrcWidth, SrcHeight);
  // Onto a window straight to the screen; onto a bitmap into its pixels.
  if (hdc->window) return gdi::StretchToDc(hdc, dst, *dib, static_cast<const BYTE*>(lpBits), src) ? SrcHeight : 0;
  if (!hdc->image || !gdi::StretchDibToImage(*hdc->image, dst, *dib, static_cast<const BYTE*>(lpBits), src)) {
    if (hdc->bitmap) hdc->bitmap->copied.reset();
    return 0;
  }
  gdi::Touched(hdc, dst);
  gdi::NoteCopy(hdc, *dib, lpbmi, lpBits, dst, src);
  return SrcHeight;
}
