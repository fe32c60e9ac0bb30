// Platform-internal: the Qt widget behind every windowed control. It keeps a
// surface image that device contexts draw into (as into a window's pixels)
// and shows it; invalidated parts are filled with the control's colour and
// painted by the control and its graphic children first. Frames drawn with
// DrawDib skip the surface and go through the window's output (screen/) to
// the screen, around the parts about to be painted; those are painted as the
// frame is shown and go with it, or else on Qt's next paint.
#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include "gdi/dc.h"
#include "screen/output.h"
#include "vcl/controls.h"

namespace vcl {

class ControlWidget : public QWidget, public screen::OwnParts {
 public:
  explicit ControlWidget(TWinControl* control);
  ~ControlWidget() override;
  // The order in which the outputs of widgets made from now on try the
  // presenters, handed down by the application as it starts; until then the
  // table's.
  static void UsePresenters(std::vector<const screen::PresenterKind*> order);
  // Marks `rect` to be painted: with the next frame shown on the window, or
  // by Qt once the events at hand are handled.
  void Invalidate(const QRect& rect);
  const QRegion& Pending() const override { return invalid_; }
  const QImage* PaintPending(const QRegion& visible) override;
  // Gives the surface the widget's size; new parts are invalidated.
  void SizeSurface(int width, int height);
  HDC dc() { return &dc_; }
  const screen::Output& Output() const { return output_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void PaintInvalid();
  TWinControl* control_;
  QImage surface_;
  // Invalid parts of the surface: they show the background and the graphic
  // children once painted, so a frame leaves them alone.
  QRegion invalid_;
  // Started by an invalidation: when it fires with parts still invalid (no
  // frame took them), Qt is asked to paint them.
  QBasicTimer unpainted_;
  screen::Output output_;
  HDC__ dc_;
};

}  // namespace vcl
