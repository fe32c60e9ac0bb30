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
#include <cstring>

#include "win/types.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Every arm64 processor has NEON. Its stores put the pixels' low bytes first
// only on a little-endian one (Debian's arm64 is).
#define CAMERA_YUV555_NEON 1
#include <arm_neon.h>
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

constexpr int Round(double v) {
  return v < 0 ? -int(-v + 0.5) : int(v + 0.5);
}

// Its gains: chroma in 64ths, at most 128 (B's 2.018 of studio range would be
// 129; libyuv caps it there and so must we, or a pixel's blue differs); luma
// in 64ths of y * 0x0101 / 65536, the bias with the half for rounding.
constexpr Yuv555Matrix FixedPoint(const Published& p) {
  return {Round(p.ub * 64) > 128 ? 128 : Round(p.ub * 64),
          Round(p.ug * 64),
          Round(p.vg * 64),
          Round(p.vr * 64),
          Round(p.y * 64 * 65536 / 257),
          Round(-p.y * 64 * p.black + 32)};
}

}  // namespace yuv555

// BT.601 as cameras send it (studio range: luma 16 to 235) and as JPEG
// pictures hold it (full range), as the standards publish them.
inline constexpr Yuv555Matrix kBt601Studio =
    yuv555::FixedPoint({1.164, 16, 2.018, 0.391, 0.813, 1.596});
inline constexpr Yuv555Matrix kBt601Full =
    yuv555::FixedPoint({1.0, 0, 1.772, 0.34414, 0.71414, 1.402});

// The code paths; each gives the same bits. The plain one runs anywhere,
// SSSE3 and AVX2 on the x86-64 processors that have them, NEON on arm64.
enum class Yuv555Path { kPlain, kSsse3, kAvx2, kNeon };
bool Yuv555Runs(Yuv555Path path);  // whether this processor has it
Yuv555Path Yuv555Best();           // the fastest that runs here

// out[i] (little-endian 16 bits) is the pixel of y[i], u[i / 2], v[i / 2],
// for i below n. `path` must run here.
void Yuv422To555(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n,
                 const Yuv555Matrix& m, Yuv555Path path);

