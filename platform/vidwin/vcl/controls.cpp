#include "vcl/controls.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <cstring>

#include "gdi/dib_pixels.h"
#include "gdi/window.h"
#include "vcl/qt_vcl.h"
#include "vcl/qt_widgets.h"

namespace vcl {

namespace {
int MulDiv(int value, int m, int d) {
  return int((std::int64_t(value) * m + (value >= 0 ? d / 2 : -d / 2)) / d);
}

// Qt's rectangles hold their right and bottom edges in an int: bounds whose
// edge would not fit (a window placed at 2^31 - 1, say) are moved back until
// it does, rather than overflowing. The control keeps the values it was
// given; a negative size is none.
QRect Bounds(int left, int top, int width, int height) {
  auto start = [](int from, int size) {
    // QRect takes from + size - 1 with from + size first.
    return int(
        std::clamp<std::int64_t>(from, std::int64_t(INT_MIN) + 1, std::int64_t(INT_MAX) - size));
  };
  width = std::max(0, width), height = std::max(0, height);
  return QRect(start(left, width), start(top, height), width, height);
}

// The control's window: its children (a capture window, say) go with it.
struct ControlWindow final : HWND__ {
  using HWND__::HWND__;
};
}  // namespace

namespace {
std::vector<const screen::PresenterKind*>& HandedDown() {
  static std::vector<const screen::PresenterKind*> order = screen::PresenterOrder(nullptr, nullptr);
  return order;
}
}  // namespace

void ControlWidget::UsePresenters(std::vector<const screen::PresenterKind*> order) {
  HandedDown() = std::move(order);
}

ControlWidget::ControlWidget(TWinControl* control)
    : control_(control), output_(this, this, HandedDown()) {
  dc_.image = &surface_;
  dc_.touched = [this](const QRect& r) { update(r); };
  dc_.output = &output_;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

ControlWidget::~ControlWidget() = default;

void ControlWidget::Invalidate(const QRect& rect) {
  // What lies outside the window's client area is never seen: no repaint.
  const QRect seen = rect.intersected(surface_.rect());
  if (seen.isEmpty()) return;
  invalid_ += seen;
  // A zero timer, not a posted event: it needs no wake-up of the event loop.
  if (!unpainted_.isActive()) unpainted_.start(0, this);
}

void ControlWidget::timerEvent(QTimerEvent* event) {
  if (event->timerId() != unpainted_.timerId()) return QWidget::timerEvent(event);
  unpainted_.stop();
  if (!invalid_.isEmpty()) update(invalid_);
}

void ControlWidget::SizeSurface(int width, int height) {
  width = std::max(0, width), height = std::max(0, height);
  if (surface_.width() == width && surface_.height() == height) return;
  QImage next;
  if (width > 0 && height > 0) {
    next = QImage(width, height, gdi::kDisplayFormat);
    next.fill(ToQColor(control_->Color()));
    QPainter p(&next);
    p.drawImage(0, 0, surface_);
  }
  QRegion fresh = QRegion(next.rect()) - QRegion(surface_.rect());
  surface_ = std::move(next);
  invalid_ = (invalid_ + fresh).intersected(surface_.rect());
  update();
}

void ControlWidget::PaintInvalid() {
  if (invalid_.isEmpty() || surface_.isNull()) return;
  const QColor background = ToQColor(control_->Color());
  for (const QRect& r : invalid_) FillRect(surface_, r, background);
  control_->PaintWindow();
  for (TGraphicControl* child : control_->GraphicChildren) {
    QRect bounds(child->Left(), child->Top(), child->Width(), child->Height());
    QRect area = bounds.intersected(surface_.rect());
    if (area.isEmpty() || !invalid_.intersects(area)) continue;
    // The child draws into a view of its part of the surface.
    QImage view(surface_.bits() + area.y() * surface_.bytesPerLine() + area.x() * 4, area.width(),
                area.height(), surface_.bytesPerLine(), surface_.format());
    HDC__ dc{&view, {}};
    TCanvas canvas(&dc);
    child->Paint(&canvas);
  }
  invalid_ = QRegion();
}

namespace {
// The backing store's picture of the window, when the surface's pixels can
// be copied straight into it: a 32-bit image of the window's own size, not
// scaled for the screen. Nothing otherwise.
QImage* StoreImage(QWidget* widget) {
  QBackingStore* store = widget->window()->backingStore();
  if (!store) return nullptr;
  auto* image = dynamic_cast<QImage*>(store->paintDevice());
  if (!image) return nullptr;
  if (image->size() != widget->window()->size() || image->devicePixelRatio() != 1.0) return nullptr;
  if (image->format() != QImage::Format_RGB32 &&
      image->format() != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  return image;
}

// `region` of `surface` into the store's picture `image`.
void CopyIntoStore(QWidget* widget, QImage* image, const QImage& surface, const QRegion& region) {
  const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
  // Every surface pixel is opaque, as both of the store's formats take it.
  for (const QRect& r : region.intersected(surface.rect())) {
    const QRect to = r.translated(at).intersected(image->rect());
    if (to.isEmpty()) continue;
    const QRect from = to.translated(-at);
    for (int y = 0; y < to.height(); ++y)
      std::memcpy(image->scanLine(to.y() + y) + std::size_t(to.x()) * 4,
                  surface.constScanLine(from.y() + y) + std::size_t(from.x()) * 4,
                  std::size_t(to.width()) * 4);
  }
}
}  // namespace

const QImage* ControlWidget::PaintPending(const QRegion& visible) {
  if (invalid_.isEmpty() || surface_.isNull() || surface_.format() != gdi::kDisplayFormat)
    return nullptr;
  QWidget* top = window();
  QBackingStore* store = top->backingStore();
  // Before the window's first paint after a resize, Qt's paint covers it all.
  if (!store || store->size() != top->size()) return nullptr;
  // Children that cover parts of it keep their own pixels in the store.
  const QRegion region = invalid_ & visible;
  store->beginPaint(region.translated(mapTo(top, QPoint(0, 0))));
  QImage* image = StoreImage(this);
  if (image) {
    PaintInvalid();
    CopyIntoStore(this, image, surface_, region);
  }
  store->endPaint();
  if (!image) return nullptr;
  unpainted_.stop();
  return &surface_;
}

void ControlWidget::paintEvent(QPaintEvent* event) {
  PaintInvalid();
  // A copy of the surface's rows is what QPainter would do here, without
  // setting up a painter for every paint (a control's picture changes with
  // every frame), when the paint goes to the window's backing store (not
  // into a grab's picture, say).
  QImage* store = surface_.format() == gdi::kDisplayFormat ? StoreImage(this) : nullptr;
  if (store && redirected(nullptr) == store) {
    CopyIntoStore(this, store, surface_, event->region());
    return;
  }
  QPainter p(this);
  // In strips of 64 rows: Qt's raster engine splits a blit of 96 rows or
  // more over its thread pool, which for a plain copy costs more in wake-ups
  // than it saves (about a tenth of the frame's CPU time at 640 x 480).
  for (const QRect& r : event->region()) {
    const int rows = 64;
    for (int y = r.top(); y <= r.bottom(); y += rows) {
      QRect strip(r.left(), y, r.width(), std::min(rows, r.bottom() + 1 - y));
      p.drawImage(strip, surface_, strip);
    }
  }
}

bool ControlWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      control_->Activated();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      // A window that the window manager or another client moves or resizes:
      // the control's bounds are where the window really is.
      if (isWindow()) control_->FollowWindow(geometry().x(), geometry().y(), width(), height());
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void ControlWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  control_->Closed();
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  SetParent(nullptr);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  bool moved = ALeft != FLeft || ATop != FTop || AWidth != FWidth || AHeight != FHeight;
  if (moved) Invalidate();
  FLeft = ALeft, FTop = ATop, FWidth = AWidth, FHeight = AHeight;
  if (moved) Invalidate();
}

void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (FParent) {
    Invalidate();
    if (auto* g = dynamic_cast<TGraphicControl*>(this)) std::erase(FParent->GraphicChildren, g);
  }
  FParent = AParent;
  if (FParent) {
    if (auto* g = dynamic_cast<TGraphicControl*>(this)) FParent->GraphicChildren.push_back(g);
    Invalidate();
  }
}

void TControl::Invalidate() {
  if (FParent) FParent->InvalidateRect(FLeft, FTop, FWidth, FHeight);
}

void TControl::ScaleBy(int M, int D) {
  SetBounds(MulDiv(FLeft, M, D), MulDiv(FTop, M, D), MulDiv(FWidth, M, D), MulDiv(FHeight, M, D));
}

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner), FWidget(std::make_unique<ControlWidget>(this)) {}

