// Picked 4:2:2 luma and chroma straight to 5-5-5 pixels, in one pass: the
// same bits as libyuv's I422ToARGBMatrix with the same matrix followed by
// the 16-bit frame's truncation to five bits a channel, without the 32-bit
// pixels in between. Every step is libyuv's own fixed-point step (y * 0x0101
// times the luma gain, high half, plus the bias; chroma less 128 times each
// channel's byte gains; sums saturated to 16 bits; divided by 64 and
// clamped), so no rounding differs. The gains are our own, from the
// published matrices: libyuv's constants are laid out differently on each
// processor and promised by none of its versions.
#pragma once

#include <cstdint>

#include "win/types.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace camera {

// One matrix's gains in that fixed-point form.
struct Yuv555Matrix {
  int ub, ug, vg, vr;  // chroma gains (0 to 255) of blue (U), green (U, V), red (V)
  int yg, yb;          // luma gain (of y * 0x0101, high half) and bias
};

namespace yuv555 {

// A published YUV to RGB matrix: R = y (Y - black) + vr (V - 128),
// G = y (Y - black) - ug (U - 128) - vg (V - 128), B = y (Y - black) + ub (U - 128).
struct Published {
  double y, black, ub, ug, vg, vr;
};

constexpr int Round(double v) { return v < 0 ? -int(-v + 0.5) : int(v + 0.5); }

// Its gains: chroma in 64ths, at most 128 (B's 2.018 of studio range would be
// 129; libyuv caps it there and so must we, or a pixel's blue differs); luma
// in 64ths of y * 0x0101 / 65536, the bias with the half for rounding.
constexpr Yuv555Matrix FixedPoint(const Published& p) {
  return {Round(p.ub * 64) > 128 ? 128 : Round(p.ub * 64), Round(p.ug * 64), Round(p.vg * 64), Round(p.vr * 64),
          Round(p.y * 64 * 65536 / 257), Round(-p.y * 64 * p.black + 32)};
}

}  // namespace yuv555

// BT.601 as cameras send it (studio range: luma 16 to 235) and as JPEG
// pictures hold it (full range), as the standards publish them.
inline constexpr Yuv555Matrix kBt601Studio = yuv555::FixedPoint({1.164, 16, 2.018, 0.391, 0.813, 1.596});
inline constexpr Yuv555Matrix kBt601Full = yuv555::FixedPoint({1.0, 0, 1.772, 0.34414, 0.71414, 1.402});

// The code paths; each gives the same bits. The plain one runs anywhere.
enum class Yuv555Path { kPlain, kSsse3, kAvx2 };
bool Yuv555Runs(Yuv555Path path);  // whether this processor has it
Yuv555Path Yuv555Best();           // the fastest that runs here

// out[i] (little-endian 16 bits) is the pixel of y[i], u[i / 2], v[i / 2],
// for i below n. `path` must run here.
void Yuv422To555(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n, const Yuv555Matrix& m,
                 Yuv555Path path);

