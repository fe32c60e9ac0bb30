/*
 * Draws a DIB through a device context, either to the window's output or into the context's image.
 * The handle carries no state and is only checked for null.
 */
#include "screen/drawdib.h"

#include "gdi/dc.h"
#include "gdi/dib_pixels.h"
#include "screen/output.h"

// A DrawDib context holds nothing: every draw converts and stretches afresh.
struct HDRAWDIB__ {};

HDRAWDIB DrawDibOpen() {
  return new HDRAWDIB__;
}

BOOL DrawDibClose(HDRAWDIB hdd) {
  if (!hdd) return FALSE;
  delete hdd;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 BITMAPINFOHEADER* lpbi, void* lpBits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT wFlags) {
  if (!hdd || !hdc || !lpbi || !lpBits || wFlags != 0) return FALSE;
  // Negative extents are refused, not mirrored.
  if (dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0) return FALSE;
  auto dib = gdi::Layout(lpbi);
  if (!dib) return FALSE;
  const QRect dst(xDst, yDst, dxDst, dyDst), src(xSrc, ySrc, dxSrc, dySrc);
  const auto* bits = static_cast<const BYTE*>(lpBits);
  // An output takes precedence over an image; its TRUE can also mean that nothing was visible to
  // draw on.
  if (hdc->output) return hdc->output->Show(dst, *dib, bits, src) ? TRUE : FALSE;
  if (!hdc->image || !gdi::StretchDibToImage(*hdc->image, dst, *dib, bits, src)) return FALSE;
  gdi::Touched(hdc, dst);
  return TRUE;
}
