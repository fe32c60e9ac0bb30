// Platform-internal: frames written straight into the window's backing store
// (Qt's picture of the window), and that part flushed to the screen. Works
// on every Qt platform.
#pragma once

#include "screen/presenter.h"

namespace screen {

class BackingStorePresenter final : public Presenter {
 public:
  // Or why not: the window has no backing store yet.
  static Result<std::unique_ptr<BackingStorePresenter>> Open(QWidget* window);
  // A store that holds no 32-bit image fails.
  Result<Shown> Show(const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits,
                     const QRect& src, const QRegion& clip, const OwnPixels& own = {}) override;

 private:
  explicit BackingStorePresenter(QWidget* window) : window_(window) {}
  QWidget* window_;
};

}  // namespace screen
