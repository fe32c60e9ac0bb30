// Camera frames made from a known picture, as a camera would send them, in
// every format vidwin converts: YUV computed with BT.601's studio-range
// formulas, grey and RGB as they are, JPEG encoded here with libjpeg-turbo
// (optionally without its Huffman tables, as Motion-JPEG cameras send it).
#pragma once

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "camera/formats.h"
#include "win/dib.h"

namespace camera_frames {

struct Rgb {
  int r, g, b;
};

// Frame k: blue grows to the right, green downwards, red is 10 k. Smooth, so
// that JPEG keeps it within a few levels, and no two frames alike.
inline Rgb Picture(int k, int x, int y, int w, int h) {
  return {(10 * k) & 255, h > 1 ? y * 255 / (h - 1) : 0, w > 1 ? x * 255 / (w - 1) : 0};
}

// What a grey camera sees of a colour: its light.
inline int Light(Rgb c) {
  return (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000;
}
// The colour as a camera of `fourcc` shows it: grey formats as light.
inline Rgb AsSeen(std::uint32_t fourcc, Rgb c) {
  const camera::PixelFormat* f = camera::FindPixelFormat(fourcc);
  if (!f || f->family != camera::Family::kGrey) return c;
  return {Light(c), Light(c), Light(c)};
}

inline BYTE Clamp(double v) {
  return BYTE(std::clamp(std::lround(v), 0L, 255L));
}
inline BYTE Y(Rgb c) {
  return Clamp(16 + (65.738 * c.r + 129.057 * c.g + 25.064 * c.b) / 256);
}
inline BYTE U(Rgb c) {
  return Clamp(128 + (-37.945 * c.r - 74.494 * c.g + 112.439 * c.b) / 256);
}
inline BYTE V(Rgb c) {
  return Clamp(128 + (112.439 * c.r - 94.154 * c.g - 18.285 * c.b) / 256);
}

struct Options {
  int subsamp = TJSAMP_422;
  bool huffmanTables = true;  // false: every DHT segment removed
  int quality = 85;
  int noise = 0;             // up to this much added to each channel, as a sensor does (benchmarks)
  bool progressive = false;  // no camera's: a picture in several scans
};

// Drops the DHT segments between the start of the picture and its scan.
inline std::vector<BYTE> WithoutHuffmanTables(const std::vector<BYTE>& jpeg) {
  std::vector<BYTE> out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    BYTE marker = jpeg[at + 1];
    if (marker == 0xDA) break;  // the scan and all after it stay
    std::size_t length = 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    if (marker != 0xC4)
      out.insert(out.end(), jpeg.begin() + long(at), jpeg.begin() + long(at + length));
    at += length;
  }
  out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
  return out;
}

// The planes of frame k of the picture at w x h in `fourcc`, each row
// `padding` bytes longer than its pixels need (as a camera's bytesperline
// may be), laid out from the format's entry in the table: luma and chroma
// from BT.601's studio-range formulas (grey as light itself), RGB as it is,
// JPEG encoded with libjpeg-turbo.
inline std::vector<std::vector<BYTE>> MakePlanes(std::uint32_t fourcc, int k, int w, int h,
                                                 const Options& o = {}, std::size_t padding = 0) {
  auto at = [&](int x, int y) {
    x = std::min(x, w - 1), y = std::min(y, h - 1);
    Rgb c = Picture(k, x, y, w, h);
    if (o.noise) {
      std::uint32_t v = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^
                        std::uint32_t(k) * 83492791u;
      v ^= v >> 13, v *= 0x5bd1e995u, v ^= v >> 15;
      auto add = [&](int c, int shift) {
        return std::clamp(c + int(v >> shift & 255) % (2 * o.noise + 1) - o.noise, 0, 255);
      };
      c = {add(c.r, 0), add(c.g, 8), add(c.b, 16)};
    }
    return c;
  };
  const camera::PixelFormat* f = camera::FindPixelFormat(fourcc);
  if (!f) throw std::runtime_error("no such test format");
  using camera::Family;
  if (f->family == Family::kJpeg) {
    std::vector<BYTE> rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Rgb c = at(x, y);
        rgb.insert(rgb.end(), {BYTE(c.r), BYTE(c.g), BYTE(c.b)});
      }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int r = tjCompress2(encoder, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, o.subsamp, o.quality,
                        o.progressive ? TJFLAG_PROGRESSIVE : 0);
    std::vector<BYTE> out;
    if (r == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    if (r != 0) throw std::runtime_error("the test's JPEG encoder failed");
    return {o.huffmanTables ? out : WithoutHuffmanTables(out)};
  }
  const std::vector<camera::PlaneSize> sizes =
      camera::Planes(*f, w, h, camera::MinBytesPerLine(*f, w) + padding);
  if (sizes.empty()) throw std::runtime_error("a format the test cannot make");
  std::vector<std::vector<BYTE>> planes;
  for (const camera::PlaneSize& p : sizes) planes.emplace_back(p.bytes(), BYTE(0));
  auto put = [&](std::size_t plane, std::size_t row, std::size_t at, BYTE v) {
    planes[plane][row * sizes[plane].bytesPerLine + at] = v;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = at(x, y);
      const auto ux = std::size_t(x), uy = std::size_t(y);
      switch (f->family) {
        case Family::kPacked422:
          put(0, uy, ux / 2 * 4 + std::size_t(f->offset[0]) + ux % 2 * 2, Y(c));
          if (x % 2 == 0) {
            Rgb b = at(x + 1, y), mean{(c.r + b.r) / 2, (c.g + b.g) / 2, (c.b + b.b) / 2};
            put(0, uy, ux / 2 * 4 + std::size_t(f->offset[1]), U(mean));
            put(0, uy, ux / 2 * 4 + std::size_t(f->offset[2]), V(mean));
          }
          break;
        case Family::kSemiPlanar:
        case Family::kPlanar:
          put(0, uy, ux, Y(c));
          if (x % f->hsub == 0 && y % f->vsub == 0) {
            const std::size_t cx = ux / std::size_t(f->hsub), cy = uy / std::size_t(f->vsub);
            if (f->family == Family::kSemiPlanar) {
              put(1, cy, 2 * cx + (f->vFirst ? 1 : 0), U(c));
              put(1, cy, 2 * cx + (f->vFirst ? 0 : 1), V(c));
            } else {
              put(f->vFirst ? 2 : 1, cy, cx, U(c));
              put(f->vFirst ? 1 : 2, cy, cx, V(c));
            }
          }
          break;
        case Family::kGrey: {
          // Light as a grey camera sees it: the picture's own luma, full range.
          const int light = Light(c);
          if (f->bytesPerPixel == 1) {
            put(0, uy, ux, BYTE(light));
          } else {
            const unsigned v = unsigned(light) << (f->bits - 8) | unsigned(light) >> (16 - f->bits);
            put(0, uy, 2 * ux, BYTE(v)), put(0, uy, 2 * ux + 1, BYTE(v >> 8));
          }
          break;
        }
        default:  // packed RGB
          if (f->bytesPerPixel == 2) {
            const int g = f->bits;
            const unsigned v =
                unsigned(c.r >> 3) << (5 + g) | unsigned(c.g >> (8 - g)) << 5 | unsigned(c.b >> 3);
            put(0, uy, 2 * ux + (f->bigEndian ? 1 : 0), BYTE(v));
            put(0, uy, 2 * ux + (f->bigEndian ? 0 : 1), BYTE(v >> 8));
          } else {
            const std::size_t p = ux * std::size_t(f->bytesPerPixel);
            put(0, uy, p + std::size_t(f->offset[0]), BYTE(c.r));
            put(0, uy, p + std::size_t(f->offset[1]), BYTE(c.g));
            put(0, uy, p + std::size_t(f->offset[2]), BYTE(c.b));
          }
      }
    }
  return planes;
}

// Frame k of the picture at w x h in `fourcc`, its planes one after another.
inline std::vector<BYTE> Make(std::uint32_t fourcc, int k, int w, int h, const Options& o = {},
                              std::size_t padding = 0) {
  std::vector<BYTE> out;
  for (const std::vector<BYTE>& plane : MakePlanes(fourcc, k, w, h, o, padding))
    out.insert(out.end(), plane.begin(), plane.end());
  return out;
}

// The colour of picture pixel (x, y), counted from the top, of a bottom-up
// DIB of 16 or 24 bits.
inline Rgb DibPixel(const std::vector<BYTE>& bits, int w, int h, int bitCount, int x, int y) {
  const BYTE* p = bits.data() + std::size_t(h - 1 - y) * std::size_t(DibRowBytes(w, bitCount)) +
                  std::size_t(x) * std::size_t(bitCount / 8);
  if (bitCount == 24) return {p[2], p[1], p[0]};
  unsigned v = p[0] | p[1] << 8;
  return {int(v >> 10 & 31) << 3, int(v >> 5 & 31) << 3, int(v & 31) << 3};
}

inline int Distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

}  // namespace camera_frames
