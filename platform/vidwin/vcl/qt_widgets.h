// Platform-internal: the Qt widget behind every windowed control. It keeps a
// surface image that device contexts draw into (as into a window's pixels)
// and shows it; invalidated parts are filled with the control's colour and
// painted by the control and its graphic children first. Stretched DIBs
// (video frames) skip the surface and go straight to the screen.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <memory>

#include "gdi/qt_gdi.h"
#include "vcl/controls.h"

namespace gdi {
class XStretch;
}

namespace vcl {

class ControlWidget : public QWidget, public gdi::WindowTarget {
 public:
  explicit ControlWidget(TWinControl* control);
  ~ControlWidget() override;
  void Invalidate(const QRect& rect);
  // Gives the surface the widget's size; new parts are invalidated.
  void SizeSurface(int width, int height);
  HDC dc() { return &dc_; }

  // The stretch goes onto the part of the window that shows this control and
  // is not about to be painted again (child windows, and invalid parts,
  // which show the background and graphic children once painted): on xcb the
  // X server stretches it (XStretch); elsewhere, or where the server cannot,
  // it is written into the window's backing store and that part flushed. A
  // hidden or covered-up window shows nothing of it, as a window that is
  // uncovered shows its background until the next frame.
  bool ShowStretched(const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits,
                     const QRect& src) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void PaintInvalid();
  bool StretchIntoBackingStore(QWidget* top, const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits,
                               const QRect& src, const QRegion& clip);
  gdi::XStretch* ServerStretch(QWidget* top);
  TWinControl* control_;
  std::unique_ptr<gdi::XStretch> server_;
  WId serverWindow_ = 0;  // the window server_ draws into; 0: not tried yet

  QImage surface_;
  HDC__ dc_;
  QRegion invalid_;
};

}  // namespace vcl
