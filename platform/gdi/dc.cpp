/*
 * Draws a rectangle of a DIB, scaled, onto a device context, either through its window or into its
 * image, after StretchDIBits has checked the arguments and turned the source rectangle into
 * top-down coordinates.
 */
#include "gdi/qt_gdi.h"

namespace gdi {
void Touched(HDC dc, const QRect& rect) {
  if (dc->touched && !rect.isEmpty()) dc->touched(rect);
}

bool StretchToDc(HDC dc, const QRect& dst, const DibLayout& dib, const BYTE* bits, const QRect& src) {
  if (!dc || dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return false;
  // A window does its own showing; `touched` is called only on the image path, after drawing
  // succeeded.
  if (dc->window) return dc->window->ShowStretched(dst, dib, bits, src);
  if (!dc->image || !StretchDibToImage(*dc->image, dst, dib, bits, src)) return false;
  Touched(dc, dst);
  return true;
}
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
  // For a bottom-up DIB 100 rows high, ySrc 10 and SrcHeight 20 give a top of 70.
  if (!gdi::StretchToDc(hdc, QRect(xDest, yDest, DestWidth, DestHeight), *dib,
                       static_cast<const BYTE*>(lpBits), QRect(xSrc, top, SrcWidth, SrcHeight)))
    return 0;
  return SrcHeight;
}
