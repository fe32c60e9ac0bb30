// Platform-internal: the Qt widget behind every windowed control. It keeps a
// surface image that device contexts draw into (as into a window's pixels)
// and shows it; invalidated parts are filled with the control's colour and
// painted by the control and its graphic children first.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "gdi/qt_gdi.h"
#include "vcl/controls.h"

namespace vcl {

class ControlWidget : public QWidget {
 public:
  explicit ControlWidget(TWinControl* control);
  void Invalidate(const QRect& rect);
  // Gives the surface the widget's size; new parts are invalidated.
  void SizeSurface(int width, int height);
  HDC dc() { return &dc_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void PaintInvalid();
  TWinControl* control_;
  QImage surface_;
  HDC__ dc_;
  QRegion invalid_;
};

}  // namespace vcl
