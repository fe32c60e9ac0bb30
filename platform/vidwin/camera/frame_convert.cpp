#include "camera/frame_convert.h"

#include "camera/yuv555.h"

#include <libyuv/convert_argb.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// A loop the compiler vectorises once more for AVX2, taken where the
// processor has it; elsewhere its vectorisation for the target is all there is.
#define WITH_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define WITH_AVX2_CLONE
#endif

namespace camera {

namespace {

constexpr int kMaxJpegSide = 8192;  // decoded at 1/2 or less when it is much larger than asked
constexpr std::size_t kMaxStride = 1u << 20;

std::atomic<std::uint64_t> framesConverted{0}, jpegDecodes{0};

// Chroma of a JPEG without colour (grey): the neutral value.
constexpr BYTE kNeutral[1] = {128};

// The horizontal part of a nearest-neighbour scale: out[i] = row[offset[i]].
// Four at a time, with one load of their offsets and one store: loads and
// stores, not arithmetic, are what this costs. On a big-endian machine the
// load takes the offsets in reverse and the store puts the bytes in reverse:
// they land in order all the same.
void Gather(const BYTE* row, const std::uint16_t* offset, BYTE* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t o;
    std::memcpy(&o, offset + i, 8);
    std::uint32_t v = std::uint32_t(row[o & 0xffff]) | std::uint32_t(row[o >> 16 & 0xffff]) << 8 |
                      std::uint32_t(row[o >> 32 & 0xffff]) << 16 |
                      std::uint32_t(row[o >> 48]) << 24;
    std::memcpy(out + i, &v, 4);
  }
  for (; i < n; ++i) out[i] = row[offset[i]];
}

// libyuv's ARGB pixels are bytes in memory (blue, green, red, alpha) on
// every machine, not 32-bit words.
void Pack24(const BYTE* argb, BYTE* out, int n) {
  for (int i = 0; i < n; ++i)
    out[3 * i] = argb[4 * i], out[3 * i + 1] = argb[4 * i + 1], out[3 * i + 2] = argb[4 * i + 2];
}

void Pack332(const BYTE* argb, BYTE* out, int n) {
  for (int i = 0; i < n; ++i) {
    const BYTE* p = argb + 4 * i;
    out[i] = BYTE((p[2] & 0xe0) | (p[1] >> 3 & 0x1c) | p[0] >> 6);
  }
}

// A 5-5-5 pixel as a DIB holds it, low byte first.
void Put555(BYTE* out, unsigned pixel) {
  const WORD v = LittleEndian(WORD(pixel));
  std::memcpy(out, &v, 2);
}

// Rows of red, green and blue bytes into the target's pixels.
WITH_AVX2_CLONE void Planar555(const BYTE* r, const BYTE* g, const BYTE* b, BYTE* out, int n) {
  for (int i = 0; i < n; ++i) {
    Put555(out + 2 * i, unsigned(r[i] >> 3) << 10 | unsigned(g[i] >> 3) << 5 | unsigned(b[i] >> 3));
  }
}
void Planar24(const BYTE* r, const BYTE* g, const BYTE* b, BYTE* out, int n) {
  for (int i = 0; i < n; ++i) out[3 * i] = b[i], out[3 * i + 1] = g[i], out[3 * i + 2] = r[i];
}
void Planar332(const BYTE* r, const BYTE* g, const BYTE* b, BYTE* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = BYTE((r[i] & 0xe0) | (g[i] >> 3 & 0x1c) | b[i] >> 6);
}

// Samples of two bytes, gathered as their low and high bytes.
WITH_AVX2_CLONE void Rgb16To555(const BYTE* lo, const BYTE* hi, int green, BYTE* out, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned v = unsigned(hi[i]) << 8 | lo[i];
    Put555(out + 2 * i, green == 6 ? (v >> 1 & 0x7fe0) | (v & 0x1f) : v & 0x7fff);
  }
}
void Rgb16ToChannels(const BYTE* lo, const BYTE* hi, int green, BYTE* r, BYTE* g, BYTE* b, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned v = unsigned(hi[i]) << 8 | lo[i];
    const unsigned r5 = v >> (5 + green) & 31, gg = v >> 5 & ((1u << green) - 1), b5 = v & 31;
    r[i] = BYTE(r5 << 3 | r5 >> 2), b[i] = BYTE(b5 << 3 | b5 >> 2);
    g[i] = BYTE(green == 6 ? (gg << 2 | gg >> 4) : (gg << 3 | gg >> 2));
  }
}
WITH_AVX2_CLONE void GreyTo555(const BYTE* y, BYTE* out, int n) {
  for (int i = 0; i < n; ++i) {
    Put555(out + 2 * i, unsigned(y[i] >> 3) * 0x421);
  }
}
void PickRgb555(const BYTE* r, const BYTE* g, const BYTE* b, const std::uint16_t* offset, BYTE* out,
                int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned o = offset[i];
    Put555(out + 2 * i, unsigned(r[o] >> 3) << 10 | unsigned(g[o] >> 3) << 5 | unsigned(b[o] >> 3));
  }
}
WITH_AVX2_CLONE void Grey16(const BYTE* lo, const BYTE* hi, int shift, BYTE* y, int n) {
  for (int i = 0; i < n; ++i) y[i] = BYTE(std::min(255u, (unsigned(hi[i]) << 8 | lo[i]) >> shift));
}

std::string JpegWhy(void* handle) {
  return tjGetErrorStr2(handle);
}

