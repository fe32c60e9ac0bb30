// Platform-internal: the component library's types in Qt's terms.
#pragma once

#include <QColor>
#include <QFont>

#include "vcl/graphics.h"

namespace vcl {
QColor ToQColor(TColor color);
// GDI draws text without smoothing; so does this font.
QFont ToQFont(const TFont& font);
}  // namespace vcl
