// Controls on a form: what is repainted, and when.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <vector>

#include "vcl/forms.h"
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
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