// Why a JPEG's start-of-frame marker makes it no camera frame, or null.
// Cameras send sequential Huffman-coded pictures; progressive, arithmetic,
// lossless and hierarchical ones can take seconds each to decode, so they are
// refused before the decoder sees them. Anything else odd is the decoder's
// to judge.
const char* UncameraLikeCoding(std::span<const BYTE> jpeg) {
  std::size_t at = 2;  // past the start of the picture
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const BYTE marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill
      ++at;
      continue;
    }
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xDA) return nullptr;
    if (marker == 0xC2 || marker == 0xC6) return "a progressive JPEG picture";
    if (marker >= 0xC9 && marker <= 0xCF && marker != 0xCC)
      return "an arithmetic-coded JPEG picture";
    if (marker == 0xC3 || marker == 0xC5 || marker == 0xC7)
      return "a lossless or hierarchical JPEG picture";
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      at += 2;
      continue;
    }
    at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
  }
  return nullptr;
}

}  // namespace

namespace {

// Each path's picking: block `block`'s sixteen bytes of `row` from its
// kLoads loads; planar YUV's luma, U and V blocks laid out as a YUYV one;
// sixteen bytes stored; a YUYV block's luma, U and V put in their rows.
#if defined(__x86_64__)
// A pshufb of each load, or'ed: a load's 0x80s give nothing.
template <class Pixels>
struct X86Picks : Pixels {
  using Bytes = __m128i;
  template <int kLoads>
  __attribute__((target("ssse3"))) static Bytes Pick(const BYTE* row, const PickBlock& block) {
    const BYTE* at = row + block.base;
    const auto* shuffle = reinterpret_cast<const __m128i*>(block.shuffle);
    __m128i out = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                   _mm_load_si128(shuffle));
    for (int l = 1; l < kLoads; ++l)
      out = _mm_or_si128(
          out, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * l)),
                                _mm_load_si128(shuffle + l)));
    return out;
  }
  static Bytes Planar(Bytes luma, Bytes u, Bytes v) {
    return _mm_unpacklo_epi64(luma, _mm_unpacklo_epi32(u, v));
  }
  static void Put(BYTE* out, Bytes bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  }
  static void Split(Bytes bytes, BYTE* y, BYTE* u, BYTE* v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y), bytes);
    const std::uint32_t uq = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    const std::uint32_t vq = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 12)));
    std::memcpy(u, &uq, 4), std::memcpy(v, &vq, 4);
  }
};
using Ssse3 = X86Picks<yuv555::Ssse3>;
using Avx2 = X86Picks<yuv555::Avx2>;
#elif defined(CAMERA_YUV555_NEON)
// One table lookup over all the loads: the plan's first row indexes them.
struct Neon : yuv555::Neon {
  template <int kLoads>
  __attribute__((always_inline)) static Bytes Pick(const BYTE* row, const PickBlock& block) {
    const BYTE* at = row + block.base;
    const uint8x16_t index = vld1q_u8(block.shuffle[0]);
    if constexpr (kLoads == 1) {
      return vqtbl1q_u8(vld1q_u8(at), index);
    } else if constexpr (kLoads == 2) {
      return vqtbl2q_u8(uint8x16x2_t{{vld1q_u8(at), vld1q_u8(at + 16)}}, index);
    } else if constexpr (kLoads == 3) {
      return vqtbl3q_u8(uint8x16x3_t{{vld1q_u8(at), vld1q_u8(at + 16), vld1q_u8(at + 32)}}, index);
    } else {
      return vqtbl4q_u8(
          uint8x16x4_t{{vld1q_u8(at), vld1q_u8(at + 16), vld1q_u8(at + 32), vld1q_u8(at + 48)}},
          index);
    }
  }
  __attribute__((always_inline)) static Bytes Planar(Bytes luma, Bytes u, Bytes v) {
    return vcombine_u8(vget_low_u8(luma),
                       vreinterpret_u8_u32(vzip1_u32(vreinterpret_u32_u8(vget_low_u8(u)),
                                                     vreinterpret_u32_u8(vget_low_u8(v)))));
  }
  __attribute__((always_inline)) static void Put(BYTE* out, Bytes bytes) { vst1q_u8(out, bytes); }
  __attribute__((always_inline)) static void Split(Bytes bytes, BYTE* y, BYTE* u, BYTE* v) {
    vst1_u8(y, vget_low_u8(bytes));
    const std::uint32_t uq = vgetq_lane_u32(vreinterpretq_u32_u8(bytes), 2);
    const std::uint32_t vq = vgetq_lane_u32(vreinterpretq_u32_u8(bytes), 3);
    std::memcpy(u, &uq, 4), std::memcpy(v, &vq, 4);
  }
};
#endif

// The loops over picked blocks, the same on every path. On x86-64 each is
// inlined whole (flatten) into a function built for its path's
// instructions; what they read is copied into locals first: the stores of
// bytes could alias the plan's fields and the lambdas' captures, which the
// compiler would then load again for every block.

// body.operator()<loads>() with the plan's number of loads fixed, so that
// the loop in it is unrolled.
template <class Body>
void WithLoads(int loads, Body body) {
  switch (loads) {
    case 1:
      body.template operator()<1>();
      break;
    case 2:
      body.template operator()<2>();
      break;
    case 3:
      body.template operator()<3>();
      break;
    default:
      body.template operator()<4>();
  }
}

// The blocks of `plan` over `row`, each block's 16 bytes handed to put(b, bytes).
template <class Isa, class Put>
void RunPicks(const BYTE* row, const PickPlan& plan, Put put) {
  WithLoads(plan.loads,
            [row, blocks = plan.blocks.data(), n = int(plan.blocks.size()), put]<int kLoads>() {
              const BYTE* const from = row;
              const PickBlock* const block = blocks;
              const int count = n;
              Put to = put;
              for (int b = 0; b < count; ++b) to(b, Isa::template Pick<kLoads>(from, block[b]));
            });
}

