// Platform-internal: what window handles, device contexts and bitmaps are on
// Qt, and the DIB conversions DrawDib and the component library share. Never
// included by program code.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "gdi/gdi.h"

// A window: a node in the parent/child tree that answers messages. Destroying
// a window destroys its children first.
struct HWND__ {
  explicit HWND__(HWND parent);
  virtual ~HWND__();
  HWND__(const HWND__&) = delete;
  HWND__& operator=(const HWND__&) = delete;
  virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND parent;
  std::vector<HWND> children;
};

namespace gdi {
struct DibLayout;
class WindowTarget;
}  // namespace gdi

// A device context draws into one image; `touched` learns which part changed,
// so that a window can show it. A window's device context also names the
// window, which takes stretched DIBs (frames) straight to the screen.
struct HDC__ {
  QImage* image = nullptr;
  std::function<void(const QRect&)> touched;
  gdi::WindowTarget* window = nullptr;
  // The bitmap whose image this is, for a bitmap's own device context.
  HBITMAP bitmap = nullptr;
};

// A bitmap keeps its pixels in the display's format (32-bit RGB).
//
// It also remembers the DIB last copied into it whole and 1 : 1, and which
// rows its device context has drawn over since: GetDIBits back into that same
// DIB then leaves the other lines as they are where the round trip is exact,
// as they already hold what it would write. That takes the DIB's bits to be
// unchanged in between, as in a copy in, a drawing and a copy back.
struct HBITMAP__ {
  QImage image;

  struct CopiedDib {
    std::uintptr_t bits = 0;  // scan line 0 of the DIB
    BITMAPINFOHEADER header{};
    qint64 imageKey = 0;      // image.cacheKey() once every change since is counted
    int drawnTop = 0, drawnBottom = 0;  // image rows drawn over since: [top, bottom)
  };
  std::optional<CopiedDib> copied;
};

namespace gdi {

constexpr QImage::Format kDisplayFormat = QImage::Format_RGB32;

// A DIB header checked for what the conversions support.
struct DibLayout {
  int width = 0;
  int height = 0;  // rows, always positive
  bool bottomUp = true;
  int bitCount = 0;
  std::int64_t rowBytes = 0;
  const RGBQUAD* colors = nullptr;  // colour table after the header (8 bits)
  int numColors = 0;
  std::int64_t imageBytes() const { return rowBytes * height; }
};

// Nothing when the format is not BI_RGB with 8, 16, 24 or 32 bits, or its size
// is not positive. The colour table is taken to follow `header` in memory.
std::optional<DibLayout> Layout(const BITMAPINFOHEADER* header);

// Converts one row of DIB pixels (picture row `row`, top-down) to 0xffRRGGBB.
void DecodeRow(const DibLayout& dib, const BYTE* bits, int row, std::uint32_t* out);

// Nearest-neighbour stretch of `src` (top-left origin, picture pixels) onto
// `dst` of `target`, clipped to the target and to `within` when given; source
// pixels outside the DIB are left out. Destination pixel u of a side of n
// pixels shows source pixel u * m / n of the source's m. False when a size is
// not positive.
bool StretchDibToImage(QImage& target, const QRect& dst, const DibLayout& dib, const BYTE* bits,
                       const QRect& src, const std::optional<QRect>& within = {});

// A window that shows stretched DIBs itself, on the screen, instead of in
// its surface image.
class WindowTarget {
 public:
  virtual ~WindowTarget() = default;
  // As StretchDibToImage onto the window's client area.
  virtual bool ShowStretched(const QRect& dst, const DibLayout& dib, const BYTE* bits,
                             const QRect& src) = 0;
};

// The stretch of StretchDIBits and DrawDibDraw onto a device context: onto
// the window it names, or else into its image. False when a size is not
// positive or the device context has nowhere to draw.
bool StretchToDc(HDC dc, const QRect& dst, const DibLayout& dib, const BYTE* bits, const QRect& src);

// Moves a window under another parent (or none), as a control does when it
// changes its parent; its children move with it.
void SetParentWindow(HWND child, HWND parent);

// Hears every message sent to a window, before the window answers it (a
// message spy for tests); an empty function stops listening.
using MessageSpy = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
void SetMessageSpy(MessageSpy spy);

// Tells the device context's owner that `rect` changed; a bitmap's device
// context counts the rows as drawn over.
void Touched(HDC dc, const QRect& rect);

// The image rows [top, bottom) of `hbm` that may differ from the DIB `bits`
// with `header`, when that DIB is the one last copied in whole and nothing but
// drawing through the bitmap's device context has changed the image since;
// nothing when any line may differ.
std::optional<std::pair<int, int>> RowsDrawnSinceCopy(HBITMAP hbm, const BITMAPINFOHEADER& header,
                                                      const void* bits);

}  // namespace gdi
