// Text output on a bitmap's canvas: the rows it reports are all it changes.
#include <gtest/gtest.h>

#include "vcl/graphics.h"

namespace {

// The lowest row, from the top, where the bitmap is no longer all black; -1 if none.
int LowestDrawnRow(const TBitmap& bitmap) {
  for (int y = bitmap.Height() - 1; y >= 0; --y)
    for (int x = 0; x < bitmap.Width(); ++x)
      if (bitmap.Pixel(x, y) != clBlack) return y;
  return -1;
}

TEST(Canvas, TextChangesNoRowBelowTheRowsItReports) {
  struct Case { int height; TFontStyles style; const char* text; };
  for (Case c : {Case{-13, {fsBold}, "20-December-2026  06:05"},
                 Case{-13, {}, "gjpqy|_"},
                 Case{-30, {fsItalic, fsUnderline}, "Qgy_"},
                 Case{-9, {fsBold, fsStrikeOut}, ""}}) {
    TBitmap bitmap;
    bitmap.SetWidth(400);
    bitmap.SetHeight(80);
    TCanvas* canvas = bitmap.Canvas();
    canvas->Font()->SetHeight(c.height);
    canvas->Font()->SetStyle(c.style);
    canvas->Font()->SetColor(clYellow);
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOut(0, 0, c.text);
    int rows = canvas->TextRowsTouched(c.text);
    EXPECT_GE(rows, canvas->TextHeight(c.text)) << c.text;
    EXPECT_LT(LowestDrawnRow(bitmap), rows) << c.text;
    if (*c.text) {
      EXPECT_GE(LowestDrawnRow(bitmap), 0) << "text was drawn: " << c.text;
    }
  }
}

}  // namespace