template <class Isa>
void GatherPicks(const BYTE* row, const PickPlan& plan, BYTE* out) {
  RunPicks<Isa>(row, plan,
                [out](int b, typename Isa::Bytes bytes) { Isa::Put(out + 16 * b, bytes); });
}

// YUYV's blocks into its three planes' rows, for the 8- and 24-bit frames.
template <class Isa>
void SplitPicks(const BYTE* row, const PickPlan& plan, BYTE* y, BYTE* u, BYTE* v) {
  RunPicks<Isa>(row, plan, [y, u, v](int b, typename Isa::Bytes bytes) {
    Isa::Split(bytes, y + 8 * b, u + 4 * b, v + 4 * b);
  });
}

// YUYV into 5-5-5: each block's picked luma and chroma converted where the
// shuffles leave them, in registers, eight pixels a block.
template <class Isa>
void PicksTo555(const BYTE* row, const PickPlan& plan, const Yuv555Matrix& m, BYTE* out) {
  WithLoads(plan.loads, [row, blocks = plan.blocks.data(), n = int(plan.blocks.size()), m,
                         out]<int kLoads>() {
    const BYTE* const from = row;
    const PickBlock* const block = blocks;
    yuv555::Put555Blocks<Isa>(
        n, [from, block](int b) { return Isa::template Pick<kLoads>(from, block[b]); }, m, out);
  });
}

// Block `block` of `row` with its plan's number of loads.
template <class Isa>
__attribute__((always_inline)) inline typename Isa::Bytes PickAny(const BYTE* row,
                                                                  const PickBlock& block,
                                                                  int loads) {
  switch (loads) {
    case 1:
      return Isa::template Pick<1>(row, block);
    case 2:
      return Isa::template Pick<2>(row, block);
    case 3:
      return Isa::template Pick<3>(row, block);
    default:
      return Isa::template Pick<4>(row, block);
  }
}

// Eight target pixels of planar or semi-planar YUV: their luma from the
// luma row, their four pairs' U and V from the chroma rows, laid out as a
// picked YUYV block.
template <class Isa>
void PlanarPicksTo555(const BYTE* const* rows, const PlanarPlan& plan, const Yuv555Matrix& m,
                      BYTE* out) {
  yuv555::Put555Blocks<Isa>(
      plan.blocks,
      [rows, &plan](int b) {
        return Isa::Planar(
            PickAny<Isa>(rows[0], plan.plane[0].blocks[std::size_t(b)], plan.plane[0].loads),
            PickAny<Isa>(rows[1], plan.plane[1].blocks[std::size_t(b)], plan.plane[1].loads),
            PickAny<Isa>(rows[2], plan.plane[2].blocks[std::size_t(b)], plan.plane[2].loads));
      },
      m, out);
}

#if defined(__x86_64__)
__attribute__((target("ssse3"), flatten)) void GatherPicksSsse3(const BYTE* row,
                                                                const PickPlan& plan, BYTE* out) {
  GatherPicks<Ssse3>(row, plan, out);
}
__attribute__((target("ssse3"), flatten)) void SplitPicksSsse3(const BYTE* row,
                                                               const PickPlan& plan, BYTE* y,
                                                               BYTE* u, BYTE* v) {
  SplitPicks<Ssse3>(row, plan, y, u, v);
}
__attribute__((target("ssse3"), flatten)) void PicksTo555Ssse3(const BYTE* row,
                                                               const PickPlan& plan,
                                                               const Yuv555Matrix& m, BYTE* out) {
  PicksTo555<Ssse3>(row, plan, m, out);
}
__attribute__((target("avx2"), flatten)) void PicksTo555Avx2(const BYTE* row, const PickPlan& plan,
                                                             const Yuv555Matrix& m, BYTE* out) {
  PicksTo555<Avx2>(row, plan, m, out);
}
__attribute__((target("ssse3"), flatten)) void PlanarPicksTo555Ssse3(const BYTE* const* rows,
                                                                     const PlanarPlan& plan,
                                                                     const Yuv555Matrix& m,
                                                                     BYTE* out) {
  PlanarPicksTo555<Ssse3>(rows, plan, m, out);
}
__attribute__((target("avx2"), flatten)) void PlanarPicksTo555Avx2(const BYTE* const* rows,
                                                                   const PlanarPlan& plan,
                                                                   const Yuv555Matrix& m,
                                                                   BYTE* out) {
  PlanarPicksTo555<Avx2>(rows, plan, m, out);
}
#endif

// Each takes the path of the processor it runs on. Blocks are planned only
// where a path of picks runs (SSSE3 or NEON): without, these see no plans.
void GatherPicks(const BYTE* row, const PickPlan& plan, BYTE* out) {
#if defined(__x86_64__)
  GatherPicksSsse3(row, plan, out);
#elif defined(CAMERA_YUV555_NEON)
  GatherPicks<Neon>(row, plan, out);
#else
  (void)row, (void)plan, (void)out;
#endif
}

void SplitPicks(const BYTE* row, const PickPlan& plan, BYTE* y, BYTE* u, BYTE* v) {
#if defined(__x86_64__)
  SplitPicksSsse3(row, plan, y, u, v);
#elif defined(CAMERA_YUV555_NEON)
  SplitPicks<Neon>(row, plan, y, u, v);
#else
  (void)row, (void)plan, (void)y, (void)u, (void)v;
#endif
}

