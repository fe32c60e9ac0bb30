/*
 * Converts a row of 4:2:2 planes to 5-5-5 pixels: a vector path takes the whole blocks of eight,
 * scalar code the rest. Yuv555Best asks Yuv555Runs which paths the processor has. Yuv422To555
 * takes its path as given, without asking again.
 */
#include "camera/yuv555.h"

#include <cstring>
#include <initializer_list>

namespace camera {

bool Yuv555Runs(Yuv555Path path) {
#if defined(__x86_64__)
  if (path == Yuv555Path::kAvx2) return __builtin_cpu_supports("avx2");
  if (path == Yuv555Path::kSsse3) return __builtin_cpu_supports("ssse3");
#elif defined(CAMERA_YUV555_NEON)
  if (path == Yuv555Path::kNeon) return true;
#endif
  // A path this build has no code for ends here as false, such as kNeon on x86-64.
  return path == Yuv555Path::kPlain;
}

Yuv555Path Yuv555Best() {
  // Fastest first, since the first that runs wins.
  for (Yuv555Path p : {Yuv555Path::kAvx2, Yuv555Path::kSsse3, Yuv555Path::kNeon})
    if (Yuv555Runs(p)) return p;
  return Yuv555Path::kPlain;
}

namespace {

void Plain(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n, const Yuv555Matrix& m) {
  for (int i = 0; i < n; ++i) {
    const WORD p = LittleEndian(yuv555::Pixel(y[i], u[i / 2], v[i / 2], m));
    // memcpy, as out need not be aligned for 16-bit stores.
    std::memcpy(out + 2 * i, &p, 2);
  }
}

// The row's whole blocks of eight pixels on path Isa; the pixels they cover.
template <class Isa>
int Blocks(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n, const Yuv555Matrix& m) {
  yuv555::Put555Blocks<Isa>(
      n / 8, [y, u, v](int b) { return Isa::FromPlanes(y + 8 * b, u + 4 * b, v + 4 * b); }, m, out);
  return n / 8 * 8;
}

#if defined(__x86_64__)
__attribute__((target("ssse3"), flatten)) int Ssse3(const BYTE* y, const BYTE* u, const BYTE* v,
                                                    BYTE* out, int n, const Yuv555Matrix& m) {
  return Blocks<yuv555::Ssse3>(y, u, v, out, n, m);
}

__attribute__((target("avx2"), flatten)) int Avx2(const BYTE* y, const BYTE* u, const BYTE* v,
                                                  BYTE* out, int n, const Yuv555Matrix& m) {
  return Blocks<yuv555::Avx2>(y, u, v, out, n, m);
}
#endif

}  // namespace

void Yuv422To555(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int n,
                 const Yuv555Matrix& m, Yuv555Path path) {
  int done = 0;
#if defined(__x86_64__)
  if (path == Yuv555Path::kAvx2) done = Avx2(y, u, v, out, n, m);
  if (path == Yuv555Path::kSsse3) done = Ssse3(y, u, v, out, n, m);
#elif defined(CAMERA_YUV555_NEON)
  if (path == Yuv555Path::kNeon) done = Blocks<yuv555::Neon>(y, u, v, out, n, m);
#else
  (void)path;
#endif
  // done is a multiple of 8, so done / 2 splits no chroma pair: for n = 20 a vector path covers
  // 16, and the last 4 pixels start at u + 8 and out + 32. With kPlain done stays 0 and the whole
  // row is converted here.
  Plain(y + done, u + done / 2, v + done / 2, out + 2 * done, n - done, m);
}

}  // namespace camera
