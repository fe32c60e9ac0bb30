#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gdi/dib_pixels.h"

namespace gdi {

namespace {
// Five bits widened to eight by repeating the top bits, so that 0 and 31 map
// to 0 and 255 and narrowing back gives the same value.
constexpr std::uint32_t Widen5(std::uint32_t v) {
  return (v << 3) | (v >> 2);
}

// One 15-bit colour widened field by field in one go (vectorises better
// than three Widen5 calls); the same values, as the check below proves.
constexpr std::uint32_t Widen555(std::uint32_t v) {
  std::uint32_t c = (v & 0x7c00u) << 9 | (v & 0x03e0u) << 6 | (v & 0x001fu) << 3;
  return 0xff000000u | c | (c >> 5 & 0x070707u);
}
constexpr bool Widen555IsWiden5() {
  for (std::uint32_t v = 0; v < 0x8000; ++v)
    if (Widen555(v) !=
        (0xff000000u | Widen5(v >> 10 & 31) << 16 | Widen5(v >> 5 & 31) << 8 | Widen5(v & 31)))
      return false;
  return true;
}
static_assert(Widen555IsWiden5());

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xff000000u | r << 16 | g << 8 | b;
}

// The two conversions every 16-bit frame goes through, built for AVX2 as
// well where the processor has it (x86-64; elsewhere the compiler's own
// vectorisation for the target is all there is).
#if defined(__x86_64__)
#define WITH_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define WITH_AVX2_CLONE
#endif
WITH_AVX2_CLONE void Widen555Row(const BYTE* p, std::uint32_t* out, int width) {
  for (int x = 0; x < width; ++x) {
    std::uint16_t v;
    std::memcpy(&v, p + 2 * x, 2);
    out[x] = Widen555(LittleEndian(v));
  }
}

WITH_AVX2_CLONE void Narrow555Row(const std::uint32_t* in, BYTE* out, int width) {
  for (int x = 0; x < width; ++x) {
    std::uint32_t c = in[x];
    auto v = LittleEndian(WORD((c >> 9 & 0x7c00) | (c >> 6 & 0x03e0) | (c >> 3 & 0x001f)));
    std::memcpy(out + 2 * x, &v, 2);
  }
}

// out[i] = from[map[i]]: the horizontal part of a stretch. Four at a time
// (the loads are independent), which plain loops do not get from the compiler.
void GatherRow(const std::uint32_t* from, const int* map, std::uint32_t* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint32_t a = from[map[i]], b = from[map[i + 1]], c = from[map[i + 2]],
                  d = from[map[i + 3]];
    out[i] = a, out[i + 1] = b, out[i + 2] = c, out[i + 3] = d;
  }
  for (; i < n; ++i) out[i] = from[map[i]];
}

// Enlarging: source pixel k fills runs[k] destination pixels, each run 1 to
// `Slack` long. Writes `Slack` copies of each, unconditionally (the next run
// overwrites the extra ones), except for the last pixels, where that would
// write past the row's end: every run is at least 1, so while `Slack` source
// pixels are left, so are `Slack` destination pixels.
template <int Slack>
void ExpandRow(const std::uint32_t* from, const std::uint8_t* runs, int n, std::uint32_t* out) {
  int k = 0;
  for (; k + Slack <= n; ++k) {
    std::uint32_t v = from[k];
    for (int j = 0; j < Slack; ++j) out[j] = v;
    out += runs[k];
  }
  for (; k < n; ++k)
    for (int j = 0; j < runs[k]; ++j) *out++ = from[k];
}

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
    dib.colors = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(h) + h->biSize);
    dib.numColors = h->biClrUsed == 0 || h->biClrUsed > 256 ? 256 : int(h->biClrUsed);
  }
  return dib;
}