void PlanarTo555(const BYTE* const* rows, const PlanarPlan& plan, const Yuv555Matrix& m, BYTE* out,
                 Yuv555Path path) {
#if defined(__x86_64__)
  if (path == Yuv555Path::kAvx2) return PlanarPicksTo555Avx2(rows, plan, m, out);
  PlanarPicksTo555Ssse3(rows, plan, m, out);
#elif defined(CAMERA_YUV555_NEON)
  (void)path;
  PlanarPicksTo555<Neon>(rows, plan, m, out);
#else
  (void)rows, (void)plan, (void)m, (void)out, (void)path;
#endif
}

void PickTo555(const BYTE* row, const PickPlan& plan, const Yuv555Matrix& m, BYTE* out,
               Yuv555Path path) {
#if defined(__x86_64__)
  if (path == Yuv555Path::kAvx2) return PicksTo555Avx2(row, plan, m, out);
  PicksTo555Ssse3(row, plan, m, out);
#elif defined(CAMERA_YUV555_NEON)
  (void)path;
  PicksTo555<Neon>(row, plan, m, out);
#else
  (void)row, (void)plan, (void)m, (void)out, (void)path;
#endif
}

}  // namespace

PickPlan PlanPicks(int count, const std::function<void(int, int*)>& from, int needed) {
  PickPlan plan;
  // Picks run on SSSE3 (which AVX2 implies) and NEON.
  if (Yuv555Best() == Yuv555Path::kPlain) return plan;
  // False when a block spans more than `loads` loads.
  auto make = [&](int loads) {
    plan.blocks.clear();
    plan.blocks.reserve(std::size_t(count));
    plan.loads = loads;
    for (int b = 0; b < count; ++b) {
      int at[16];
      from(b, at);
      PickBlock block{};
      // From a multiple of four (YUYV: where a pixel pair starts): loads from
      // odd bases measured a tenth slower.
      const int first = *std::min_element(at, at + 16);
      block.base = std::uint32_t(first) & ~3u;
      if (int(block.base) + 16 * loads > needed) {
        // A row's last block loads from further back, if its bytes still
        // fit: else the rest are the caller's.
        const int back = (needed - 16 * loads) & ~3;
        if (back < 0 || back > first || *std::max_element(at, at + 16) >= back + 16 * loads)
          return true;
        block.base = std::uint32_t(back);
      }
      for (int i = 0; i < 16; ++i) {
        const int offset = at[i] - int(block.base);
        if (offset >= 16 * loads) return false;
#if defined(__x86_64__)
        for (int l = 0; l < loads; ++l)
          block.shuffle[l][i] = offset / 16 == l ? BYTE(offset % 16) : 0x80;
#else
        block.shuffle[0][i] = BYTE(offset);
#endif
      }
      plan.blocks.push_back(block);
    }
    return true;
  };
  // The blocks made before a stop are sound: the rest are the caller's.
  for (int loads = 1; loads <= 4 && !make(loads); ++loads) {
  }
  if (plan.blocks.empty()) plan.loads = 0;
  return plan;
}

void BlockGather::Plan(std::span<const std::uint16_t> offset) {
  // The same table as before: the plan holds (a frame's, most often).
  if (planned_ && std::equal(offset.begin(), offset.end(), offset_.begin(), offset_.end())) return;
  planned_ = true;
  offset_.assign(offset.begin(), offset.end());
  if (offset_.empty()) {
    plan_ = {};
    return;
  }
  plan_ = PlanPicks(
      int(offset_.size()) / 16,
      [&](int b, int* at) {
        for (int i = 0; i < 16; ++i) at[i] = offset_[std::size_t(16 * b + i)];
      },
      offset_.back() + 1);
}

void BlockGather::Run(const BYTE* row, BYTE* out) const {
  const int picked = 16 * int(plan_.blocks.size());
  if (picked) GatherPicks(row, plan_, out);
  Gather(row, offset_.data() + picked, out + picked, int(offset_.size()) - picked);
}

const std::array<RGBQUAD, 256> kColours332 = [] {
  std::array<RGBQUAD, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[std::size_t(i)] = RGBQUAD{BYTE((i & 3) * 255 / 3), BYTE((i >> 2 & 7) * 255 / 7),
                                    BYTE((i >> 5 & 7) * 255 / 7), 0};
  return table;
}();

bool Converts(std::uint32_t fourcc) {
  const PixelFormat* format = FindPixelFormat(fourcc);
  return format && ConvertsItself(*format);
}

ConversionCounts Conversions() {
  return {framesConverted.load(), jpegDecodes.load()};
}

FrameConverter::~FrameConverter() {
  if (jpeg_) tjDestroy(jpeg_);
}

// TurboJPEG 2.1 keeps a hard error in its handle and fails every later
// header with it, good pictures too: a frame that fails takes its decoder
// along, and the next frame makes a new one.
Failure FrameConverter::DropDecoder(const std::string& what) {
  Failure why{what + " (" + JpegWhy(jpeg_) + ")"};
  tjDestroy(jpeg_);
  jpeg_ = nullptr;
  return why;
}

