#include "screen/backing_store_presenter.h"

#include <QBackingStore>
#include <QWidget>
#include <QWindow>

namespace screen {

Result<std::unique_ptr<BackingStorePresenter>> BackingStorePresenter::Open(QWidget* window) {
  if (!window || !window->backingStore()) return Failure{"the window has no backing store"};
  return std::unique_ptr<BackingStorePresenter>(new BackingStorePresenter(window));
}

Result<Shown> BackingStorePresenter::Show(const QRect& dst, const gdi::DibLayout& dib,
                                          const BYTE* bits, const QRect& src, const QRegion& clip,
                                          const OwnPixels& own) {
  QBackingStore* store = window_->backingStore();
  // Until the window's first paint after a resize the store has its old
  // size, and that paint fills the whole window anyway.
  if (!store || store->size() != window_->size()) return Shown::kShown;
  store->beginPaint(clip);
  auto* image = dynamic_cast<QImage*>(store->paintDevice());
  if (!image || image->depth() != 32 || image->size() != window_->size()) {
    store->endPaint();
    return Failure{"the window's backing store holds no 32-bit image"};
  }
  // A view of the store's pixels: every pixel written is opaque, as each of
  // the store's 32-bit formats takes it.
  QImage view(image->bits(), image->width(), image->height(), image->bytesPerLine(),
              gdi::kDisplayFormat);
  for (const QRect& r : clip) gdi::StretchDibToImage(view, dst, dib, bits, src, r);
  store->endPaint();
  // The window's own parts are in the store already: they go with the frame.
  store->flush(clip | own.region, window_->windowHandle());
  return Shown::kShown;
}

}  // namespace screen
