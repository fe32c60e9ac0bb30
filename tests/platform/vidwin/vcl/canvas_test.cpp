// Text output on a canvas: the part it reports as changed holds every pixel it changes.
#include <gtest/gtest.h>

#include "gdi/qt_gdi.h"
#include "vcl/graphics.h"

using namespace vcl;

namespace {

TEST(Canvas, TextChangesNoPixelOutsideThePartItReports) {
  struct Case { int height; TFontStyles style; const char* text; };
  for (Case c : {Case{-13, {fsBold}, "20-December-2026  06:05"},
                 Case{-13, {}, "gjpqy|_"},
                 Case{-30, {fsItalic, fsUnderline}, "Qgy_"},
                 Case{-9, {fsBold, fsStrikeOut}, ""}}) {
    QImage image(400, 80, gdi::kDisplayFormat);
    image.fill(Qt::black);
    QRect reported;
    HDC__ dc{&image, [&](const QRect& r) { reported |= r; }};
    TCanvas canvas(&dc);
    canvas.Font()->SetHeight(c.height);
    canvas.Font()->SetStyle(c.style);
    canvas.Font()->SetColor(clYellow);
    canvas.Brush()->SetStyle(bsClear);
    canvas.TextOut(3, 5, c.text);
    int drawn = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xffffff) != 0) ++drawn, outside += !reported.contains(x, y);
    EXPECT_EQ(outside, 0) << c.text;
    if (*c.text) {
      EXPECT_GT(drawn, 0) << "text was drawn: " << c.text;
      EXPECT_GE(reported.height(), canvas.TextHeight(c.text)) << c.text;
    }
  }
}

}  // namespace