Result<> FrameConverter::DecodeJpeg(std::span<const BYTE> jpeg, int width, int height,
                                    int cameraWidth, int cameraHeight, Crop crop) {
  if (!jpeg_ && !(jpeg_ = tjInitDecompress())) return Failure{"the JPEG decoder did not start"};
  if (jpeg.empty()) return Failure{"an empty JPEG frame"};
  if (const char* coding = UncameraLikeCoding(jpeg)) return Failure{coding};
  auto* data = const_cast<unsigned char*>(jpeg.data());  // TurboJPEG 2.1 only reads it
  auto size = static_cast<unsigned long>(jpeg.size());
  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  if (tjDecompressHeader3(jpeg_, data, size, &w, &h, &subsamp, &colourspace) != 0)
    return DropDecoder("no JPEG picture");
  if (w < 1 || h < 1 || w > kMaxJpegSide || h > kMaxJpegSide)
    return Failure{"a JPEG picture of " + std::to_string(w) + " x " + std::to_string(h)};
  // A picture larger than the camera's frames costs more than any frame
  // should: no camera sends one.
  if (w > cameraWidth || h > cameraHeight)
    return Failure{"a JPEG picture of " + std::to_string(w) + " x " + std::to_string(h) +
                   ", larger than the camera's " + std::to_string(cameraWidth) + " x " +
                   std::to_string(cameraHeight)};
  // What cameras send. 4:1:1 and 4:4:0 are refused too: libjpeg-turbo 2.1
  // reads past a buffer of its own decoding a 4:1:1 picture two pixels wide.
  if ((colourspace != TJCS_YCbCr && colourspace != TJCS_GRAY) ||
      (subsamp != TJSAMP_444 && subsamp != TJSAMP_422 && subsamp != TJSAMP_420 &&
       subsamp != TJSAMP_GRAY))
    return Failure{"a JPEG picture in a colour form cameras do not send"};
  // Decoding to 1/2, 1/4 or 1/8 in the inverse DCT is where most of the
  // work is saved; only while the result still covers the target.
  // The part shown, in the picture's pixels (a picture smaller than the
  // camera's frames is shown whole).
  if (!crop.width || w < cameraWidth || h < cameraHeight) crop = {0, 0, w, h};
  int divisor = 1;
  for (int d : {8, 4, 2}) {
    tjscalingfactor f{1, d};
    if (std::int64_t(TJSCALED(w, f)) * crop.width / w >= width &&
        std::int64_t(TJSCALED(h, f)) * crop.height / h >= height) {
      divisor = d;
      break;
    }
  }
  const int sw = (w + divisor - 1) / divisor, sh = (h + divisor - 1) / divisor;
  const int components = subsamp == TJSAMP_GRAY ? 1 : 3;
  int pw[3] = {}, ph[3] = {};
  std::size_t total = 0;
  for (int c = 0; c < components; ++c) {
    pw[c] = tjPlaneWidth(c, sw, subsamp), ph[c] = tjPlaneHeight(c, sh, subsamp);
    total += std::size_t(pw[c]) * std::size_t(ph[c]);
  }
  decoded_.resize(total);
  unsigned char* planes[3] = {};
  std::size_t at = 0;
  for (int c = 0; c < components; ++c) {
    planes[c] = decoded_.data() + at;
    at += std::size_t(pw[c]) * std::size_t(ph[c]);
  }
  // A warning (data cut short, a bad code) means a picture partly made up:
  // no picture at all.
  if (tjDecompressToYUVPlanes(jpeg_, data, size, planes, sw, pw, sh, TJFLAG_STOPONWARNING) != 0)
    return DropDecoder("a damaged JPEG picture");
  ++jpegDecodes;
  const int hshift[TJ_NUMSAMP] = {0, 1, 1, 0, 0, 2}, vshift[TJ_NUMSAMP] = {0, 0, 1, 0, 1, 0};
  const std::int64_t cx = std::int64_t(crop.x) * sw / w,
                     cw = std::max<std::int64_t>(1, std::int64_t(crop.width) * sw / w);
  for (int c = 0; c < 3; ++c) {
    Plane& p = planes_[c];
    p.available = SIZE_MAX, p.inFirstRow = false;
    if (c >= components) {
      p.base = kNeutral, p.stride = 0, p.vshift = 31;
      std::fill(p.offset.begin(), p.offset.end(), 0);
      continue;
    }
    p.base = planes[c], p.stride = std::size_t(pw[c]), p.vshift = c ? vshift[subsamp] : 0;
    int hs = c ? hshift[subsamp] : 0;
    for (std::size_t x = 0; x < p.offset.size(); ++x)
      p.offset[x] =
          std::uint16_t(int(cx + std::int64_t(x) * cw / std::int64_t(p.offset.size())) >> hs);
  }
  srcWidth_ = sw, srcHeight_ = sh;
  cropY_ = int(std::int64_t(crop.y) * sh / h),
  cropHeight_ = int(std::max<std::int64_t>(1, std::int64_t(crop.height) * sh / h));
  return {};
}

