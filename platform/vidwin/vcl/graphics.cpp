#include "vcl/graphics.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStaticText>

#include <algorithm>
#include <vector>

#include "gdi/dc.h"
#include "gdi/dib_pixels.h"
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

void FillRect(QImage& image, const QRect& rect, const QColor& colour) {
  const QRect r = rect.intersected(image.rect());
  const QRgb pixel = colour.rgb() | 0xff000000u;
  for (int y = r.top(); y <= r.bottom(); ++y)
    std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)) + r.left(), r.width(), pixel);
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

TCanvas::TCanvas(HDC dc)
    : FHandle(dc), FFont(std::make_unique<TFont>()), FBrush(std::make_unique<TBrush>()) {}

TCanvas::~TCanvas() = default;

namespace {
// A text as the text output draws it in one font and colour: its cell, and
// its glyphs rendered once. The stamp draws the same text in the same font
// frame after frame (until the minute changes), so the last few are kept and
// their glyphs copied into the rows they touch, rather than laid out and
// rasterised afresh.
struct RenderedText {
  // The key.
  std::string text, fontName;
  int fontHeight = 0;
  TFontStyles fontStyle;
  QRgb colour = 0;

  int advance = 0, height = 0;  // the cell, from its top left corner
  // The glyphs' pixels (premultiplied ARGB), and their top left corner from
  // the cell's. Without smoothing each pixel is the colour or clear, and
  // copying the opaque ones is what QPainter does; `copyable` says so.
  QImage glyphs;
  QPoint at;
  bool copyable = false;
  QFont font;
  QStaticText layout;  // for drawing afresh where copying would not be exact
};

RenderedText Render(const TFont& font, QRgb colour, const std::string& text) {
  RenderedText r;
  r.text = text, r.fontName = font.Name(), r.fontHeight = font.Height(), r.fontStyle = font.Style();
  r.colour = colour;
  r.font = ToQFont(font);
  const QString t = QString::fromStdString(text);
  QFontMetrics metrics(r.font);
  r.advance = metrics.horizontalAdvance(t);
  r.height = metrics.height();
  r.layout = QStaticText(t);
  r.layout.setTextFormat(Qt::PlainText);
  r.layout.prepare(QTransform(), r.font);
  // Drawn with a margin of a cell's height all round (glyphs may stand out of
  // their cell), then cut to the pixels drawn.
  const int margin = r.height + 2;
  QImage canvas(r.advance + 2 * margin, r.height + 2 * margin, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return r;
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    p.setFont(r.font);
    p.setPen(QColor::fromRgb(colour));
    p.drawStaticText(QPoint(margin, margin), r.layout);
  }
  QRect drawn;
  r.copyable = true;
  for (int y = 0; y < canvas.height(); ++y) {
    auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width(); ++x) {
      int alpha = qAlpha(row[x]);
      if (alpha == 0) continue;
      r.copyable = r.copyable && alpha == 255;
      drawn |= QRect(x, y, 1, 1);
    }
  }
  if (!drawn.isEmpty()) r.glyphs = canvas.copy(drawn);
  r.at = drawn.topLeft() - QPoint(margin, margin);
  return r;
}

const RenderedText& Rendered(const TFont& font, QRgb colour, const std::string& text) {
  static std::vector<RenderedText> kept;  // the latest first
  constexpr std::size_t kKept = 4;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const RenderedText& r = kept[i];
    if (r.colour == colour && r.fontHeight == font.Height() && r.text == text &&
        r.fontName == font.Name() && r.fontStyle == font.Style()) {
      if (i)
        std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i),
                    kept.begin() + std::ptrdiff_t(i) + 1);
      return kept.front();
    }
  }
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), Render(font, colour, text));
  return kept.front();
}

// The opaque pixels of `glyphs` onto `image` with their top left at `at`.
void CopyGlyphs(QImage& image, const QImage& glyphs, QPoint at) {
  const QRect r = QRect(at, glyphs.size()).intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    auto* in = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y - at.y())) - at.x();
    for (int x = r.left(); x <= r.right(); ++x)
      if (in[x]) out[x] = in[x];
  }
}
}  // namespace

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  QImage* image = FHandle->image;
  if (!image || image->isNull()) return;
  const RenderedText& text = Rendered(*FFont, ToQColor(FFont->Color()).rgb(), Text);
  const QRect cell(X, Y, text.advance, text.height);
  const QPoint at = QPoint(X, Y) + text.at;
  const bool direct = image->format() == gdi::kDisplayFormat && text.copyable;
  if (direct) {
    if (FBrush->Style() == bsSolid) FillRect(*image, cell, ToQColor(FBrush->Color()));
    if (!text.glyphs.isNull()) CopyGlyphs(*image, text.glyphs, at);
  } else {
    QPainter p(image);
    if (FBrush->Style() == bsSolid) p.fillRect(cell, ToQColor(FBrush->Color()));
    p.setFont(text.font);
    p.setPen(QColor::fromRgb(text.colour));
    p.drawStaticText(QPoint(X, Y), text.layout);
  }
  gdi::Touched(FHandle, cell.united(QRect(at, text.glyphs.size())));
}

int TCanvas::TextHeight(const std::string&) {
  return QFontMetrics(ToQFont(*FFont)).height();
}

TBitmap::TBitmap() : FHandle(std::make_unique<HBITMAP__>()), FDC(std::make_unique<HDC__>()) {
  FDC->image = &FHandle->image;
  FDC->spare = &FHandle->spare;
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

int TBitmap::Width() const {
  return FWidth;
}
int TBitmap::Height() const {
  return FHeight;
}
void TBitmap::SetWidth(int Value) {
  Resize(Value, Height());
}
void TBitmap::SetHeight(int Value) {
  Resize(Width(), Value);
}

// Like Qt's image readers, no bitmap above 256 MB: a capture format that
// claims a larger picture runs out of resources, not out of memory.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t(256) << 20;

void TBitmap::Resize(int width, int height) {
  width = std::max(0, width), height = std::max(0, height);
  if (width == FWidth && height == FHeight) return;
  if (std::int64_t(width) * height > kMaxBitmapBytes / 4)
    throw EOutOfResources("Out of system resources");
  FWidth = width, FHeight = height;
  FHandle->spare = QImage();  // of the old size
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