namespace yuv555 {

inline int Saturate16(int v) {
  return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// Five bits of a channel from its 16-bit sum: clamp(sum >> 6, 0, 255) >> 3.
inline int Five(int sum) {
  return (sum < 0 ? 0 : sum > 16383 ? 16383 : sum) >> 9;
}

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
__attribute__((target("ssse3"), always_inline)) inline __m128i Block(__m128i picked,
                                                                     const Yuv555Matrix& m) {
  const __m128i yy =
      _mm_shuffle_epi8(picked, _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
  __m128i uv = _mm_shuffle_epi8(
      picked, _mm_setr_epi8(8, 12, 8, 12, 9, 13, 9, 13, 10, 14, 10, 14, 11, 15, 11, 15));
  uv = _mm_sub_epi8(uv, _mm_set1_epi8(char(0x80)));
  const __m128i y1 =
      _mm_add_epi16(_mm_mulhi_epu16(yy, _mm_set1_epi16(short(m.yg))), _mm_set1_epi16(short(m.yb)));
  __m128i b = _mm_adds_epi16(y1, _mm_maddubs_epi16(_mm_set1_epi16(short(m.ub)), uv));
  __m128i g = _mm_subs_epi16(y1, _mm_maddubs_epi16(_mm_set1_epi16(short(m.ug | m.vg << 8)), uv));
  __m128i r = _mm_adds_epi16(y1, _mm_maddubs_epi16(_mm_set1_epi16(short(m.vr << 8)), uv));
  // Clamped to 0 .. 16383, each channel's five bits are bits 9 to 13.
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(16383);
  b = _mm_min_epi16(_mm_max_epi16(b, zero), top);
  g = _mm_min_epi16(_mm_max_epi16(g, zero), top);
  r = _mm_min_epi16(_mm_max_epi16(r, zero), top);
  return _mm_or_si128(_mm_or_si128(_mm_srli_epi16(b, 9),
                                   _mm_and_si128(_mm_srli_epi16(g, 4), _mm_set1_epi16(0x03e0))),
                      _mm_and_si128(_mm_slli_epi16(r, 1), _mm_set1_epi16(0x7c00)));
}

// Two blocks at once, the first in the low half: their sixteen pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i Blocks(__m256i picked,
                                                                     const Yuv555Matrix& m) {
  const __m256i yy =
      _mm256_shuffle_epi8(picked, _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
                                                   0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
  __m256i uv = _mm256_shuffle_epi8(
      picked, _mm256_setr_epi8(8, 12, 8, 12, 9, 13, 9, 13, 10, 14, 10, 14, 11, 15, 11, 15, 8, 12, 8,
                               12, 9, 13, 9, 13, 10, 14, 10, 14, 11, 15, 11, 15));
  uv = _mm256_sub_epi8(uv, _mm256_set1_epi8(char(0x80)));
  const __m256i y1 = _mm256_add_epi16(_mm256_mulhi_epu16(yy, _mm256_set1_epi16(short(m.yg))),
                                      _mm256_set1_epi16(short(m.yb)));
  __m256i b = _mm256_adds_epi16(y1, _mm256_maddubs_epi16(_mm256_set1_epi16(short(m.ub)), uv));
  __m256i g =
      _mm256_subs_epi16(y1, _mm256_maddubs_epi16(_mm256_set1_epi16(short(m.ug | m.vg << 8)), uv));
  __m256i r = _mm256_adds_epi16(y1, _mm256_maddubs_epi16(_mm256_set1_epi16(short(m.vr << 8)), uv));
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(16383);
  b = _mm256_min_epi16(_mm256_max_epi16(b, zero), top);
  g = _mm256_min_epi16(_mm256_max_epi16(g, zero), top);
  r = _mm256_min_epi16(_mm256_max_epi16(r, zero), top);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(b, 9),
                      _mm256_and_si256(_mm256_srli_epi16(g, 4), _mm256_set1_epi16(0x03e0))),
      _mm256_and_si256(_mm256_slli_epi16(r, 1), _mm256_set1_epi16(0x7c00)));
}

// A path's blocks, for the loops below: sixteen picked bytes, a block made
// from eight pixels' planes, and one or two blocks' pixels stored. Not
// always_inline: the loops that use them are templates of no target of their
// own, inlined whole (flatten) into a function built for the path.
struct Ssse3 {
  using Bytes = __m128i;
  __attribute__((target("ssse3"))) static Bytes FromPlanes(const BYTE* y, const BYTE* u,
                                                           const BYTE* v) {
    std::uint64_t luma;
    std::uint32_t us, vs;
    std::memcpy(&luma, y, 8), std::memcpy(&us, u, 4), std::memcpy(&vs, v, 4);
    return _mm_set_epi32(int(vs), int(us), int(luma >> 32), int(std::uint32_t(luma)));
  }
  __attribute__((target("ssse3"))) static void Put555(BYTE* out, Bytes picked,
                                                      const Yuv555Matrix& m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Block(picked, m));
  }
  __attribute__((target("ssse3"))) static void Put555(BYTE* out, Bytes first, Bytes second,
                                                      const Yuv555Matrix& m) {
    Put555(out, first, m);
    Put555(out + 16, second, m);
  }
};