Result<std::size_t> FrameConverter::Convert(const CameraFrame& from, const DibFrame& to) {
  if (to.width < 1 || to.width > kMaxSide || to.height < 1 || to.height > kMaxSide ||
      (to.bitCount != 8 && to.bitCount != 16 && to.bitCount != 24))
    return Failure{"a target frame of " + std::to_string(to.width) + " x " +
                   std::to_string(to.height) + " at " + std::to_string(to.bitCount) + " bits"};
  ++framesConverted;
  const int W = to.width;
  yuyvFrame_ = false;
  planarFrame_ = false;
  rgb_ = false;
  greyBits_ = rgb16Green_ = 0;
  for (Plane& p : planes_) p.offset.resize(std::size_t(W));

  const PixelFormat* format = FindPixelFormat(from.fourcc);
  if (format && format->family == Family::kJpeg) {
    auto decoded = DecodeJpeg(from.bytes, W, to.height, from.width, from.height, from.crop);
    if (!decoded.ok()) return decoded.failure();
    return Write(to, true);
  }
  const int w = from.width, h = from.height;
  if (!format || !ConvertsItself(*format) || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
    return Failure{"a camera frame of " + std::to_string(w) + " x " + std::to_string(h)};
  // A row length short of the pixels (0: not said) is taken for the least.
  const std::vector<PlaneSize> sizes = Planes(*format, w, h, from.stride);
  if (sizes.front().bytesPerLine > kMaxStride)
    return Failure{"camera rows of " + std::to_string(sizes.front().bytesPerLine) + " bytes for " +
                   std::to_string(w) + " pixels"};
  // Where each of the frame's planes lies, and how much of it came.
  struct Memory {
    const BYTE* base;
    std::size_t stride, available;
  } memory[3] = {};
  const BYTE* data = from.bytes.data();
  const std::size_t filled = from.bytes.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (format->separatePlanes && i > 0) {
      const CameraPlane& apart = from.apart[i - 1];
      const std::size_t stride = std::max(apart.stride, sizes[i].bytesPerLine);
      if (stride > kMaxStride)
        return Failure{"camera rows of " + std::to_string(stride) + " bytes"};
      memory[i] = {apart.bytes.data(), stride, apart.bytes.size()};
      continue;
    }
    memory[i] = {data + std::min(start, filled), sizes[i].bytesPerLine,
                 filled > start ? filled - start : 0};
    start += sizes[i].bytes();
  }

  // The part shown, and each target column's source column in it.
  Crop crop = from.crop;
  if (crop.width <= 0 || crop.height <= 0 || crop.x < 0 || crop.y < 0 || crop.x + crop.width > w ||
      crop.y + crop.height > h)
    crop = {0, 0, w, h};
  std::vector<int> sx(static_cast<std::size_t>(W));
  for (int x = 0; x < W; ++x) sx[std::size_t(x)] = crop.x + int(std::int64_t(x) * crop.width / W);
  srcWidth_ = w, srcHeight_ = h, cropY_ = crop.y, cropHeight_ = crop.height;

  // Plane c of the conversion: memory plane m, its row shifted down by
  // vshift, column x at offset(x).
  auto set = [&](int c, int m, std::size_t extra, int vs, auto offset) {
    Plane& p = planes_[c];
    p.base = memory[m].base + std::min(extra, memory[m].available);
    p.stride = memory[m].stride, p.vshift = vs;
    p.available = memory[m].available > extra ? memory[m].available - extra : 0;
    p.inFirstRow = c > 0 && m == 0;
    for (int x = 0; x < W; ++x)
      p.offset[std::size_t(x)] = std::uint16_t(offset(sx[std::size_t(x)]));
  };
  auto neutral = [&](int c) {
    Plane& p = planes_[c];
    p.base = kNeutral, p.stride = 0, p.vshift = 31, p.available = SIZE_MAX, p.inFirstRow = false;
    std::fill(p.offset.begin(), p.offset.end(), 0);
  };
  const int vs = format->vsub == 2 ? 1 : 0, hs = format->hsub == 2 ? 1 : 0;
  const auto bpp = format->bytesPerPixel;
  bool fullRange = false;
  switch (format->family) {
    case Family::kPacked422: {
      const int y0 = format->offset[0], u = format->offset[1], v = format->offset[2];
      auto luma = [y0](int x) { return x / 2 * 4 + y0 + (x & 1) * 2; };
      set(0, 0, 0, 0, luma);
      set(1, 0, std::size_t(u), 0, [](int x) { return x / 2 * 4; });
      set(2, 0, std::size_t(v), 0, [](int x) { return x / 2 * 4; });
      yuyvFrame_ = true;
      if (yuyvWidths_[0] == w && yuyvWidths_[1] == W && yuyvOrder_ == from.fourcc &&
          yuyvCrop_ == crop)
        break;
      yuyvWidths_[0] = w, yuyvWidths_[1] = W, yuyvOrder_ = from.fourcc, yuyvCrop_ = crop;
      // Per block of eight pixels: their luma, then the U and V of their four pairs.
      yuyv_ = PlanPicks(
          W / 8,
          [&](int b, int* at) {
            const int* px = sx.data() + 8 * b;
            for (int j = 0; j < 8; ++j) at[j] = luma(px[j]);
            for (int k = 0; k < 4; ++k)
              at[8 + k] = px[2 * k] / 2 * 4 + u, at[12 + k] = px[2 * k] / 2 * 4 + v;
          },
          sx.back() / 2 * 4 + 4);  // the last pixel's pair is the last a row must have
      break;
    }
    case Family::kSemiPlanar:
      planarFrame_ = true;
      set(0, 0, 0, 0, [](int x) { return x; });
      set(1, 1, format->vFirst ? 1 : 0, vs, [hs](int x) { return (x >> hs) * 2; });
      set(2, 1, format->vFirst ? 0 : 1, vs, [hs](int x) { return (x >> hs) * 2; });
      break;
    case Family::kPlanar:
      planarFrame_ = true;
      set(0, 0, 0, 0, [](int x) { return x; });
      set(1, format->vFirst ? 2 : 1, 0, vs, [hs](int x) { return x >> hs; });
      set(2, format->vFirst ? 1 : 2, 0, vs, [hs](int x) { return x >> hs; });
      break;
    case Family::kGrey:
      set(0, 0, 0, 0, [bpp](int x) { return x * bpp; });
      neutral(1), neutral(2);
      if (bpp == 2) greyBits_ = format->bits;
      fullRange = true;  // grey cameras give light, not studio-range video
      break;
    default:  // packed RGB: the planes are blue, green, red
      if (bpp == 2) {
        set(0, 0, 0, 0, [](int x) { return 2 * x; });
        neutral(1), neutral(2);
        rgb16Green_ = format->bits, bigEndian_ = format->bigEndian;
      } else {
        set(0, 0, std::size_t(format->offset[2]), 0, [bpp](int x) { return bpp * x; });
        set(1, 0, std::size_t(format->offset[1]), 0, [bpp](int x) { return bpp * x; });
        set(2, 0, std::size_t(format->offset[0]), 0, [bpp](int x) { return bpp * x; });
      }
      rgb_ = true;
  }
  return Write(to, fullRange);
}

