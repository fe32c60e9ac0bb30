// Text output on a canvas: the part it reports as changed holds every pixel
// it changes, and its pixels are QPainter's, whether the text is new or kept.
#include <gtest/gtest.h>

#include "gdi/dc.h"
#include "gdi/dib_pixels.h"
#include "vcl/graphics.h"
#include "vcl/qt_vcl.h"

#include <QPainter>
#include <QStaticText>

using namespace vcl;

namespace {

TEST(Canvas, TextChangesNoPixelOutsideThePartItReports) {
  struct Case {
    int height;
    TFontStyles style;
    const char* text;
  };
  for (Case c : {Case{-13, {fsBold}, "20-December-2026  06:05"}, Case{-13, {}, "gjpqy|_"},
                 Case{-30, {fsItalic, fsUnderline}, "Qgy_"}, Case{-9, {fsBold, fsStrikeOut}, ""}}) {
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

// The stamp's text in several languages' month names, on a picture, in the
// font and brush of the stamp and others: each pixel is what QPainter draws
// afresh, the first time a text is drawn and when it is drawn again.
TEST(Canvas, TextIsWhatQPainterDrawsByteForByte) {
  struct Case {
    int height;
    TFontStyles style;
    TColor colour;
    TBrushStyle brush;
    TColor brushColour;
  };
  const Case cases[] = {{-13, {fsBold}, clYellow, bsClear, clWhite},
                        {-13, {fsBold}, clYellow, bsSolid, clNavy},
                        {-11, {}, TColor(0x123456), bsSolid, TColor(0x808080)},
                        {-20, {fsItalic, fsUnderline}, clWhite, bsClear, clBlack}};
  const char* texts[] = {"20-December-2026  06:05",
                         "20-Dezember-2026  06:05",
                         "20-d\xc3\xa9"
                         "cembre-2026  06:05",
                         "20-\xd0\xb4\xd0\xb5\xd0\xba\xd0\xb0\xd0\xb1\xd1\x80\xd1\x8f-2026  06:05",
                         "20-12\xe6\x9c\x88-2026  06:05",
                         "Qgjy_|"};
  // A picture under the text, so that every pixel the text leaves shows.
  QImage picture(320, 60, gdi::kDisplayFormat);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgb(x * 7 & 255, y * 13 & 255, (x ^ y) & 255));
  for (const Case& c : cases)
    for (const char* text : texts)
      for (int round = 0; round < 2; ++round) {
        QImage image = picture.copy();
        HDC__ dc{&image, {}};
        TCanvas canvas(&dc);
        canvas.Font()->SetHeight(c.height);
        canvas.Font()->SetStyle(c.style);
        canvas.Font()->SetColor(c.colour);
        canvas.Brush()->SetStyle(c.brush);
        canvas.Brush()->SetColor(c.brushColour);
        canvas.TextOut(2, 3, text);

        QImage fresh = picture.copy();
        QFont font = ToQFont(*canvas.Font());
        QFontMetrics metrics(font);
        QStaticText layout(QString::fromStdString(text));
        layout.setTextFormat(Qt::PlainText);
        layout.prepare(QTransform(), font);
        QPainter p(&fresh);
        if (c.brush == bsSolid)
          p.fillRect(QRect(2, 3, metrics.horizontalAdvance(QString::fromStdString(text)),
                           metrics.height()),
                     ToQColor(c.brushColour));
        p.setFont(font);
        p.setPen(ToQColor(c.colour));
        p.drawStaticText(QPoint(2, 3), layout);
        p.end();
        int differing = 0;
        QPoint first;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != fresh.pixel(x, y) && differing++ == 0) first = {x, y};
        EXPECT_EQ(differing, 0) << text << ", height " << c.height << ", round " << round
                                << ": first at " << first.x() << "," << first.y() << std::hex
                                << " is " << image.pixel(first) << ", QPainter's "
                                << fresh.pixel(first);
      }
}

}  // namespace
