#include "screen/output.h"

#include <QCoreApplication>
#include <QWindow>

namespace screen {

Output::Output(QWidget* widget, OwnParts* own, std::vector<const PresenterKind*> order)
    : widget_(widget), own_(own), order_(std::move(order)) {}

Output::~Output() = default;

void Output::Reset(WId window) {
  window_ = window;
  slots_.clear();
  for (const PresenterKind* kind : order_) slots_.push_back({kind, nullptr});
}

bool Output::Show(const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits, const QRect& src) {
  QWidget* top = widget_->window();
  QWindow* handle = top->windowHandle();
  if (!widget_->isVisible() || !handle || !handle->isExposed()) return true;
  const QRegion visible = widget_->visibleRegion();
  QRegion clip = (visible - own_->Pending()) & dst;
  if (clip.isEmpty()) return true;
  const QPoint at = widget_->mapTo(top, QPoint(0, 0));
  clip.translate(at);
  const QRect target = dst.translated(at);
  if (top->winId() != window_) Reset(top->winId());
  // The window's parts about to be painted are painted now, to reach the
  // screen with the frame rather than on a trip of their own.
  OwnPixels own;
  if (!own_->Pending().isEmpty()) {
    const QRegion painting = own_->Pending() & visible;
    if (const QImage* picture = own_->PaintPending(visible))
      own = {picture, at, painting.translated(at)};
  }
  for (Slot& slot : slots_) {
    if (slot.failed) continue;
    if (!slot.presenter) {
      auto opened = slot.kind->open(top);
      if (!opened.ok()) {
        slot.failed = true;
        if (note_.empty()) note_ = opened.failure().text, failedWhileShowing_ = false;
        continue;
      }
      slot.presenter = std::move(opened.value());
    }
    auto shown = slot.presenter->Show(target, dib, bits, src, clip, own);
    if (!shown.ok()) {
      slot.failed = true;
      slot.presenter.reset();
      note_ = shown.failure().text, failedWhileShowing_ = true;
      continue;
    }
    if (shown.value() == Shown::kElsewhere) continue;
    // Which way the video goes, said when it starts and when it changes;
    // only when asked for (Qt's messages are quiet by default), under the
    // program file's name.
    if (!*presenting_ || !note_.empty()) {
      const QString program = QCoreApplication::applicationName();
      if (note_.empty())
        qWarning("%s: video goes through %s", qPrintable(program), slot.kind->route);
      else if (failedWhileShowing_)
        qWarning("%s: %s: video goes through %s from now on", qPrintable(program), note_.c_str(),
                 slot.kind->route);
      else
        qWarning("%s: video goes through %s: %s", qPrintable(program), slot.kind->route,
                 note_.c_str());
      note_.clear();
    }
    presenting_ = slot.kind->name;
    if (shown.value() == Shown::kShown) return true;
    break;  // the null presenter's: shown nowhere
  }
  // The parts just painted are left to Qt.
  if (!own.region.isEmpty()) widget_->update(own.region.translated(-at));
  return false;
}

}  // namespace screen
