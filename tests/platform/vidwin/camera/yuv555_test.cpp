// The fused 4:2:2 to 5-5-5 conversion against libyuv's conversion to ARGB
// and the 16-bit frame's truncation, for every (Y, U, V), on each code path
// this processor runs: our gains from the published matrices against the
// rounding of whichever libyuv is installed.
#include "camera/yuv555.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/cpu_id.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Matrix {
  const char* name;
  const libyuv::YuvConstants* constants;  // libyuv's own for the same matrix
  const camera::Yuv555Matrix& ours;
};
const Matrix kMatrices[] = {
    {"BT.601 studio range", &libyuv::kYuvI601Constants, camera::kBt601Studio},
    {"BT.601 full range (JPEG)", &libyuv::kYuvJPEGConstants, camera::kBt601Full}};

struct Path {
  const char* name;
  camera::Yuv555Path path;
};
const Path kPaths[] = {{"AVX2", camera::Yuv555Path::kAvx2},
                       {"SSSE3", camera::Yuv555Path::kSsse3},
                       {"NEON", camera::Yuv555Path::kNeon},
                       {"plain", camera::Yuv555Path::kPlain}};

// What the 16-bit frame held before the fused conversion: libyuv's pixels,
// five bits a channel. The plain path is held to libyuv's plain rows (its
// SIMD ones masked off), the others to the SIMD rows its conversion picks here.
std::vector<std::uint16_t> Reference(const std::vector<BYTE>& y, const std::vector<BYTE>& u,
                                     const std::vector<BYTE>& v,
                                     const libyuv::YuvConstants* constants, bool cRow = false) {
  const int n = int(y.size());
  std::vector<BYTE> argb(std::size_t(4 * n));
  if (cRow) libyuv::MaskCpuFlags(1);  // libyuv's "initialised, no SIMD"
  libyuv::I422ToARGBMatrix(y.data(), n, u.data(), int(u.size()), v.data(), int(v.size()),
                           argb.data(), 4 * n, constants, n, 1);
  if (cRow) libyuv::MaskCpuFlags(-1);
  std::vector<std::uint16_t> out(y.size());
  for (int i = 0; i < n; ++i) {
    const BYTE* p = argb.data() + 4 * i;  // B, G, R, A
    out[std::size_t(i)] = std::uint16_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
  }
  return out;
}

std::vector<std::uint16_t> Fused(const std::vector<BYTE>& y, const std::vector<BYTE>& u,
                                 const std::vector<BYTE>& v, const camera::Yuv555Matrix& m,
                                 camera::Yuv555Path path) {
  // One pixel more than asked for, to see that nothing is written past n.
  std::vector<std::uint16_t> out(y.size() + 1, 0xeeee);
  camera::Yuv422To555(y.data(), u.data(), v.data(), reinterpret_cast<BYTE*>(out.data()),
                      int(y.size()), m, path);
  EXPECT_EQ(out.back(), 0xeeee) << "written past the row";
  out.pop_back();
  for (std::uint16_t& p : out) p = LittleEndian(p);  // as a DIB holds it
  return out;
}

// All 2^24 combinations, in 128 rows of 2^17 pixels, against libyuv's row
// of the path's kind: pair k of a row takes
// chroma (k * 40503) mod 2^16, which every pair of a block has different in
// both bytes, and its two pixels the luma 2j and 2j + 1 of row j, scrambled
// per pair; over the rows each chroma meets every luma once.
TEST(Yuv555, EveryYuvGivesLibyuvsPixelTruncatedOnEveryPath) {
  constexpr int kPairs = 1 << 16;
  std::vector<BYTE> y(2 * kPairs), u(kPairs), v(kPairs);
  for (int k = 0; k < kPairs; ++k) {
    const std::uint32_t c = std::uint32_t(k) * 40503u & 0xffff;
    u[std::size_t(k)] = BYTE(c), v[std::size_t(k)] = BYTE(c >> 8);
  }
  for (const Matrix& matrix : kMatrices) {
    const camera::Yuv555Matrix& m = matrix.ours;
    for (int j = 0; j < 128; ++j) {
      for (int k = 0; k < kPairs; ++k) {
        const BYTE scramble = BYTE(std::uint32_t(k) * 0x9e37u >> 5);
        y[std::size_t(2 * k)] = BYTE(2 * j) ^ scramble,
                          y[std::size_t(2 * k + 1)] = BYTE(2 * j + 1) ^ scramble;
      }
      const std::vector<std::uint16_t> simd = Reference(y, u, v, matrix.constants),
                                       c = Reference(y, u, v, matrix.constants, true);
      for (const Path& path : kPaths) {
        if (!camera::Yuv555Runs(path.path)) continue;
        if (j == 0) std::printf("%s: the %s path\n", matrix.name, path.name);
        const std::vector<std::uint16_t>& want = path.path == camera::Yuv555Path::kPlain ? c : simd;
        const std::vector<std::uint16_t> got = Fused(y, u, v, m, path.path);
        for (std::size_t i = 0; i < got.size(); ++i)
          if (got[i] != want[i]) {
            ADD_FAILURE() << matrix.name << ", " << path.name << ": Y " << int(y[i]) << " U "
                          << int(u[i / 2]) << " V " << int(v[i / 2]) << " gives " << std::hex
                          << got[i] << ", libyuv " << want[i];
            return;
          }
      }
    }
  }
}

// Rows of every length up to two AVX2 steps and a half, odd ones too, and
// starting at odd places in their planes: the blocks and the pixels left
// over after them, each chroma on its own pair.
TEST(Yuv555, RowsOfAnyLengthConvertWhole) {
  std::uint32_t seed = 7;
  auto next = [&] { return BYTE((seed = seed * 1664525u + 1013904223u) >> 24); };
  const camera::Yuv555Matrix& m = camera::kBt601Studio;
  for (int n = 1; n <= 40; ++n)
    for (int skew = 0; skew < 2; ++skew) {
      std::vector<BYTE> y(std::size_t(n + skew)), u(std::size_t((n + 1) / 2 + skew)), v(u.size());
      for (BYTE& b : y) b = next();
      for (BYTE& b : u) b = next();
      for (BYTE& b : v) b = next();
      const std::vector<BYTE> ys(y.begin() + skew, y.end()), us(u.begin() + skew, u.end()),
          vs(v.begin() + skew, v.end());
      const std::vector<std::uint16_t> want = Reference(ys, us, vs, &libyuv::kYuvI601Constants);
      for (const Path& path : kPaths) {
        if (!camera::Yuv555Runs(path.path)) continue;
        std::vector<std::uint16_t> got(std::size_t(n) + 1, 0xeeee);
        camera::Yuv422To555(y.data() + skew, u.data() + skew, v.data() + skew,
                            reinterpret_cast<BYTE*>(got.data()), n, m, path.path);
        EXPECT_EQ(got.back(), 0xeeee) << path.name << ", " << n << " pixels: written past the row";
        got.pop_back();
        for (std::uint16_t& p : got) p = LittleEndian(p);
        EXPECT_EQ(got, want) << path.name << ", " << n << " pixels from " << skew;
      }
    }
}

}  // namespace
