// Video for Windows calls: the capture window (avicap32) and DrawDib
// (msvfw32), as far as the video window uses them.
#pragma once

#include "gdi/gdi.h"
#include "win/vfw.h"

HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                             int nHeight, HWND hwndParent, int nID);

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB hdd);
// Stretches the source rectangle of a DIB (top-left origin, frame pixels) onto
// the destination rectangle of a device context, converting colours. Only
// wFlags 0 is supported.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 BITMAPINFOHEADER* lpbi, void* lpBits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT wFlags);
