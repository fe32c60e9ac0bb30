#include <gtest/gtest.h>
#include "video32.h"
#include "vcl/forms.h"
#include "capture/synthetic.h"
#include <cstdlib>

TEST(Debug, Stamp) {
  setenv("CAPTURE_DRIVERS", "synthetic", 1);
  TVideo v(nullptr);
  v.SetWidth(400); v.SetHeight(300);
  v.Font()->SetColor(clYellow); v.Font()->SetHeight(-13); v.Font()->SetStyle({fsBold});
  v.Brush()->SetStyle(bsClear);
  v.OnVideoStamp = [](std::string& s) { s = "20-December-2026  06:30"; };
  v.Connect(1, 0);
  capGrabFrame(v.CaptureWindow());
  TBitmap* b = v.Bitmap();
  int yellow = 0;
  for (int y = 0; y < 20; ++y) for (int x = 0; x < 200; ++x) if (b->Pixel(x, y) == clYellow) ++yellow;
  printf("bitmap %dx%d yellow=%d textwidth=%d\n", b->Width(), b->Height(), yellow, b->Canvas()->TextWidth("abc"));
}