// AVX2 converts two blocks in one register.
struct Avx2 : Ssse3 {
  __attribute__((target("avx2"))) static void Put555(BYTE* out, Bytes picked,
                                                     const Yuv555Matrix& m) {
    Ssse3::Put555(out, picked, m);
  }
  __attribute__((target("avx2"))) static void Put555(BYTE* out, Bytes first, Bytes second,
                                                     const Yuv555Matrix& m) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        Blocks(_mm256_set_m128i(second, first), m));
  }
};
#elif defined(CAMERA_YUV555_NEON)
// Block's steps in NEON: the luma's high-half product taken from the two
// widening multiplies, the chroma widened to 16 bits first. Each chroma
// product fits 16 bits (gains below 256, chroma -128 to 127), so a
// saturating add of two is pmaddubsw's saturated sum.
__attribute__((always_inline)) inline uint16x8_t Block(uint8x16_t picked, const Yuv555Matrix& m) {
  const uint16x8_t yy = vreinterpretq_u16_u8(vzip1q_u8(picked, picked));  // y * 0x0101
  const uint16x8_t yg = vdupq_n_u16(std::uint16_t(m.yg));
  const uint16x8_t high =
      vuzp2q_u16(vreinterpretq_u16_u32(vmull_u16(vget_low_u16(yy), vget_low_u16(yg))),
                 vreinterpretq_u16_u32(vmull_high_u16(yy, yg)));
  const int16x8_t y1 = vaddq_s16(vreinterpretq_s16_u16(high), vdupq_n_s16(std::int16_t(m.yb)));
  // U0 .. U3, V0 .. V3 less 128, then each pair's chroma for both its pixels.
  const int16x8_t c =
      vmovl_s8(vget_high_s8(vreinterpretq_s8_u8(veorq_u8(picked, vdupq_n_u8(0x80)))));
  const int16x8_t u = vzip1q_s16(c, c), v = vzip2q_s16(c, c);
  const int16x8_t ub = vmulq_n_s16(u, std::int16_t(m.ub)), vr = vmulq_n_s16(v, std::int16_t(m.vr));
  const int16x8_t uvg =
      vqaddq_s16(vmulq_n_s16(u, std::int16_t(m.ug)), vmulq_n_s16(v, std::int16_t(m.vg)));
  const int16x8_t zero = vdupq_n_s16(0), top = vdupq_n_s16(16383);
  const uint16x8_t b = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(vqaddq_s16(y1, ub), zero), top));
  const uint16x8_t g = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(vqsubq_s16(y1, uvg), zero), top));
  const uint16x8_t r = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(vqaddq_s16(y1, vr), zero), top));
  return vorrq_u16(vorrq_u16(vshrq_n_u16(b, 9), vandq_u16(vshrq_n_u16(g, 4), vdupq_n_u16(0x03e0))),
                   vandq_u16(vshlq_n_u16(r, 1), vdupq_n_u16(0x7c00)));
}

struct Neon {
  using Bytes = uint8x16_t;
  __attribute__((always_inline)) static Bytes FromPlanes(const BYTE* y, const BYTE* u,
                                                         const BYTE* v) {
    std::uint32_t us, vs;
    std::memcpy(&us, u, 4), std::memcpy(&vs, v, 4);
    return vcombine_u8(vld1_u8(y), vcreate_u8(std::uint64_t(vs) << 32 | us));
  }
  __attribute__((always_inline)) static void Put555(BYTE* out, Bytes picked,
                                                    const Yuv555Matrix& m) {
    vst1q_u8(out, vreinterpretq_u8_u16(Block(picked, m)));
  }
  __attribute__((always_inline)) static void Put555(BYTE* out, Bytes first, Bytes second,
                                                    const Yuv555Matrix& m) {
    Put555(out, first, m);
    Put555(out + 16, second, m);
  }
};
#endif

// The pixels of blocks 0 .. count - 1 at out + 16 b, block(b) giving block
// b's picked bytes: two blocks a step (AVX2 converts them in one register),
// then the one left over.
template <class Isa, class BlockAt>
inline void Put555Blocks(int count, BlockAt block, const Yuv555Matrix& matrix, BYTE* out) {
  const Yuv555Matrix m = matrix;  // a local: the stores could alias the caller's
  int b = 0;
  for (; b + 2 <= count; b += 2) Isa::Put555(out + 16 * b, block(b), block(b + 1), m);
  if (b < count) Isa::Put555(out + 16 * b, block(b), m);
}

}  // namespace yuv555
}  // namespace camera
