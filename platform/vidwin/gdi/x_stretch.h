// Platform-internal: DIBs stretched onto an X window by the X server. The
// picture is widened to 32 bits into a shared-memory pixmap, and XRender
// scales it into the window with its nearest filter, so that neither the
// stretched picture nor 15- or 16-bit pixels ever cross to the server. Where
// the filter cannot give our stretch exactly (some sizes above 785 x 726
// from 400 x 300), the stretched picture is made here and the server only
// copies it from shared memory.
#pragma once

#include <QRect>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gdi/qt_gdi.h"

namespace gdi {

// XRender's nearest filter samples each destination pixel at its centre
// through a 16.16 fixed-point transform and takes the source pixel below
// that point, rounding an exact edge down. For one side: the transform's
// scale and offset (16.16) with which destination pixel u, for u in
// 0 .. dstLen - 1, samples source pixel `first` + u * srcLen / dstLen, as
// StretchDibToImage does. Nothing when no 16.16 scale gives exactly that.
struct NearestAxis {
  std::int32_t scale = 0;
  std::int32_t offset = 0;
};
std::optional<NearestAxis> NearestAxisFor(int srcLen, int dstLen, int first);

// The source pixel XRender's nearest filter takes for destination pixel u
// with `axis`: what NearestAxisFor is checked against.
std::int64_t NearestSample(const NearestAxis& axis, std::int64_t u);

class XStretch {
 public:
  // A connection of its own to `display` for drawing into `window` (an X
  // window id). Nothing, with the reason in `why`, when the server lacks
  // MIT-SHM with shared memory this process can attach, or XRender 0.6
  // (transforms and filters), or a 24-bit picture format for the window.
  static std::unique_ptr<XStretch> Open(const std::string& display, std::uint32_t window,
                                        std::string* why);
  ~XStretch();
  XStretch(const XStretch&) = delete;
  XStretch& operator=(const XStretch&) = delete;

  enum class Result {
    kShown,
    kOutOfRange,  // coordinates beyond the 16 bits the requests carry
    kFailed,    // the server said no, or did not answer in time: use another route
  };
  // As StretchDibToImage onto the window: `src` of the DIB (picture pixels,
  // top-left origin) onto `dst` (window pixels), written only inside `clip`.
  // Returns once the request is sent; the next call first waits (bounded)
  // until the server has read the pixmap.
  Result Show(const QRect& dst, const DibLayout& dib, const BYTE* bits, const QRect& src,
              const QRegion& clip);

  // Whether the pixmap is the shared memory itself (no copy in the server).
  bool SharedPixmap() const;

  struct State;

 private:
  explicit XStretch(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace gdi