TWinControl::~TWinControl() {
  // Child windows (a capture window, say) go with this one.
  if (FHandle) DestroyWindow(FHandle);
  SetParent(nullptr);
  FWidget.reset();
}

HWND TWinControl::Handle() {
  if (!FHandle) FHandle = new ControlWindow(FParent ? FParent->Handle() : nullptr);
  return FHandle;
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  FWidget->setGeometry(Bounds(FLeft, FTop, FWidth, FHeight));
  FWidget->SizeSurface(FWidth, FHeight);
}

void TWinControl::FollowWindow(int ALeft, int ATop, int AWidth, int AHeight) {
  // Where the window is already (the bounds as Qt got them) nothing changes:
  // a window placed beyond Qt's range keeps the values it was given.
  if (QRect(ALeft, ATop, AWidth, AHeight) == Bounds(FLeft, FTop, FWidth, FHeight)) return;
  FLeft = ALeft, FTop = ATop, FWidth = AWidth, FHeight = AHeight;
  FWidget->SizeSurface(FWidth, FHeight);
}

void TWinControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  TControl::SetParent(AParent);
  if (FHandle) gdi::SetParentWindow(FHandle, AParent ? AParent->Handle() : nullptr);
  if (!FWidget) return;
  FWidget->setParent(AParent ? AParent->Widget() : nullptr);
  if (AParent) {
    FWidget->setGeometry(Bounds(FLeft, FTop, FWidth, FHeight));
    FWidget->show();
  }
}

void TWinControl::Invalidate() {
  InvalidateRect(0, 0, FWidth, FHeight);
}

void TWinControl::InvalidateRect(int left, int top, int width, int height) {
  FWidget->Invalidate(Bounds(left, top, width, height));
}

void TWinControl::SetColor(TColor v) {
  FColor = v;
  Invalidate();
}

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TCanvas>(FWidget->dc())) {}

TCustomControl::~TCustomControl() = default;

}  // namespace vcl
