#include "capture/capture.h"

#include "gdi/qt_gdi.h"

// A DrawDib context holds nothing: every draw converts and stretches afresh.
struct HDRAWDIB__ {};

HDRAWDIB DrawDibOpen() { return new HDRAWDIB__; }

BOOL DrawDibClose(HDRAWDIB hdd) {
  if (!hdd) return FALSE;
  delete hdd;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 BITMAPINFOHEADER* lpbi, void* lpBits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT wFlags) {
  if (!hdd || !hdc || !lpbi || !lpBits || wFlags != 0) return FALSE;
  auto dib = gdi::Layout(lpbi);
  if (!dib) return FALSE;
  // Onto a window the frame goes straight to the screen (the window's own
  // route); onto a bitmap into its pixels.
  return gdi::StretchToDc(hdc, QRect(xDst, yDst, dxDst, dyDst), *dib, static_cast<const BYTE*>(lpBits),
                          QRect(xSrc, ySrc, dxSrc, dySrc))
             ? TRUE
             : FALSE;
}