int FrameConverter::PlanPlanar(int width) {
  const std::vector<std::uint16_t>* tables[3] = {&planes_[0].offset, &chroma_[0], &chroma_[1]};
  bool same = planar_.blocks >= 0 && planar_.width == width;
  for (int c = 0; c < 3 && same; ++c) same = planar_.table[c] == *tables[c];
  if (same) return planar_.blocks;
  planar_.width = width, planar_.blocks = 0;
  for (int c = 0; c < 3; ++c) planar_.table[c] = *tables[c];
  // Block b: luma of pixels 8b .. 8b + 7, chroma of pairs 4b .. 4b + 3; the
  // rest of its sixteen bytes repeat the last, so that its span is the least.
  const int count = width / 8;
  int blocks = count;
  for (int c = 0; c < 3; ++c) {
    const std::vector<std::uint16_t>& t = planar_.table[c];
    const int per = c ? 4 : 8;
    planar_.plane[c] = PlanPicks(
        count,
        [&](int b, int* at) {
          for (int i = 0; i < 16; ++i) at[i] = t[std::size_t(per * b + std::min(i, per - 1))];
        },
        t.back() + 1);
    blocks = std::min(blocks, int(planar_.plane[c].blocks.size()));
  }
  planar_.blocks = blocks;
  return blocks;
}

