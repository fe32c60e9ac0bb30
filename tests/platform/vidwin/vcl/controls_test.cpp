// Controls on a form: what is repainted, and when.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <vector>

#include "gdi/dc.h"
#include "screen/drawdib.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/qt_vcl.h"
#include "vcl/qt_widgets.h"

using namespace vcl;

namespace {

class CountingControl : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  void Paint(TCanvas*) override { ++paints; }
  int paints = 0;
};

void ProcessFor(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A control parked below the client area, as the video window's are, is
// never repainted; once the window is tall enough to show it, it is.
TEST(Controls, OnlyAControlInTheClientAreaIsRepainted) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* control = new CountingControl(&form);
  control->SetParent(&form);
  control->SetBounds(24, 360, 8, 8);
  // The paints that three changes of the control bring, once the window has settled.
  auto paintsOfThreeChanges = [&] {
    ProcessFor(std::chrono::milliseconds(100));
    control->paints = 0;
    for (int i = 0; i < 3; ++i) {
      control->Invalidate();
      ProcessFor(std::chrono::milliseconds(30));
    }
    return control->paints;
  };
  form.Show();
  EXPECT_EQ(paintsOfThreeChanges(), 0) << "hidden below the client area";
  form.SetClientHeight(480);
  EXPECT_EQ(paintsOfThreeChanges(), 3) << "in view, once per change";
}

// A picture control in view, on the form and on a windowed control inside it,
// is painted into the window's backing store (where the window's pixels come
// from) at its place, and a grab of the form paints the same.
TEST(Controls, APictureControlIsPaintedIntoTheWindowAtItsPlace) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 150);
  form.SetColor(clNavy);
  auto* panel = new TCustomControl(&form);
  panel->SetParent(&form);
  panel->SetBounds(100, 50, 60, 40);
  panel->SetColor(clMaroon);
  TBitmap picture;
  picture.SetWidth(8);
  picture.SetHeight(8);
  QImage& bits = picture.Handle()->image;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      bits.setPixel(x, y,
                    0xff000000u | std::uint32_t(x * 30) << 16 | std::uint32_t(y * 30) << 8 | 7);
  struct Placed {
    TWinControl* parent;
    QPoint at;      // in the parent
    QPoint inForm;  // the same place in the form
  };
  std::vector<TImage*> images;
  for (Placed p : {Placed{&form, {24, 30}, {24, 30}}, Placed{panel, {5, 9}, {105, 59}}}) {
    auto* image = new TImage(&form);
    image->SetParent(p.parent);
    image->SetBounds(p.at.x(), p.at.y(), 8, 8);
    images.push_back(image);
  }
  form.Show();
  ProcessFor(std::chrono::milliseconds(100));
  for (TImage* image : images) image->Picture()->Bitmap()->Assign(&picture);
  ProcessFor(std::chrono::milliseconds(100));
  const auto* store = dynamic_cast<const QImage*>(form.Widget()->backingStore()->paintDevice());
  ASSERT_NE(store, nullptr);
  const QImage grabbed = form.Widget()->grab().toImage();
  for (const QImage* shown : {store, &grabbed}) {
    const char* what = shown == store ? "backing store" : "grab";
    for (QPoint origin : {QPoint(24, 30), QPoint(105, 59)})
      for (QPoint d : {QPoint(0, 0), QPoint(7, 0), QPoint(3, 5), QPoint(7, 7)})
        EXPECT_EQ(shown->pixel(origin + d) & 0xffffff, bits.pixel(d) & 0xffffff)
            << what << " at " << (origin + d).x() << "," << (origin + d).y();
    EXPECT_EQ(shown->pixel(32, 30) & 0xffffff, 0x000080u)
        << what << ": the form beside the picture";
    EXPECT_EQ(shown->pixel(113, 59) & 0xffffff, 0x800000u)
        << what << ": the panel beside the picture";
  }
}

// A control that changes while frames are drawn onto its form is painted as
// the frame is shown, into the window's backing store, and goes to the
// screen with the frame: once, and not again by Qt afterwards.
TEST(Controls, AChangedControlIsPaintedWithTheFrameDrawnOnItsForm) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 150);
  auto* control = new CountingControl(&form);
  control->SetParent(&form);
  control->SetBounds(24, 30, 8, 8);
  form.Show();
  ProcessFor(std::chrono::milliseconds(100));
  // A 2 x 2 frame of one colour, 0x7c00 (pure red in 5-5-5).
  BITMAPINFOHEADER header{40, 2, 2, 1, 16, BI_RGB, 8, 0, 0, 0, 0};
  BYTE bits[8] = {0x00, 0x7c, 0x00, 0x7c, 0x00, 0x7c, 0x00, 0x7c};
  HDRAWDIB dd = DrawDibOpen();
  control->paints = 0;
  control->Invalidate();
  ASSERT_TRUE(
      DrawDibDraw(dd, form.Canvas()->Handle(), 0, 0, 200, 150, &header, bits, 0, 0, 2, 2, 0));
  EXPECT_EQ(control->paints, 1) << "painted as the frame is shown";
  const auto* store = dynamic_cast<const QImage*>(form.Widget()->backingStore()->paintDevice());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->pixel(28, 34) & 0xffffff, ToQColor(clBtnFace).rgb() & 0xffffff)
      << "the control's part";
  EXPECT_EQ(store->pixel(10, 10) & 0xffffff, 0xff0000u) << "the frame around it";
  ProcessFor(std::chrono::milliseconds(100));
  EXPECT_EQ(control->paints, 1) << "and not again";
  DrawDibClose(dd);
}

// A window resized or moved from outside (a window manager, another client):
// the form's bounds follow it, and what nothing has painted yet shows the
// form's colour.
TEST(Controls, AFormFollowsItsWindowMovedAndResizedFromOutside) {
  TForm form(nullptr);
  form.SetBounds(10, 20, 400, 300);
  form.SetColor(clNavy);
  form.Show();
  ProcessFor(std::chrono::milliseconds(100));
  form.Widget()->setGeometry(30, 40, 800, 350);  // not through the form
  ProcessFor(std::chrono::milliseconds(100));
  EXPECT_EQ((std::vector<int>{form.Left(), form.Top(), form.ClientWidth(), form.ClientHeight()}),
            (std::vector<int>{30, 40, 800, 350}));
  QImage shown = form.Widget()->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(800, 350));
  for (QPoint at : {QPoint(799, 349), QPoint(600, 10), QPoint(10, 340)})
    EXPECT_EQ(shown.pixel(at) & 0xffffff, 0x000080u) << at.x() << "," << at.y();
}

}  // namespace
