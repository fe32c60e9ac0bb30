#include "frames.h"

#include "camera_frames.h"

namespace camera_replay {

namespace {

using camera::Family;
using camera_frames::Rgb;

Rgb Mean(Rgb a, Rgb b) { return {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2}; }

}  // namespace

std::optional<std::vector<std::vector<std::uint8_t>>> MakeFrame(const camera::PixelFormat& f, int k, int w, int h,
                                                                std::size_t bytesPerLine) {
  if (w < 1 || h < 1) return std::nullopt;
  auto at = [&](int x, int y) { return camera_frames::Picture(k, std::min(x, w - 1), std::min(y, h - 1), w, h); };
  if (f.family == Family::kJpeg) {
    return std::vector<std::vector<std::uint8_t>>{camera_frames::Make(V4L2_PIX_FMT_MJPEG, k, w, h)};
  }
  std::vector<camera::PlaneSize> sizes = camera::Planes(f, w, h, bytesPerLine);
  if (sizes.empty()) return std::nullopt;
  std::vector<std::vector<std::uint8_t>> planes;
  for (const camera::PlaneSize& p : sizes) planes.emplace_back(p.bytes(), 0x55);
  auto row = [&](std::size_t plane, int y) { return planes[plane].data() + std::size_t(y) * sizes[plane].bytesPerLine; };
  using camera_frames::U, camera_frames::V, camera_frames::Y;
  switch (f.family) {
    case Family::kPacked422:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
          std::uint8_t* p = row(0, y) + 2 * x;
          Rgb a = at(x, y), b = at(x + 1, y), m = Mean(a, b);
          p[f.offset[0]] = Y(a), p[f.offset[0] + 2] = Y(b), p[f.offset[1]] = U(m), p[f.offset[2]] = V(m);
        }
      break;
    case Family::kSemiPlanar:
    case Family::kPlanar: {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) row(0, y)[x] = Y(at(x, y));
      // Chroma from the first pixel of each block, U and V in the format's order.
      const bool semi = f.family == Family::kSemiPlanar;
      for (int y = 0; y < int(sizes[1].rows); ++y)
        for (int x = 0; x * f.hsub < w; ++x) {
          Rgb c = at(x * f.hsub, y * f.vsub);
          std::uint8_t first = f.vFirst ? V(c) : U(c), second = f.vFirst ? U(c) : V(c);
          if (semi) row(1, y)[2 * x] = first, row(1, y)[2 * x + 1] = second;
          else row(1, y)[x] = first, row(2, y)[x] = second;
        }
      break;
    }
    case Family::kGrey:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          unsigned v = Y(at(x, y));
          if (f.bytesPerPixel == 1) {
            row(0, y)[x] = std::uint8_t(v);
          } else {
            v <<= f.bits - 8;  // the low bits of two little-endian bytes
            row(0, y)[2 * x] = std::uint8_t(v), row(0, y)[2 * x + 1] = std::uint8_t(v >> 8);
          }
        }
      break;
    case Family::kPackedRgb:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          Rgb c = at(x, y);
          std::uint8_t* p = row(0, y) + std::size_t(x * f.bytesPerPixel);
          if (f.bytesPerPixel == 2) {
            unsigned v = f.bits == 6 ? unsigned(c.r >> 3 << 11 | c.g >> 2 << 5 | c.b >> 3)
                                     : unsigned(0x8000 | c.r >> 3 << 10 | c.g >> 3 << 5 | c.b >> 3);
            p[f.bigEndian ? 1 : 0] = std::uint8_t(v), p[f.bigEndian ? 0 : 1] = std::uint8_t(v >> 8);
          } else {
            if (f.bytesPerPixel == 4) std::fill(p, p + 4, 0xff);  // alpha, or a byte that does not count
            p[f.offset[0]] = std::uint8_t(c.r), p[f.offset[1]] = std::uint8_t(c.g), p[f.offset[2]] = std::uint8_t(c.b);
          }
        }
      break;
    default:
      return std::nullopt;
  }
  return planes;
}

}  // namespace camera_replay
