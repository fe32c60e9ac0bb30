// Camera frames made from a known picture, as a camera would send them:
// YUYV, NV12 and YU12 computed with BT.601's studio-range formulas, BGR24 and
// RGB24 as they are, and JPEG encoded here with libjpeg-turbo (optionally
// without its Huffman tables, as Motion-JPEG cameras send it).
#pragma once

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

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

inline BYTE Clamp(double v) { return BYTE(std::clamp(std::lround(v), 0L, 255L)); }
inline BYTE Y(Rgb c) { return Clamp(16 + (65.738 * c.r + 129.057 * c.g + 25.064 * c.b) / 256); }
inline BYTE U(Rgb c) { return Clamp(128 + (-37.945 * c.r - 74.494 * c.g + 112.439 * c.b) / 256); }
inline BYTE V(Rgb c) { return Clamp(128 + (112.439 * c.r - 94.154 * c.g - 18.285 * c.b) / 256); }

struct Options {
  int subsamp = TJSAMP_422;
  bool huffmanTables = true;  // false: every DHT segment removed
  int quality = 85;
  int noise = 0;  // up to this much added to each channel, as a sensor does (benchmarks)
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
    if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + long(at), jpeg.begin() + long(at + length));
    at += length;
  }
  out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
  return out;
}

// Frame k of the picture at w x h in `fourcc`, rows packed without padding.
inline std::vector<BYTE> Make(std::uint32_t fourcc, int k, int w, int h, const Options& o = {}) {
  std::vector<BYTE> out;
  auto at = [&](int x, int y) {
    x = std::min(x, w - 1), y = std::min(y, h - 1);
    Rgb c = Picture(k, x, y, w, h);
    if (o.noise) {
      std::uint32_t v = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(k) * 83492791u;
      v ^= v >> 13, v *= 0x5bd1e995u, v ^= v >> 15;
      auto add = [&](int c, int shift) { return std::clamp(c + int(v >> shift & 255) % (2 * o.noise + 1) - o.noise, 0, 255); };
      c = {add(c.r, 0), add(c.g, 8), add(c.b, 16)};
    }
    return c;
  };
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
          Rgb a = at(x, y), b = at(x + 1, y);
          Rgb mean{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
          out.insert(out.end(), {Y(a), U(mean), Y(b), V(mean)});
        }
      return out;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_YUV420: {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(Y(at(x, y)));
      std::vector<BYTE> u, v;
      for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
          Rgb c = at(x, y);
          u.push_back(U(c)), v.push_back(V(c));
          if (fourcc == V4L2_PIX_FMT_NV12) out.insert(out.end(), {U(c), V(c)});
        }
      if (fourcc == V4L2_PIX_FMT_YUV420) out.insert(out.end(), u.begin(), u.end()), out.insert(out.end(), v.begin(), v.end());
      return out;
    }
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB24:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          Rgb c = at(x, y);
          if (fourcc == V4L2_PIX_FMT_BGR24) out.insert(out.end(), {BYTE(c.b), BYTE(c.g), BYTE(c.r)});
          else out.insert(out.end(), {BYTE(c.r), BYTE(c.g), BYTE(c.b)});
        }
      return out;
    case V4L2_PIX_FMT_MJPEG: {
      std::vector<BYTE> rgb = Make(V4L2_PIX_FMT_RGB24, k, w, h, o);
      tjhandle encoder = tjInitCompress();
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      int r = tjCompress2(encoder, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, o.subsamp, o.quality,
                        o.progressive ? TJFLAG_PROGRESSIVE : 0);
      if (r == 0) out.assign(jpeg, jpeg + size);
      tjFree(jpeg);
      tjDestroy(encoder);
      if (r != 0) throw std::runtime_error("the test's JPEG encoder failed");
      return o.huffmanTables ? out : WithoutHuffmanTables(out);
    }
  }
  throw std::runtime_error("no such test format");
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
