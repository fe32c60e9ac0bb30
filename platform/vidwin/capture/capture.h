// Video for Windows calls: the capture window (avicap32), as far as the video
// window uses it (DrawDib is the screen's: screen/drawdib.h).
#pragma once

#include "gdi/gdi.h"
#include "win/vfw.h"

HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                             int nHeight, HWND hwndParent, int nID);