namespace yuv555 {

inline int Saturate16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Five bits of a channel from its 16-bit sum: clamp(sum >> 6, 0, 255) >> 3.
inline int Five(int sum) { return (sum < 0 ? 0 : sum > 16383 ? 16383 : sum) >> 9; }

inline std::uint16_t Pixel(int y, int u, int v, const Yuv555Matrix& m) {
  const int y1 = std::int16_t(std::uint32_t(y * 0x0101) * std::uint32_t(m.yg) >> 16) + m.yb;
  const int ui = u - 128, vi = v - 128;
  const int b = Saturate16(std::int16_t(y1) + Saturate16(m.ub * ui));
  const int g = Saturate16(std::int16_t(y1) - Saturate16(m.ug * ui + m.vg * vi));
  const int r = Saturate16(std::int16_t(y1) + Saturate16(m.vr * vi));
  return std::uint16_t(Five(r) << 10 | Five(g) << 5 | Five(b));
}

#if defined(__x86_64__)
// A picked block of eight pixels: bytes 0 to 7 their luma, 8 to 11 the U and
// 12 to 15 the V of their four pairs. Returns their eight 5-5-5 pixels.
__attribute__((target("ssse3"), always_inline)) inline __m128i Block(__m128i picked, const Yuv555Matrix& m) {
  const __m128i yy = _mm_shuffle_epi8(picked, _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
  __m128i uv = _mm_shuffle_epi8(picked, _mm_setr_epi8(8, 12, 8, 12, 9, 13, 9, 13, 10, 14, 10, 14, 11, 15, 11, 15));
  uv = _mm_sub_epi8(uv, _mm_set1_epi8(char(0x80)));
  const __m128i y1 = _mm_add_epi16(_mm_mulhi_epu16(yy, _mm_set1_epi16(short(m.yg))), _mm_set1_epi16(short(m.yb)));
  __m128i b = _mm_adds_epi16(y1, _mm_maddubs_epi16(_mm_set1_epi16(short(m.ub)), uv));
  __m128i g = _mm_subs_epi16(y1, _mm_maddubs_epi16(_mm_set1_epi16(short(m.ug | m.vg << 8)), uv));
  __m128i r = _mm_adds_epi16(y1, _mm_maddubs_epi16(_mm_set1_epi16(short(m.vr << 8)), uv));
  // Clamped to 0 .. 16383, each channel's five bits are bits 9 to 13.
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(16383);
  b = _mm_min_epi16(_mm_max_epi16(b, zero), top);
  g = _mm_min_epi16(_mm_max_epi16(g, zero), top);
  r = _mm_min_epi16(_mm_max_epi16(r, zero), top);
  return _mm_or_si128(_mm_or_si128(_mm_srli_epi16(b, 9), _mm_and_si128(_mm_srli_epi16(g, 4), _mm_set1_epi16(0x03e0))),
                      _mm_and_si128(_mm_slli_epi16(r, 1), _mm_set1_epi16(0x7c00)));
}

// Two blocks at once, the first in the low half: their sixteen pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i Blocks(__m256i picked, const Yuv555Matrix& m) {
  const __m256i yy = _mm256_shuffle_epi8(
      picked, _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
  __m256i uv = _mm256_shuffle_epi8(picked, _mm256_setr_epi8(8, 12, 8, 12, 9, 13, 9, 13, 10, 14, 10, 14, 11, 15, 11, 15, 8,
                                                            12, 8, 12, 9, 13, 9, 13, 10, 14, 10, 14, 11, 15, 11, 15));
  uv = _mm256_sub_epi8(uv, _mm256_set1_epi8(char(0x80)));
  const __m256i y1 =
      _mm256_add_epi16(_mm256_mulhi_epu16(yy, _mm256_set1_epi16(short(m.yg))), _mm256_set1_epi16(short(m.yb)));
  __m256i b = _mm256_adds_epi16(y1, _mm256_maddubs_epi16(_mm256_set1_epi16(short(m.ub)), uv));
  __m256i g = _mm256_subs_epi16(y1, _mm256_maddubs_epi16(_mm256_set1_epi16(short(m.ug | m.vg << 8)), uv));
  __m256i r = _mm256_adds_epi16(y1, _mm256_maddubs_epi16(_mm256_set1_epi16(short(m.vr << 8)), uv));
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(16383);
  b = _mm256_min_epi16(_mm256_max_epi16(b, zero), top);
  g = _mm256_min_epi16(_mm256_max_epi16(g, zero), top);
  r = _mm256_min_epi16(_mm256_max_epi16(r, zero), top);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(b, 9), _mm256_and_si256(_mm256_srli_epi16(g, 4), _mm256_set1_epi16(0x03e0))),
      _mm256_and_si256(_mm256_slli_epi16(r, 1), _mm256_set1_epi16(0x7c00)));
}
#endif

}  // namespace yuv555
}  // namespace camera
