// Platform-internal: DIBs stretched onto an X window by the X server. The
// picture is widened to 32 bits into a shared-memory pixmap, and XRender
// scales it into the window with its nearest filter, so that neither the
// stretched picture nor 15- or 16-bit pixels ever cross to the server. Where
// the filter cannot give our stretch exactly (some sizes above 785 x 726
// from 400 x 300), the stretched picture is made here and the server only
// copies it from shared memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "screen/presenter.h"

namespace screen {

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

class XRenderPresenter final : public Presenter {
 public:
  // A connection of its own to `display` for drawing into `window` (an X
  // window id); or why not: the server lacks MIT-SHM with shared memory this
  // process can attach, or XRender 0.6 (transforms and filters), or a 24-bit
  // picture format for the window.
  static Result<std::unique_ptr<XRenderPresenter>> Open(const std::string& display,
                                                        std::uint32_t window);
  ~XRenderPresenter() override;
  XRenderPresenter(const XRenderPresenter&) = delete;
  XRenderPresenter& operator=(const XRenderPresenter&) = delete;

  // Coordinates beyond the 16 bits the requests carry are elsewhere; the
  // server's error, or no answer within 2 s, is a failure. Returns once the
  // request is sent; the next call first waits (bounded) until the server
  // has read the pixmap.
  Result<Shown> Show(const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits,
                     const QRect& src, const QRegion& clip, const OwnPixels& own = {}) override;

  // Whether the pixmap is the shared memory itself (no copy in the server).
  bool SharedPixmap() const;

  struct State;

 private:
  explicit XRenderPresenter(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace screen
