#include "camera/yuv555.h"

#include <cstring>
#include <initializer_list>

namespace camera {

bool Yuv555Runs(Yuv555Path path) {
#if defined(__x86_64__)
  if (path == Yuv555Path::kAvx2) return __builtin_cpu_supports("avx2");
  if (path == Yuv555Path::kSsse3) return __builtin_cpu_supports("ssse3");
#endif
  return path == Yuv555Path::kPlain;
}

Yuv555Path Yuv555Best() {
  for (Yuv555Path p : {Yuv555Path::kAvx2, Yuv555Path::kSsse3})
    if (Yuv555Runs(p)) return p;
  return Yuv555Path::kPlain;
}

namespace {

void Plain(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n, const Yuv555Matrix& m) {
  for (int i = 0; i < n; ++i) {
    const WORD p = LittleEndian(yuv555::Pixel(y[i], u[i / 2], v[i / 2], m));
    std::memcpy(out + 2 * i, &p, 2);
  }
}

#if defined(__x86_64__)
// Eight pixels' planes laid out as a picked block.
__attribute__((target("ssse3"))) inline __m128i BlockOf(const BYTE* y, const BYTE* u, const BYTE* v) {
  std::uint64_t luma;
  std::uint32_t us, vs;
  std::memcpy(&luma, y, 8), std::memcpy(&us, u, 4), std::memcpy(&vs, v, 4);
  return _mm_set_epi32(int(vs), int(us), int(luma >> 32), int(std::uint32_t(luma)));
}

__attribute__((target("ssse3"))) int Ssse3(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n,
                                           const Yuv555Matrix& matrix) {
  const Yuv555Matrix m = matrix;  // a local: the stores could alias the caller's
  int i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), yuv555::Block(BlockOf(y + i, u + i / 2, v + i / 2), m));
  return i;
}

__attribute__((target("avx2"))) int Avx2(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n,
                                         const Yuv555Matrix& matrix) {
  const Yuv555Matrix m = matrix;
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i picked = _mm256_set_m128i(BlockOf(y + i + 8, u + i / 2 + 4, v + i / 2 + 4), BlockOf(y + i, u + i / 2, v + i / 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), yuv555::Blocks(picked, m));
  }
  return i;
}
#endif

}  // namespace

void Yuv422To555(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n, const Yuv555Matrix& m,
                 Yuv555Path path) {
  int done = 0;
#if defined(__x86_64__)
  if (path == Yuv555Path::kAvx2) done = Avx2(y, u, v, out, n, m);
  if (path != Yuv555Path::kPlain) done += Ssse3(y + done, u + done / 2, v + done / 2, out + 2 * done, n - done, m);
#else
  (void)path;
#endif
  Plain(y + done, u + done / 2, v + done / 2, out + 2 * done, n - done, m);
}

}  // namespace camera