std::size_t FrameConverter::Write(const DibFrame& to, bool fullRange) {
  const int W = to.width, H = to.height, CW = (W + 1) / 2;
  const std::size_t rowBytes = std::size_t(DibRowBytes(W, to.bitCount));
  const int rows = int(std::min<std::size_t>(std::size_t(H), to.bits.size() / rowBytes));
  if (rows == 0) return 0;
  const int firstRow = H - rows;  // picture rows firstRow .. H - 1 are stored
  const std::size_t used = std::size_t(W) * std::size_t(to.bitCount / 8);
  // One target row at a time, so that what is gathered and converted stays
  // in the first-level cache: 4:2:2 planes (chroma from each pair's first
  // pixel), or pixels straight away for RGB.
  yuv_.resize(std::size_t(W + 2 * CW));
  argb_.resize(std::size_t(W) * 4);
  BYTE *y = yuv_.data(), *u = y + W, *v = u + CW;
  const int picked =
      yuyvFrame_ ? 8 * int(yuyv_.blocks.size()) : 0;  // pixels of a row in YUYV's blocks
  if (!rgb_) {
    for (int c = 1; c < 3; ++c) {
      chroma_[c - 1].resize(std::size_t(CW));
      for (int i = 0; i < CW; ++i)
        chroma_[c - 1][std::size_t(i)] = planes_[c].offset[std::size_t(2 * i)];
    }
    if (!picked) {
      gathers_[0].Plan(planes_[0].offset);
      gathers_[1].Plan(chroma_[0]);
      gathers_[2].Plan(chroma_[1]);
    }
  }
  // Planar and semi-planar YUV into 16 bits: in blocks of eight pixels,
  // planned again only when a table of offsets changes.
  const int planarPicked = planarFrame_ && to.bitCount == 16 ? 8 * PlanPlanar(W) : 0;
  // Two-byte samples: their low bytes by the first plane's gather, their
  // high ones by a gather of their own.
  if (rgb16Green_ || greyBits_) {
    const bool be = rgb16Green_ && bigEndian_;
    high_.resize(std::size_t(W)), low_.resize(std::size_t(W));
    for (std::size_t x = 0; x < std::size_t(W); ++x) {
      const std::uint16_t first = planes_[0].offset[x];
      low_[x] = std::uint16_t(first + be), high_[x] = std::uint16_t(first + !be);
    }
    gathers_[0].Plan(low_);
    highGather_.Plan(high_);
  }
  channels_.resize(std::size_t(W) * 3);
  BYTE *c0 = channels_.data(), *c1 = c0 + W, *c2 = c1 + W;
  // Chroma that is no plane of the frame (grey): neutral, once.
  const bool neutral = !rgb_ && planes_[1].vshift >= 31;
  // Grey frames go straight to pixels; a grey JPEG (full range too) as well.
  const bool greyOnly = neutral && fullRange;
  if (neutral) std::memset(u, 128, std::size_t(2 * CW));
  const libyuv::YuvConstants* matrix =
      fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
  const Yuv555Matrix& matrix555 = fullRange ? kBt601Full : kBt601Studio;
  const std::size_t sampleBytes = greyBits_ || rgb16Green_ ? 2 : 1;
  // 16-bit frames of YUV go straight from the picked samples to 5-5-5, the
  // same bits as libyuv's conversion to 32 bits cut to five bits a channel;
  // the conversion to 32-bit pixels was the dearest step. 8 and 24 bits keep it.
  const bool fused = to.bitCount == 16 && !rgb_;
  const Yuv555Path path = Yuv555Best();
  int previous = -1;
  const BYTE* previousRow = nullptr;
  for (int i = 0; i < rows; ++i) {
    const int row = firstRow + i;
    BYTE* dst = to.bits.data() + std::size_t(H - 1 - row) * rowBytes;
    const int sy = cropY_ + int(std::int64_t(row) * cropHeight_ / H);
    if (sy == previous) {  // enlarged: the row repeats
      std::memcpy(dst, previousRow, rowBytes);
      continue;
    }
    previous = sy, previousRow = dst;
    // Where plane c's source row for picture row `at` starts, and whether
    // the camera delivered all of it.
    auto start = [&](int c, int at) {
      return planes_[c].vshift >= 31 ? 0 : std::size_t(at >> planes_[c].vshift) * planes_[c].stride;
    };
    auto delivered = [&](int c, int at) {
      const Plane& p = planes_[c];
      return p.available == SIZE_MAX ||
             start(c, at) + std::size_t(p.offset.back()) + sampleBytes <= p.available;
    };
    if (!delivered(0, sy) || !delivered(1, sy) || !delivered(2, sy)) {
      std::memset(dst, 0, rowBytes);
      continue;
    }
    const BYTE* from[3] = {planes_[0].base + start(0, sy), planes_[1].base + start(1, sy),
                           planes_[2].base + start(2, sy)};
    // The next row's source lines, asked for now: a camera frame is fresh
    // from the device, in no cache, and a row's gathers would otherwise wait
    // on each line in turn.
    if (i + 1 < rows) {
      const int next = cropY_ + int(std::int64_t(row + 1) * cropHeight_ / H);
      for (int c = 0; c < 3; ++c) {
        const Plane& p = planes_[c];
        // Chroma within the luma's packed row (YUYV, RGB) is in the same lines.
        if (p.vshift >= 31 || p.inFirstRow || !delivered(c, next)) continue;
        const BYTE* line = p.base + start(c, next);
        for (std::size_t at = 0; at <= std::size_t(p.offset.back()); at += 64)
          __builtin_prefetch(line + at);
      }
    }
    // YUYV's pixels past its blocks, one by one.
    auto pickRest = [&] {
      const int pairs = picked / 2;
      Gather(from[0], planes_[0].offset.data() + picked, y + picked, W - picked);
      Gather(from[1], chroma_[0].data() + pairs, u + pairs, CW - pairs);
      Gather(from[2], chroma_[1].data() + pairs, v + pairs, CW - pairs);
    };
    // RGB: its channels gathered into rows (blue, green, red), then packed.
    auto packChannels = [&](const BYTE* r, const BYTE* g, const BYTE* b) {
      switch (to.bitCount) {
        case 8:
          Planar332(r, g, b, dst, W);
          break;
        case 16:
          Planar555(r, g, b, dst, W);
          break;
        default:
          Planar24(r, g, b, dst, W);
      }
    };
    if (rgb16Green_) {
      gathers_[0].Run(from[0], c0);
      highGather_.Run(from[0], c1);
      if (to.bitCount == 16) {
        Rgb16To555(c0, c1, rgb16Green_, dst, W);
      } else {
        BYTE* r = y;  // the YUV rows are free for RGB
        Rgb16ToChannels(c0, c1, rgb16Green_, r, r + W, c2, W);
        packChannels(r, r + W, c2);
      }
    } else if (rgb_) {
      // Three bytes of each pixel, from one table of offsets: loads, not
      // shuffles, are the cost here.
      const std::uint16_t* offset = planes_[0].offset.data();
      if (to.bitCount == 16) {
        PickRgb555(from[2], from[1], from[0], offset, dst, W);
      } else {
        for (int x = 0; x < W; ++x)
          c2[x] = from[2][offset[x]], c1[x] = from[1][offset[x]], c0[x] = from[0][offset[x]];
        packChannels(c2, c1, c0);
      }
    } else if (greyOnly && !picked) {
      // Light alone: the same in red, green and blue; of 16 bits, the high byte.
      if (greyBits_ == 16) {
        highGather_.Run(from[0], y);
      } else if (greyBits_) {
        gathers_[0].Run(from[0], c0);
        highGather_.Run(from[0], c1);
        Grey16(c0, c1, greyBits_ - 8, y, W);
      } else {
        gathers_[0].Run(from[0], y);
      }
      if (to.bitCount == 16)
        GreyTo555(y, dst, W);
      else
        packChannels(y, y, y);
    } else if (planarPicked) {
      PlanarTo555(from, planar_, matrix555, dst, path);
      if (planarPicked < W) {
        const int pairs = planarPicked / 2;
        Gather(from[0], planes_[0].offset.data() + planarPicked, y + planarPicked,
               W - planarPicked);
        Gather(from[1], chroma_[0].data() + pairs, u + pairs, CW - pairs);
        Gather(from[2], chroma_[1].data() + pairs, v + pairs, CW - pairs);
        Yuv422To555(y + planarPicked, u + pairs, v + pairs, dst + 2 * planarPicked,
                    W - planarPicked, matrix555, path);
      }
    } else if (fused && picked) {
      PickTo555(from[0], yuyv_, matrix555, dst, path);
      if (picked < W) {
        pickRest();
        Yuv422To555(y + picked, u + picked / 2, v + picked / 2, dst + 2 * picked, W - picked,
                    matrix555, path);
      }
    } else {
      if (picked) {
        SplitPicks(from[0], yuyv_, y, u, v);
        pickRest();
      } else {
        if (greyBits_) {
          // The low `greyBits_` bits of each little-endian sample count.
          gathers_[0].Run(from[0], c0);
          highGather_.Run(from[0], c1);
          Grey16(c0, c1, greyBits_ - 8, y, W);
        } else {
          gathers_[0].Run(from[0], y);
        }
        if (!neutral) {
          gathers_[1].Run(from[1], u);
          gathers_[2].Run(from[2], v);
        }
      }
      if (fused) {
        Yuv422To555(y, u, v, dst, W, matrix555, path);
      } else {
        // 8 and 24 bits; 16 are fused above.
        libyuv::I422ToARGBMatrix(y, W, u, CW, v, CW, argb_.data(), 4 * W, matrix, W, 1);
        if (to.bitCount == 8)
          Pack332(argb_.data(), dst, W);
        else
          Pack24(argb_.data(), dst, W);
      }
    }
    std::memset(dst + used, 0, rowBytes - used);
  }
  return std::size_t(rows) * rowBytes;
}

}  // namespace camera
