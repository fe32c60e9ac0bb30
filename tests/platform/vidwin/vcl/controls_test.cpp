// Controls on a form: what is repainted, and when.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>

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

}  // namespace
