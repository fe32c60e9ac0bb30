// DrawDib (msvfw32), as far as the video window uses it.
#pragma once

#include "gdi/gdi.h"
#include "win/vfw.h"

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB hdd);
// Stretches the source rectangle of a DIB (top-left origin, frame pixels) onto
// the destination rectangle of a device context, converting colours: onto a
// window's device context straight to the screen, onto a bitmap's into its
// pixels. Only wFlags 0 is supported.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 BITMAPINFOHEADER* lpbi, void* lpBits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT wFlags);
