/*
 * Draws a picture onto its parent's surface and runs a timer on Qt's event loop. A changed picture
 * or stretch flag only invalidates; the pixels move later, in Paint. The timer's setters go
 * through UpdateTimer, which stops a running Qt timer and starts another if the settings allow, so
 * setting even the same value begins the interval afresh.
 */
#include "vcl/extctrls.h"

#include <QObject>
#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <cstring>

#include <QPainter>

#include "gdi/dc.h"
#include "gdi/dib_pixels.h"

namespace vcl {

TImage::TImage(TComponent* AOwner)
    : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  SetBounds(0, 0, 105, 105);
  FPicture->OnChange = [this](TObject*) { Invalidate(); };
}

TImage::~TImage() = default;

void TImage::SetStretch(bool v) {
  FStretch = v;
  Invalidate();
}

void TImage::Paint(TCanvas* Canvas) {
  if (!FPicture->HasGraphic()) return;
  TBitmap* bitmap = FPicture->Bitmap();
  if (bitmap->Empty() || !Canvas->Handle()->image) return;
  QImage& target = *Canvas->Handle()->image;
  const QImage& source = bitmap->Handle()->image;
  if (FStretch) {
    QPainter(&target).drawImage(QRect(0, 0, Width(), Height()), source);
    return;
  }
  // Unstretched, only the part of the picture the control covers: between
  // images of the display's format, a copy of those rows.
  const int width = std::min({Width(), bitmap->Width(), target.width()});
  // The target can be cut off at the parent's surface, so its size counts too: with control 105,
  // bitmap 200 and target 60 wide, 60 pixels a row are copied.
  const int height = std::min({Height(), bitmap->Height(), target.height()});
  if (width <= 0 || height <= 0) return;
  if (source.format() != gdi::kDisplayFormat || target.format() != gdi::kDisplayFormat) {
    QPainter(&target).drawImage(QPoint(0, 0), source, QRect(0, 0, width, height));
    return;
  }
  // Row by row, because a target that is a view into a wider surface has rows further apart than
  // width * 4 bytes.
  for (int y = 0; y < height; ++y)
    std::memcpy(target.scanLine(y), source.constScanLine(y), std::size_t(width) * 4);
}

// One system timer; its ticks arrive as events of the program's thread.
class TimerObject : public QObject {
 public:
  explicit TimerObject(TTimer* owner) : owner_(owner) {}
  int id = 0;

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != id || !owner_->OnTimer) return;
    try {
      owner_->OnTimer(owner_);
    } catch (...) {
      // With no application handler set, the exception goes on into Qt's event dispatch.
      if (ApplicationHandleException)
        ApplicationHandleException(owner_);
      else
        throw;
    }
  }

 private:
  TTimer* owner_;
};

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner), FTimer(std::make_unique<TimerObject>(this)) {}

TTimer::~TTimer() {
  if (FTimer->id) FTimer->killTimer(FTimer->id);
}

void TTimer::SetEnabled(bool v) {
  FEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned v) {
  FInterval = v;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  OnTimer = std::move(handler);
  UpdateTimer();
}

bool TTimer::Running() const {
  return FTimer->id != 0;
}

void TTimer::UpdateTimer() {
  if (FTimer->id) {
    FTimer->killTimer(FTimer->id);
    // Zeroed before the checks below, so that an early return or a throw leaves Running() false.
    FTimer->id = 0;
  }
  // Interval 0 never ticks (a zero-interval Qt timer would fire continually).
  if (!FEnabled || FInterval == 0 || !OnTimer) return;
  // Qt counts milliseconds in an int: longer intervals cannot be kept.
  if (FInterval > unsigned(INT_MAX))
    throw EOutOfResources("A timer interval of " + std::to_string(FInterval) +
                          " ms is not supported");
  // Qt's default coarse timer may stray 5% from the interval, 2 ms at 40 ms.
  FTimer->id = FTimer->startTimer(int(FInterval), Qt::PreciseTimer);
  if (FTimer->id == 0) throw EOutOfResources("Not enough timers available");
}

}  // namespace vcl
