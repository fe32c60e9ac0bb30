/*
 * Converts pixels both ways between DIBs and images in the display format. Layout checks a header
 * and works out the row size, direction and colour table that the other functions rely on. For
 * drawing, StretchDibToImage decodes source rows through DecodeRow and picks pixels by nearest
 * neighbour. For reading back, GetDIBits packs image rows into the caller's format and, at 8 bits,
 * looks up the closest entry of the caller's colour table.
 */
#include <array>
#include <cstring>
#include <vector>

#include "gdi/qt_gdi.h"

namespace gdi {

namespace {
// Five bits widened to eight by repeating the top bits, so that 0 and 31 map
// to 0 and 255 and narrowing back gives the same value.
constexpr std::uint32_t Widen5(std::uint32_t v) { return (v << 3) | (v >> 2); }

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xff000000u | r << 16 | g << 8 | b;
}

// Rows count from the top of the picture; in a bottom-up DIB of 10 rows, row 0 is stored last, at
// index 9.
const BYTE* RowStart(const DibLayout& dib, const BYTE* bits, int row) {
  int stored = dib.bottomUp ? dib.height - 1 - row : row;
  return bits + stored * dib.rowBytes;
}
}  // namespace

std::optional<DibLayout> Layout(const BITMAPINFOHEADER* h) {
  if (!h || h->biCompression != BI_RGB || h->biWidth <= 0 || h->biHeight == 0) return {};
  if (h->biBitCount != 8 && h->biBitCount != 16 && h->biBitCount != 24 && h->biBitCount != 32)
    return {};
  if (h->biSize < sizeof(BITMAPINFOHEADER)) return {};
  DibLayout dib;
  dib.width = h->biWidth;
  dib.bottomUp = h->biHeight > 0;
  // -INT32_MIN does not fit; such a height is no picture anyway.
  if (h->biHeight == INT32_MIN) return {};
  dib.height = dib.bottomUp ? h->biHeight : -h->biHeight;
  dib.bitCount = h->biBitCount;
  dib.rowBytes = DibRowBytes(dib.width, dib.bitCount);
  if (dib.bitCount == 8) {
    // The table starts right after the header, whose own biSize gives the distance, so longer
    // header versions work too.
    dib.colors = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(h) + h->biSize);
    // A count of 0 means the full 256 entries, and a larger one is cut to what a byte can index.
    dib.numColors = h->biClrUsed == 0 || h->biClrUsed > 256 ? 256 : int(h->biClrUsed);
  }
  return dib;
}

void DecodeRow(const DibLayout& dib, const BYTE* bits, int row, std::uint32_t* out) {
  const BYTE* p = RowStart(dib, bits, row);
  switch (dib.bitCount) {
    case 8:
      for (int x = 0; x < dib.width; ++x) {
        int i = p[x];
        // A short table leaves some indexes without an entry; those become black instead of
        // reading past its end.
        if (i < dib.numColors) {
          const RGBQUAD& c = dib.colors[i];
          out[x] = Rgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
        } else {
          out[x] = Rgb(0, 0, 0);
        }
      }
      break;
    case 16:
      for (int x = 0; x < dib.width; ++x) {
        std::uint32_t v = std::uint32_t(p[2 * x]) | std::uint32_t(p[2 * x + 1]) << 8;
        // Widen5 turns 19 into 152 | 4 = 156.
        out[x] = Rgb(Widen5(v >> 10 & 31), Widen5(v >> 5 & 31), Widen5(v & 31));
      }
      break;
    case 24:
      for (int x = 0; x < dib.width; ++x) out[x] = Rgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
      break;
    case 32:
      for (int x = 0; x < dib.width; ++x) out[x] = Rgb(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
      break;
  }
}

bool StretchDibToImage(QImage& target, const QRect& dst, const DibLayout& dib, const BYTE* bits,
                       const QRect& src) {
  if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return false;
  if (target.format() != kDisplayFormat) return false;
  QRect clip = dst.intersected(target.rect());
  // A destination wholly outside the image leaves nothing to draw, which counts as success.
  if (clip.isEmpty()) return true;
  // Source column of every destination column, -1 where it falls outside the DIB.
  std::vector<int> xmap(clip.width());
  for (int dx = clip.left(); dx <= clip.right(); ++dx) {
    // Measured from the unclipped `dst`, so clipping cuts the picture without shifting it. Drawing
    // 100 columns over 200 from x = 10, column 59 reads source column 49 * 100 / 200 = 24.
    std::int64_t sx = src.x() + std::int64_t(dx - dst.x()) * src.width() / dst.width();
    xmap[dx - clip.left()] = sx >= 0 && sx < dib.width ? int(sx) : -1;
  }
  std::vector<std::uint32_t> line(dib.width);
  int decoded = -1;
  for (int dy = clip.top(); dy <= clip.bottom(); ++dy) {
    std::int64_t sy = src.y() + std::int64_t(dy - dst.y()) * src.height() / dst.height();
    if (sy < 0 || sy >= dib.height) continue;
    // Enlarging repeats source rows, so the last decoded one is kept and reused.
    if (sy != decoded) {
      DecodeRow(dib, bits, int(sy), line.data());
      decoded = int(sy);
    }
    auto* out = reinterpret_cast<std::uint32_t*>(target.scanLine(dy)) + clip.left();
    for (int i = 0; i < clip.width(); ++i)
      if (xmap[i] >= 0) out[i] = line[xmap[i]];
  }
  return true;
}

}  // namespace gdi

