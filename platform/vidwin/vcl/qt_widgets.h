// Platform-internal: the Qt widget behind every windowed control. It keeps a
// surface image that device contexts draw into (as into a window's pixels)
// and shows it; invalidated parts are filled with the control's colour and
// painted by the control and its graphic children first. Frames drawn with
// DrawDib skip the surface and go through the window's output (screen/) to
// the screen, around the parts about to be painted.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "gdi/dc.h"
#include "screen/output.h"
#include "vcl/controls.h"

namespace vcl {

class ControlWidget : public QWidget {
 public:
  explicit ControlWidget(TWinControl* control);
  ~ControlWidget() override;
  void Invalidate(const QRect& rect);
  // Gives the surface the widget's size; new parts are invalidated.
  void SizeSurface(int width, int height);
  HDC dc() { return &dc_; }
  const screen::Output& Output() const { return output_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void PaintInvalid();
  TWinControl* control_;
  QImage surface_;
  // Invalid parts of the surface: they show the background and the graphic
  // children once painted, so a frame leaves them alone.
  QRegion invalid_;
  screen::Output output_{this, &invalid_};
  HDC__ dc_;
};

}  // namespace vcl
