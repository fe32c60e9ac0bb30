// Platform-internal: the component library's types in Qt's terms.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include "vcl/graphics.h"

namespace vcl {
QColor ToQColor(TColor color);
// GDI draws text without smoothing; so does this font.
QFont ToQFont(const TFont& font);
// Fills `rect` of a 32-bit image with an opaque colour: what QPainter's
// fillRect does there, without setting up a painter.
void FillRect(QImage& image, const QRect& rect, const QColor& colour);
}  // namespace vcl
