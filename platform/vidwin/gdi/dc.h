// Platform-internal: what device contexts and bitmaps are on Qt. Never
// included by program code.
#pragma once

#include <QImage>
#include <QRect>
#include <functional>

#include "gdi/gdi.h"

namespace screen {
class Output;
}

// A device context draws into one image; `touched` learns which part changed,
// so that a window can show it. A window's device context also has an
// output, where DrawDib shows frames straight on the screen.
struct HDC__ {
  QImage* image = nullptr;
  std::function<void(const QRect&)> touched;
  screen::Output* output = nullptr;
  // A bitmap's: its spare image (HBITMAP__), for StretchDIBits.
  QImage* spare = nullptr;
};

// A bitmap keeps its pixels in the display's format (gdi::kDisplayFormat).
// Whole pictures copied into it while a picture control shares its image go
// into its spare, the image the control last let go of (StretchDibToImage).
struct HBITMAP__ {
  QImage image;
  QImage spare;
};

namespace gdi {
// Tells the device context's owner that `rect` changed.
void Touched(HDC dc, const QRect& rect);
}  // namespace gdi