namespace {
// Index of the table entry nearest to each 15-bit colour, found when first asked.
class NearestColour {
 public:
  NearestColour(const RGBQUAD* colors, int count) : colors_(colors), count_(count) {
    cache_.fill(-1);
  }
  BYTE operator()(std::uint32_t rgb) {
    // The top five bits of each colour form the key: 0xFF8040 gives 31, 16, 8, so 32264. Colours
    // that share a key share the answer found for the first of them.
    int key = int((rgb >> 19 & 31) << 10 | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31));
    if (cache_[key] < 0) {
      int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
      int best = 0, bestDistance = INT32_MAX;
      for (int i = 0; i < count_; ++i) {
        int dr = colors_[i].rgbRed - r, dg = colors_[i].rgbGreen - g, db = colors_[i].rgbBlue - b;
        int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near entries.
        if (d < bestDistance) bestDistance = d, best = i;
      }
      cache_[key] = std::int16_t(best);
    }
    return BYTE(cache_[key]);
  }

 private:
  const RGBQUAD* colors_;
  int count_;
  std::array<std::int16_t, 32768> cache_;
};
}  // namespace

int GetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi,
              UINT usage) {
  // Filling in only the header (no bits) is not supported: nothing here asks for it.
  if (!hbm || !lpvBits || !lpbmi || usage != DIB_RGB_COLORS) return 0;
  auto dib = gdi::Layout(&lpbmi->bmiHeader);
  if (!dib) return 0;
  const QImage& image = hbm->image;
  if (image.format() != gdi::kDisplayFormat) return 0;
  if (start >= UINT(dib->height)) return 0;
  // Cannot wrap below zero, because `start` was checked against the height above.
  UINT lines = std::min<UINT>(cLines, UINT(dib->height) - start);
  std::optional<NearestColour> nearest;
  if (dib->bitCount == 8) nearest.emplace(dib->colors, dib->numColors);
  auto* bits = static_cast<BYTE*>(lpvBits);
  int columns = std::min(dib->width, image.width());
  for (UINT s = start; s < start + lines; ++s) {
    // Scan line s of a bottom-up DIB is the bitmap's row counted from the bottom.
    int row = dib->bottomUp ? image.height() - 1 - int(s) : int(s);
    BYTE* out = bits + std::int64_t(s - start) * dib->rowBytes;
    // Clears the padding, the columns beyond the image's width and whole lines that have no image
    // row.
    std::memset(out, 0, dib->rowBytes);
    if (row < 0 || row >= image.height()) continue;
    auto* in = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row));
    for (int x = 0; x < columns; ++x) {
      std::uint32_t c = in[x];
      BYTE r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
      switch (dib->bitCount) {
        case 8:
          out[x] = (*nearest)(c);
          break;
        case 16: {
          std::uint16_t v = std::uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
          out[2 * x] = BYTE(v);
          out[2 * x + 1] = BYTE(v >> 8);
          break;
        }
        case 24:
          out[3 * x] = b, out[3 * x + 1] = g, out[3 * x + 2] = r;
          break;
        case 32:
          out[4 * x] = b, out[4 * x + 1] = g, out[4 * x + 2] = r, out[4 * x + 3] = 0;
          break;
      }
    }
  }
  return int(lines);
}
