// Video for Windows calls: the capture window (avicap32), as far as the video
// window uses it (DrawDib is the screen's: screen/drawdib.h).
#pragma once

#include <optional>
#include <string>

#include "gdi/gdi.h"
#include "win/vfw.h"

HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                             int nHeight, HWND hwndParent, int nID);

namespace capture {
// The driver list (CAPTURE_DRIVERS) that capture windows made from now on
// connect through, handed down by the application as it starts; none: the
// system's V4L2 capture devices.
void UseDriverList(std::optional<std::string> list);
}  // namespace capture