void DecodeRow(const DibLayout& dib, const BYTE* bits, int row, std::uint32_t* out) {
  // Locals throughout: a store through `out` could otherwise alias the layout.
  const BYTE* p = RowStart(dib, bits, row);
  const int width = dib.width;
  switch (dib.bitCount) {
    case 8: {
      const RGBQUAD* colors = dib.colors;
      const int numColors = dib.numColors;
      for (int x = 0; x < width; ++x) {
        int i = p[x];
        out[x] = i < numColors ? Rgb(colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue)
                               : Rgb(0, 0, 0);
      }
      break;
    }
    case 16:
      Widen555Row(p, out, width);
      break;
    case 24:
      for (int x = 0; x < width; ++x) out[x] = Rgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
      break;
    case 32:
      for (int x = 0; x < width; ++x) out[x] = Rgb(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
      break;
  }
}

bool NarrowRow(int bitCount, const std::uint32_t* in, BYTE* out, int width) {
  switch (bitCount) {
    case 16:
      Narrow555Row(in, out, width);
      return true;
    case 24:
      for (int x = 0; x < width; ++x) {
        std::uint32_t c = in[x];
        out[3 * x] = BYTE(c), out[3 * x + 1] = BYTE(c >> 8), out[3 * x + 2] = BYTE(c >> 16);
      }
      return true;
    case 32:
      for (int x = 0; x < width; ++x) {
        std::uint32_t c = LittleEndian(DWORD(in[x] & 0x00ffffffu));  // blue, green, red, 0
        std::memcpy(out + 4 * x, &c, 4);
      }
      return true;
    default:
      return false;
  }
}

bool StretchDibToImage(QImage& target, const QRect& dst, const DibLayout& dib, const BYTE* bits,
                       const QRect& src, const std::optional<QRect>& within, QImage* spare) {
  if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return false;
  if (target.format() != kDisplayFormat) return false;
  QRect clip = dst.intersected(target.rect());
  if (within) clip = clip.intersected(*within);
  if (clip.isEmpty()) return true;
  const int dstX = dst.x(), dstW = dst.width(), dstY = dst.y(), dstH = dst.height();
  const int srcX = src.x(), srcW = src.width(), srcY = src.y(), srcH = src.height();
  const int left = clip.left(), columns = clip.width();
  const bool wholeRows =
      dstW == srcW && dstH == srcH && srcX == 0 && srcW == dib.width && clip == dst;
  // A target shared with another image (a picture that was assigned this
  // bitmap) would be copied before it is written; when every pixel of it is
  // about to be replaced, another image of the same kind does without the
  // copy: the spare, once nothing else holds it, else a fresh one. The
  // shared one becomes the spare, so that a bitmap whose every picture is
  // shared alternates between two images and allocates none.
  if (wholeRows && clip == target.rect() && srcY >= 0 && srcY + srcH <= dib.height &&
      !target.isDetached()) {
    QImage other;
    if (spare && spare->isDetached() && spare->size() == target.size() &&
        spare->format() == target.format()) {
      other = std::move(*spare);
    } else {
      other = QImage(target.size(), target.format());
      other.setDevicePixelRatio(target.devicePixelRatio());
      other.setDotsPerMeterX(target.dotsPerMeterX());
      other.setDotsPerMeterY(target.dotsPerMeterY());
    }
    if (!other.isNull()) {
      std::swap(target, other);
      if (spare) *spare = std::move(other);
    }
  }
  const std::size_t stride = std::size_t(target.bytesPerLine());
  BYTE* targetBits = target.bits();

  // A 1 : 1 copy of whole rows decodes straight into the target.
  if (wholeRows) {
    for (int dy = clip.top(); dy <= clip.bottom(); ++dy) {
      int sy = srcY + (dy - dstY);
      if (sy < 0 || sy >= dib.height) continue;
      DecodeRow(dib, bits, sy,
                reinterpret_cast<std::uint32_t*>(targetBits + std::size_t(dy) * stride) + left);
    }
    return true;
  }

  // Source column of every destination column; the columns that fall inside
  // the DIB form one run, as the mapping only grows.
  // Scratch kept from call to call: a stretch frame after frame allocates nothing.
  static thread_local std::vector<int> xmap;
  static thread_local std::vector<std::uint32_t> line;
  static thread_local std::vector<std::uint8_t> runs;
  xmap.resize(static_cast<std::size_t>(columns));
  int first = columns, last = 0;
  for (int i = 0; i < columns; ++i) {
    std::int64_t sx = srcX + std::int64_t(left + i - dstX) * srcW / dstW;
    xmap[std::size_t(i)] = int(sx);
    if (sx >= 0 && sx < dib.width) first = std::min(first, i), last = i + 1;
  }
  line.resize(static_cast<std::size_t>(dib.width));
  // When every source column covers one to four destination columns, rows
  // are expanded run by run rather than gathered pixel by pixel.
  runs.clear();
  int runFrom = 0, longestRun = 0;
  if (first < last && dstW >= srcW) {
    runFrom = xmap[std::size_t(first)];
    runs.assign(std::size_t(xmap[std::size_t(last - 1)] - runFrom + 1), 0);
    for (int i = first; i < last; ++i) {
      std::uint8_t& run = runs[std::size_t(xmap[std::size_t(i)] - runFrom)];
      run = std::uint8_t(std::min(255, run + 1));
      longestRun = std::max<int>(longestRun, run);
    }
    if (longestRun > 4 || std::find(runs.begin(), runs.end(), 0) != runs.end()) runs.clear();
  }
  int decoded = -1;
  std::uint32_t* previous = nullptr;
  for (int dy = clip.top(); dy <= clip.bottom(); ++dy) {
    std::int64_t sy = srcY + std::int64_t(dy - dstY) * srcH / dstH;
    auto* out = reinterpret_cast<std::uint32_t*>(targetBits + std::size_t(dy) * stride) + left;
    if (sy < 0 || sy >= dib.height) {
      previous = nullptr;
      continue;
    }
    if (sy == decoded && previous) {
      // Stretched rows repeat: copy the row just made.
      std::memcpy(out + first, previous + first, std::size_t(last - first) * 4);
    } else {
      DecodeRow(dib, bits, int(sy), line.data());
      decoded = int(sy);
      if (runs.empty()) {
        GatherRow(line.data(), xmap.data() + first, out + first, last - first);
      } else {
        int n = int(runs.size());
        if (longestRun <= 2)
          ExpandRow<2>(line.data() + runFrom, runs.data(), n, out + first);
        else
          ExpandRow<4>(line.data() + runFrom, runs.data(), n, out + first);
      }
    }
    previous = out;
  }
  return true;
}

}  // namespace gdi
