#include "vcl/graphics.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStaticText>
#include <QPalette>
#include <QFontMetrics>

#include "gdi/qt_gdi.h"
#include "vcl/qt_vcl.h"

namespace vcl {

QColor ToQColor(TColor color) {
  if (color < 0) {
    QPalette palette = QGuiApplication::palette();
    switch (std::uint32_t(color) & 0xff) {
      case 5:
        return palette.color(QPalette::Base);
      case 8:
        return palette.color(QPalette::WindowText);
      case 15:
        return palette.color(QPalette::Button);
      default:
        throw EConvertError("System colour " + std::to_string(std::uint32_t(color) & 0xff) +
                            " is not supported");
    }
  }
  return QColor(color & 0xff, color >> 8 & 0xff, color >> 16 & 0xff);
}

QFont ToQFont(const TFont& font) {
  QFont q(QString::fromStdString(font.Name()));
  q.setPixelSize(std::max(1, std::abs(font.Height())));
  q.setBold(font.Style().contains(fsBold));
  q.setItalic(font.Style().contains(fsItalic));
  q.setUnderline(font.Style().contains(fsUnderline));
  q.setStrikeOut(font.Style().contains(fsStrikeOut));
  q.setStyleStrategy(QFont::NoAntialias);
  return q;
}

TFont::TFont() = default;

void TFont::Assign(const TPersistent* Source) {
  auto* f = dynamic_cast<const TFont*>(Source);
  if (!f) return TPersistent::Assign(Source);
  FColor = f->FColor, FHeight = f->FHeight, FName = f->FName, FStyle = f->FStyle;
  Changed();
}

void TBrush::Assign(const TPersistent* Source) {
  auto* b = dynamic_cast<const TBrush*>(Source);
  if (!b) return TPersistent::Assign(Source);
  FColor = b->FColor, FStyle = b->FStyle;
  Changed();
}

void TPen::Assign(const TPersistent* Source) {
  auto* p = dynamic_cast<const TPen*>(Source);
  if (!p) return TPersistent::Assign(Source);
  FColor = p->FColor, FStyle = p->FStyle, FWidth = p->FWidth;
  Changed();
}

TCanvas::TCanvas(HDC dc)
    : FHandle(dc),
      FFont(std::make_unique<TFont>()),
      FBrush(std::make_unique<TBrush>()),
      FPen(std::make_unique<TPen>()) {}

TCanvas::~TCanvas() = default;

namespace {
// What the text output needs to know of a text in a font. The stamp writes
// the same text in the same font frame after frame (until the minute
// changes), so the last one is kept, laid out, rather than shaped anew each
// time.
struct TextMeasure {
  QFont font;
  QString text;
  QStaticText layout;  // drawn from its top left corner
  int advance = 0, height = 0, ascent = 0;
  // Where the glyphs can reach, from the baseline's start: a glyph may stand
  // out of the text's cell. One pixel more on every side, for rounding.
  QRect ink;
};

const TextMeasure& Measure(const TFont& font, const std::string& text) {
  static TextMeasure last;
  static bool measured = false;
  QFont q = ToQFont(font);
  QString t = QString::fromStdString(text);
  if (!measured || last.text != t || last.font != q) {
    QFontMetrics metrics(q);
    QStaticText layout(t);
    layout.setTextFormat(Qt::PlainText);
    layout.prepare(QTransform(), q);
    last = {q, t, layout, metrics.horizontalAdvance(t), metrics.height(), metrics.ascent(),
            metrics.boundingRect(t).adjusted(-1, -1, 1, 1)};
    measured = true;
  }
  return last;
}
}  // namespace

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  if (!FHandle->image || FHandle->image->isNull()) return;
  const TextMeasure& m = Measure(*FFont, Text);
  QRect cell(X, Y, m.advance, m.height);
  QPainter p(FHandle->image);
  if (FBrush->Style() == bsSolid) p.fillRect(cell, ToQColor(FBrush->Color()));
  p.setFont(m.font);
  p.setPen(ToQColor(FFont->Color()));
  p.drawStaticText(QPoint(X, Y), m.layout);
  p.end();
  gdi::Touched(FHandle, cell.united(m.ink.translated(X, Y + m.ascent)));
}

int TCanvas::TextHeight(const std::string&) {
  return QFontMetrics(ToQFont(*FFont)).height();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (!FHandle->image || FHandle->image->isNull()) return;
  QPainter p(FHandle->image);
  QRect inside(X1, Y1, X2 - X1, Y2 - Y1);
  if (FBrush->Style() == bsSolid) p.fillRect(inside, ToQColor(FBrush->Color()));
  if (FPen->Style() != psClear) {
    QPen pen(ToQColor(FPen->Color()));
    pen.setWidth(FPen->Width());
    pen.setStyle(FPen->Style() == psDash ? Qt::DashLine : Qt::SolidLine);
    p.setPen(pen);
    // GDI's rectangle covers X1..X2-1; Qt's outline runs through the given corners.
    p.drawRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  }
  p.end();
  // A wide pen reaches out of the rectangle by half its width.
  int reach = FPen->Style() == psClear ? 0 : FPen->Width();
  gdi::Touched(FHandle, inside.adjusted(-reach, -reach, reach, reach));
}

TBitmap::TBitmap()
    : FHandle(std::make_unique<HBITMAP__>()), FDC(std::make_unique<HDC__>()) {
  FDC->image = &FHandle->image;
  FDC->bitmap = FHandle.get();
  FDC->touched = [this](const QRect&) { Changed(); };
  FCanvas = std::make_unique<TCanvas>(FDC.get());
}

TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TPersistent* Source) {
  auto* b = dynamic_cast<const TBitmap*>(Source);
  if (!b) return TPersistent::Assign(Source);
  if (b == this) return;
  FHandle->image = b->FHandle->image;  // shared until either side draws
  FWidth = b->FWidth, FHeight = b->FHeight;
  Changed();
}

int TBitmap::Width() const { return FWidth; }
int TBitmap::Height() const { return FHeight; }
void TBitmap::SetWidth(int Value) { Resize(Value, Height()); }
void TBitmap::SetHeight(int Value) { Resize(Width(), Value); }

// Like Qt's image readers, no bitmap above 256 MB: a capture format that
// claims a larger picture runs out of resources, not out of memory.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t(256) << 20;

void TBitmap::Resize(int width, int height) {
  width = std::max(0, width), height = std::max(0, height);
  if (width == FWidth && height == FHeight) return;
  if (std::int64_t(width) * height > kMaxBitmapBytes / 4) throw EOutOfResources("Out of system resources");
  FWidth = width, FHeight = height;
  if (width == 0 || height == 0) {
    FHandle->image = QImage();
  } else {
    QImage resized(width, height, gdi::kDisplayFormat);
    if (resized.isNull()) throw EOutOfResources("Out of system resources");
    resized.fill(Qt::black);
    if (!FHandle->image.isNull()) {
      QPainter p(&resized);
      p.drawImage(0, 0, FHandle->image);
    }
    FHandle->image = std::move(resized);
  }
  Changed();
}

TColor TBitmap::Pixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return -1;
  QRgb c = FHandle->image.pixel(X, Y);
  return TColor(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
}

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

TBitmap* TPicture::Bitmap() {
  if (!FBitmap) {
    FBitmap = std::make_unique<TBitmap>();
    FBitmap->OnChange = [this](TObject*) {
      if (OnChange) OnChange(this);
    };
  }
  return FBitmap.get();
}

}  // namespace vcl
