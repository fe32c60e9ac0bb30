#include "gdi/qt_gdi.h"

namespace gdi {
void Touched(HDC dc, const QRect& rect) {
  if (dc->touched && !rect.isEmpty()) dc->touched(rect);
}
}  // namespace gdi

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                  int ySrc, int SrcWidth, int SrcHeight, const void* lpBits,
                  const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  if (!hdc || !hdc->image || !lpBits || !lpbmi) return 0;
  if (iUsage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
  auto dib = gdi::Layout(&lpbmi->bmiHeader);
  if (!dib) return 0;
  // A bottom-up DIB counts its source rows from the bottom edge.
  int top = dib->bottomUp ? dib->height - ySrc - SrcHeight : ySrc;
  QRect dst(xDest, yDest, DestWidth, DestHeight);
  if (!gdi::StretchDibToImage(*hdc->image, dst, *dib, static_cast<const BYTE*>(lpBits),
                              QRect(xSrc, top, SrcWidth, SrcHeight)))
    return 0;
  gdi::Touched(hdc, dst);
  return SrcHeight;
}
