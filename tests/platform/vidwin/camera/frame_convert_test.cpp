// Camera frames of every converted format, made from a known picture, through
// the conversion into DIBs smaller, equal and larger than the camera's frame.
#include "camera/frame_convert.h"
#include "camera/yuv555.h"

#include <gtest/gtest.h>

#include "camera_frames.h"

namespace {

using camera_frames::Make;
using camera_frames::Options;

struct Source {
  std::string name;
  std::uint32_t fourcc;
  Options options;
  int tolerance;  // of the camera format (chroma is taken per target pixel pair), before the DIB's
                  // own rounding
};

// Every format of the table that is converted here, and JPEG as cameras send it.
std::vector<Source> Sources() {
  std::vector<Source> sources;
  for (const camera::PixelFormat& f : camera::PixelFormats()) {
    if (!camera::ConvertsItself(f) || f.family == camera::Family::kJpeg) continue;
    const bool rgb = f.family == camera::Family::kPackedRgb,
               grey = f.family == camera::Family::kGrey;
    // 16-bit RGB keeps 5 or 6 bits of each channel.
    sources.push_back({camera::FourCcText(f.fourcc),
                       f.fourcc,
                       {},
                       rgb    ? (f.bytesPerPixel == 2 ? 8 : 0)
                       : grey ? 2
                              : 6});
  }
  sources.push_back({"MJPEG 4:2:2", V4L2_PIX_FMT_MJPEG, {TJSAMP_422, true}, 10});
  sources.push_back({"MJPEG 4:2:0", V4L2_PIX_FMT_MJPEG, {TJSAMP_420, true}, 10});
  sources.push_back(
      {"MJPEG 4:2:2 without Huffman tables", V4L2_PIX_FMT_MJPEG, {TJSAMP_422, false}, 10});
  sources.push_back(
      {"MJPEG 4:2:0 without Huffman tables", V4L2_PIX_FMT_MJPEG, {TJSAMP_420, false}, 10});
  return sources;
}

// The worst distance of a DIB from the picture, through `shown` of a w x h frame.
int Worst(const std::vector<BYTE>& dib, int W, int H, int bits, std::uint32_t fourcc, int k, int w,
          int h, camera::Crop shown, int* wx = nullptr, int* wy = nullptr) {
  int worst = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      auto want = camera_frames::AsSeen(
          fourcc, camera_frames::Picture(k, shown.x + int(std::int64_t(x) * shown.width / W),
                                         shown.y + int(std::int64_t(y) * shown.height / H), w, h));
      if (bits == 16) want = {want.r & ~7, want.g & ~7, want.b & ~7};
      int d = camera_frames::Distance(camera_frames::DibPixel(dib, W, H, bits, x, y), want);
      if (d > worst) {
        worst = d;
        if (wx) *wx = x, *wy = y;
      }
    }
  return worst;
}

TEST(FrameConvert, EveryFormatGivesThePictureScaledByTheNearestNeighbourRule) {
  // Above (decoded at 1/2 and 1/4 for JPEG), at, and below the target; odd
  // sizes round chroma up.
  const std::pair<int, int> cameras[] = {{1600, 1200}, {1280, 720}, {400, 300}, {321, 241}};
  for (const Source& source : Sources())
    for (auto [w, h] : cameras)
      for (int bits : {16, 24}) {
        const int W = 400, H = 300, k = 7;
        // Formats of planes apart come in buffers of their own.
        std::vector<std::vector<BYTE>> planes =
            camera_frames::MakePlanes(source.fourcc, k, w, h, source.options);
        std::vector<BYTE> frame = Make(source.fourcc, k, w, h, source.options);
        camera::CameraFrame from{source.fourcc, w, h, 0, frame};
        if (camera::FindPixelFormat(source.fourcc)->separatePlanes) {
          from.bytes = planes[0];
          for (std::size_t p = 1; p < planes.size(); ++p) from.apart[p - 1] = {planes[p], 0};
        }
        std::vector<BYTE> dib(std::size_t(DibRowBytes(W, bits) * H), 0xee);
        camera::FrameConverter converter;
        auto done = converter.Convert(from, {W, H, bits, dib});
        ASSERT_TRUE(done.ok()) << source.name << ": " << done.failure().text;
        EXPECT_EQ(done.value(), dib.size());
        int wx = 0, wy = 0;
        int worst = Worst(dib, W, H, bits, source.fourcc, k, w, h, {0, 0, w, h}, &wx, &wy);
        EXPECT_LE(worst, source.tolerance + (bits == 16 ? 8 : 0))
            << source.name << " " << w << " x " << h << " to " << bits << " bits, worst at " << wx
            << ", " << wy;
      }
}

// The table's byte orders, told by hand: a frame of two pixels, red then
// blue (one row, or a 2 x 2 block for subsampled chroma), in each layout.
TEST(FrameConvert, EachLayoutReadsItsBytesInTheirOrder) {
  // BT.601 studio range: red is Y 81 U 90 V 240, blue's luma 41; a pair's
  // chroma is its first pixel's, so the second is a darker red (208, 0, 0).
  struct Case {
    const char* fourcc;
    int width, height;
    std::vector<BYTE> bytes;
    camera_frames::Rgb left, right;
  } cases[] = {
      {"YUYV", 2, 1, {81, 90, 41, 240}, {255, 0, 0}, {208, 0, 0}},
      {"YVYU", 2, 1, {81, 240, 41, 90}, {255, 0, 0}, {208, 0, 0}},
      {"UYVY", 2, 1, {90, 81, 240, 41}, {255, 0, 0}, {208, 0, 0}},
      {"VYUY", 2, 1, {240, 81, 90, 41}, {255, 0, 0}, {208, 0, 0}},
      {"NV12", 2, 2, {81, 41, 81, 41, 90, 240}, {255, 0, 0}, {208, 0, 0}},
      {"NV21", 2, 2, {81, 41, 81, 41, 240, 90}, {255, 0, 0}, {208, 0, 0}},
      {"NV16", 2, 1, {81, 41, 90, 240}, {255, 0, 0}, {208, 0, 0}},
      {"NV61", 2, 1, {81, 41, 240, 90}, {255, 0, 0}, {208, 0, 0}},
      {"YU12", 2, 2, {81, 41, 81, 41, 90, 240}, {255, 0, 0}, {208, 0, 0}},
      {"YV12", 2, 2, {81, 41, 81, 41, 240, 90}, {255, 0, 0}, {208, 0, 0}},
      {"422P", 2, 1, {81, 41, 90, 240}, {255, 0, 0}, {208, 0, 0}},
      {"GREY", 2, 1, {200, 10}, {200, 200, 200}, {10, 10, 10}},
      {"Y16", 2, 1, {0x00, 0xc8, 0xff, 0x0a}, {200, 200, 200}, {10, 10, 10}},
      {"Y10", 2, 1, {0x20, 0x03, 0x28, 0x00}, {200, 200, 200}, {10, 10, 10}},
      {"RGB3", 2, 1, {255, 0, 0, 0, 0, 255}, {255, 0, 0}, {0, 0, 255}},
      {"BGR3", 2, 1, {0, 0, 255, 255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {"RGBP", 2, 1, {0x00, 0xf8, 0x1f, 0x00}, {255, 0, 0}, {0, 0, 255}},
      {"RGBR", 2, 1, {0xf8, 0x00, 0x00, 0x1f}, {255, 0, 0}, {0, 0, 255}},
      {"RGBO", 2, 1, {0x00, 0x7c, 0xe0, 0x03}, {255, 0, 0}, {0, 255, 0}},
      {"BGR4", 2, 1, {0, 0, 255, 0, 255, 0, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {"RGB4", 2, 1, {0, 255, 0, 0, 0, 0, 0, 255}, {255, 0, 0}, {0, 0, 255}},
      {"XR24", 2, 1, {0, 0, 255, 0, 255, 0, 0, 0}, {255, 0, 0}, {0, 0, 255}},
      {"XB24", 2, 1, {255, 0, 0, 0, 0, 0, 255, 0}, {255, 0, 0}, {0, 0, 255}},
      {"BX24", 2, 1, {0, 255, 0, 0, 0, 0, 0, 255}, {255, 0, 0}, {0, 0, 255}},
      {"RX24", 2, 1, {0, 0, 0, 255, 0, 255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> dib(std::size_t(DibRowBytes(2, 24) * c.height));
    camera::FrameConverter converter;
    auto done = converter.Convert({camera::FourCcOf(c.fourcc), c.width, c.height, 0, c.bytes},
                                  {2, c.height, 24, dib});
    ASSERT_TRUE(done.ok()) << c.fourcc << ": " << done.failure().text;
    EXPECT_LE(camera_frames::Distance(camera_frames::DibPixel(dib, 2, c.height, 24, 0, 0), c.left),
              3)
        << c.fourcc << " left";
    EXPECT_LE(camera_frames::Distance(camera_frames::DibPixel(dib, 2, c.height, 24, 1, 0), c.right),
              3)
        << c.fourcc << " right";
  }
}

// Real cameras' frames: rows longer than their pixels, planes in buffers of
// their own with rows of their own, and the centre of another shape.
TEST(FrameConvert, PaddedRowsPlanesApartAndTheCentreShown) {
  const int w = 640, h = 360, k = 9, W = 400, H = 300;
  const camera::Crop centre{80, 0, 480, 360};
  for (const char* name : {"YUYV", "NV12", "YU12", "NM12", "YM24", "GREY", "BGR3"}) {
    const std::uint32_t fourcc = camera::FourCcOf(name);
    const camera::PixelFormat& f = *camera::FindPixelFormat(fourcc);
    const std::size_t padding = 64;
    std::vector<std::vector<BYTE>> planes = camera_frames::MakePlanes(fourcc, k, w, h, {}, padding);
    std::vector<BYTE> together;
    camera::CameraFrame frame{fourcc, w, h, camera::MinBytesPerLine(f, w) + padding, {}};
    if (f.separatePlanes) {
      frame.bytes = planes[0];
      for (std::size_t p = 1; p < planes.size(); ++p)
        frame.apart[p - 1] = {planes[p], camera::Planes(f, w, h, frame.stride)[p].bytesPerLine};
    } else {
      for (const auto& p : planes) together.insert(together.end(), p.begin(), p.end());
      together.resize(together.size() + 4096, 0x33);  // sizeimage larger than the frame
      frame.bytes = together;
    }
    frame.crop = centre;
    std::vector<BYTE> dib(std::size_t(DibRowBytes(W, 24) * H));
    camera::FrameConverter converter;
    auto done = converter.Convert(frame, {W, H, 24, dib});
    ASSERT_TRUE(done.ok()) << name << ": " << done.failure().text;
    EXPECT_LE(Worst(dib, W, H, 24, fourcc, k, w, h, centre),
              f.family == camera::Family::kPackedRgb ? 0 : 6)
        << name;
  }
  // A JPEG's centre: decoded at a scale, the part shown scales with it.
  std::vector<BYTE> jpeg = Make(V4L2_PIX_FMT_MJPEG, k, 1280, 720);
  std::vector<BYTE> dib(std::size_t(DibRowBytes(W, 24) * H));
  camera::FrameConverter converter;
  camera::CameraFrame frame{V4L2_PIX_FMT_MJPEG, 1280, 720, 0, jpeg};
  frame.crop = {160, 0, 960, 720};
  ASSERT_TRUE(converter.Convert(frame, {W, H, 24, dib}).ok());
  EXPECT_LE(Worst(dib, W, H, 24, V4L2_PIX_FMT_MJPEG, k, 1280, 720, frame.crop), 12);
  // A part of no size, or of a size below zero, is no part: the whole picture.
  std::vector<BYTE> yuyv = Make(V4L2_PIX_FMT_YUYV, k, w, h);
  for (const camera::Crop bad : {camera::Crop{80, 0, 480, -360}, camera::Crop{80, 10, -480, 300},
                                 camera::Crop{0, 0, 0, 0}}) {
    camera::CameraFrame whole{V4L2_PIX_FMT_YUYV, w, h, 0, yuyv};
    whole.crop = bad;
    ASSERT_TRUE(converter.Convert(whole, {W, H, 24, dib}).ok());
    EXPECT_LE(Worst(dib, W, H, 24, V4L2_PIX_FMT_YUYV, k, w, h, {0, 0, w, h}), 6)
        << bad.width << " x " << bad.height;
  }
}

// Every target pixel takes its luma from source column x * w / W of row
// y * h / H, and each target pixel pair the chroma of its first pixel's source
// pair: with noise for bytes, a scaled frame must equal the frame picked by
// that rule at the target's size and converted unscaled, byte for byte.
TEST(FrameConvert, ScaledYuyvTakesExactlyTheNearestSourceBytes) {
  struct Case {
    int w, h, W, H;
    bool cutAfterLastNeededByte;  // the buffer ends where the last row's last needed byte is
  };
  const Case cases[] = {
      {640, 480, 400, 300, false}, {1280, 720, 400, 300, false},  {641, 480, 400, 300, true},
      {640, 480, 397, 301, true},  {320, 240, 400, 300, false},   {800, 600, 640, 480, false},
      {1281, 720, 400, 300, true}, {1920, 1080, 400, 300, false},
  };
  for (const Case& c : cases)
    for (int bits : {16, 24}) {
      const std::size_t stride = std::size_t(c.w + 1) / 2 * 4;
      std::vector<BYTE> frame(stride * std::size_t(c.h));
      std::uint32_t seed = 12345;
      for (BYTE& b : frame) seed = seed * 1664525u + 1013904223u, b = BYTE(seed >> 24);
      auto column = [&](int x) { return int(std::int64_t(x) * c.w / c.W); };
      if (c.cutAfterLastNeededByte)
        frame.resize(stride * std::size_t(c.h - 1) + std::size_t(column(c.W - 1) / 2 * 4 + 4));
      const std::size_t pickedStride = std::size_t(c.W + 1) / 2 * 4;
      std::vector<BYTE> picked(pickedStride * std::size_t(c.H));
      for (int y = 0; y < c.H; ++y) {
        const BYTE* row = frame.data() + std::size_t(std::int64_t(y) * c.h / c.H) * stride;
        BYTE* out = picked.data() + std::size_t(y) * pickedStride;
        for (int x = 0; x < c.W; x += 2) {
          const int pair = column(x) / 2 * 4;
          out[2 * x] = row[2 * column(x)], out[2 * x + 1] = row[pair + 1],
                  out[2 * x + 3] = row[pair + 3];
          out[2 * x + 2] = x + 1 < c.W ? row[2 * column(x + 1)] : 0;
        }
      }
      const std::size_t size = std::size_t(DibRowBytes(c.W, bits) * c.H);
      std::vector<BYTE> scaled(size, 0xee), direct(size, 0xdd);
      camera::FrameConverter converter;
      ASSERT_TRUE(
          converter.Convert({V4L2_PIX_FMT_YUYV, c.w, c.h, 0, frame}, {c.W, c.H, bits, scaled})
              .ok());
      ASSERT_TRUE(
          converter.Convert({V4L2_PIX_FMT_YUYV, c.W, c.H, 0, picked}, {c.W, c.H, bits, direct})
              .ok());
      EXPECT_TRUE(scaled == direct)
          << c.w << " x " << c.h << " to " << c.W << " x " << c.H << " at " << bits << " bits";
    }
}

// 16-bit frames of YUV are converted straight to 5-5-5, 24-bit ones through
// libyuv's 32-bit pixels: the two must be the same pixels, to the 16-bit
// frame's five bits a channel. Frames of noise (a camera's raw bytes; JPEG
// pictures with a sensor's noise), at scales with blocks of one to four
// loads, none, odd widths, rows left over after the blocks, and enlarging.
TEST(FrameConvert, SixteenBitFramesAreTheTwentyFourBitOnesTruncated) {
  struct Case {
    const char* name;
    std::uint32_t fourcc;
    int w, h, W, H;
    int subsamp = TJSAMP_422;  // of a JPEG picture
  };
  const Case cases[] = {
      {"YUYV", V4L2_PIX_FMT_YUYV, 640, 480, 400, 300},
      {"YUYV", V4L2_PIX_FMT_YUYV, 1280, 720, 400, 300},
      {"YUYV", V4L2_PIX_FMT_YUYV, 1920, 1080, 400, 300},
      {"YUYV", V4L2_PIX_FMT_YUYV, 641, 480, 397, 301},
      {"YUYV", V4L2_PIX_FMT_YUYV, 320, 240, 400, 300},
      {"YUYV", V4L2_PIX_FMT_YUYV, 400, 300, 400, 300},
      {"NV12", V4L2_PIX_FMT_NV12, 640, 480, 400, 300},
      {"NV12", V4L2_PIX_FMT_NV12, 641, 481, 397, 301},
      {"YU12", V4L2_PIX_FMT_YUV420, 1280, 720, 400, 300},
      {"YU12", V4L2_PIX_FMT_YUV420, 320, 240, 400, 300},
      {"NV21", V4L2_PIX_FMT_NV21, 1920, 1080, 397, 301},
      {"NV16", V4L2_PIX_FMT_NV16, 640, 480, 400, 300},
      {"422P", V4L2_PIX_FMT_YUV422P, 641, 480, 400, 300},
      {"YV12", V4L2_PIX_FMT_YVU420, 640, 480, 13, 9},
      {"MJPEG 4:2:2", V4L2_PIX_FMT_MJPEG, 1280, 720, 400, 300},
      {"MJPEG 4:2:0", V4L2_PIX_FMT_MJPEG, 640, 480, 397, 301, TJSAMP_420},
      {"MJPEG grey", V4L2_PIX_FMT_MJPEG, 640, 480, 400, 300, TJSAMP_GRAY},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> frame;
    if (c.fourcc == V4L2_PIX_FMT_MJPEG) {
      Options noisy;
      noisy.subsamp = c.subsamp, noisy.noise = 40;
      frame = Make(c.fourcc, 3, c.w, c.h, noisy);
    } else {
      frame.resize(std::size_t(c.w + 1) * std::size_t(c.h) * 2);
      std::uint32_t seed = 4321;
      for (BYTE& b : frame) seed = seed * 1664525u + 1013904223u, b = BYTE(seed >> 24);
    }
    std::vector<BYTE> sixteen(std::size_t(DibRowBytes(c.W, 16) * c.H)),
        twentyFour(std::size_t(DibRowBytes(c.W, 24) * c.H));
    camera::FrameConverter converter;
    ASSERT_TRUE(converter.Convert({c.fourcc, c.w, c.h, 0, frame}, {c.W, c.H, 16, sixteen}).ok())
        << c.name;
    ASSERT_TRUE(converter.Convert({c.fourcc, c.w, c.h, 0, frame}, {c.W, c.H, 24, twentyFour}).ok())
        << c.name;
    int differ = 0, fx = 0, fy = 0;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        const auto a = camera_frames::DibPixel(sixteen, c.W, c.H, 16, x, y);
        const auto b = camera_frames::DibPixel(twentyFour, c.W, c.H, 24, x, y);
        if (a.r != (b.r & ~7) || a.g != (b.g & ~7) || a.b != (b.b & ~7)) {
          if (!differ) fx = x, fy = y;
          ++differ;
        }
      }
    EXPECT_EQ(differ, 0) << c.name << " " << c.w << " x " << c.h << " to " << c.W << " x " << c.H
                         << ": pixels differ, the first at " << fx << ", " << fy;
  }
}

// Picking in blocks gives exactly the bytes picked one by one, for tables of
// luma and chroma columns at every scale a frame can have, and reads nothing
// past the last byte the table needs (the row ends there: the sanitizer
// build sees any step past it).
TEST(BlockGather, PicksExactlyWhatTheTableSays) {
  struct Case {
    int w, W;
    int step;    // bytes per source pixel in the plane: 1 luma, 2 interleaved chroma
    bool pairs;  // one offset per target pixel pair (chroma)
  };
  const Case cases[] = {
      {640, 400, 1, false}, {1280, 400, 1, false}, {1600, 400, 1, false}, {400, 400, 1, false},
      {320, 400, 1, false}, {641, 397, 1, false},  {640, 400, 2, true},   {1280, 400, 2, true},
      {320, 160, 1, true},  {7, 3, 1, false},      {1920, 400, 1, false}, {4096, 16, 1, false},
      {640, 400, 0, false},  // grey: every offset 0
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> offset;
    const int n = c.pairs ? (c.W + 1) / 2 : c.W;
    for (int i = 0; i < n; ++i) {
      const int x = int(std::int64_t(c.pairs ? 2 * i : i) * c.w / c.W);
      offset.push_back(std::uint16_t(c.step == 2 ? x / 2 * 2 : c.pairs ? x / 2 : x * c.step));
    }
    std::vector<BYTE> row(std::size_t(offset.back()) + 1);
    std::uint32_t seed = 99;
    for (BYTE& b : row) seed = seed * 1664525u + 1013904223u, b = BYTE(seed >> 24);
    camera::BlockGather gather;
    gather.Plan(offset);
    std::vector<BYTE> out(std::size_t(n), 0xee), want(out.size());
    for (int i = 0; i < n; ++i) want[std::size_t(i)] = row[offset[std::size_t(i)]];
    gather.Run(row.data(), out.data());
    EXPECT_EQ(out, want) << c.w << " to " << c.W << ", step " << c.step;
  }
}

// Blocks are planned on every machine with a path of picks (SSSE3 on
// x86-64, NEON on arm64), so that the tests above run that path and not only
// the pixels picked one by one; each plan with the fewest loads its blocks
// span, none past four.
TEST(PlanPicks, PlansWhereAPathOfPicksRunsWithTheFewestLoads) {
#if defined(__x86_64__) || defined(__aarch64__)
  ASSERT_NE(camera::Yuv555Best(), camera::Yuv555Path::kPlain)
      << "no path of picks on this processor";
#endif
  const bool picks = camera::Yuv555Best() != camera::Yuv555Path::kPlain;
  constexpr int kCount = 10;
  for (int step = 1; step <= 5;
       ++step) {  // byte i of block b from byte step * (16 b + i): 15 step + 1 bytes
    const camera::PickPlan plan = camera::PlanPicks(
        kCount,
        [step](int b, int* at) {
          for (int i = 0; i < 16; ++i) at[i] = step * (16 * b + i);
        },
        16 * step * kCount);
    const int blocks = picks && step <= 4 ? kCount : 0;
    EXPECT_EQ(int(plan.blocks.size()), blocks) << "step " << step;
    EXPECT_EQ(plan.loads, blocks ? step : 0) << "step " << step;
  }
}

TEST(FrameConvert, EightBitFramesIndexTheThreeThreeTwoTable) {
  std::vector<BYTE> frame = Make(V4L2_PIX_FMT_YUYV, 25, 640, 480);
  std::vector<BYTE> dib(400 * 300);
  camera::FrameConverter converter;
  ASSERT_TRUE(converter.Convert({V4L2_PIX_FMT_YUYV, 640, 480, 0, frame}, {400, 300, 8, dib}).ok());
  // Top right: red 250, green 0, blue 255.
  const RGBQUAD& c = camera::kColours332[dib[std::size_t(299) * 400 + 399]];
  EXPECT_GE(c.rgbRed, 200);
  EXPECT_LE(c.rgbGreen, 40);
  EXPECT_GE(c.rgbBlue, 170);
}

TEST(FrameConvert, RowsTheCameraDidNotDeliverAreBlack) {
  std::vector<BYTE> frame = Make(V4L2_PIX_FMT_YUYV, 20, 640, 480);
  frame.resize(frame.size() / 2);  // the bottom half never came
  std::vector<BYTE> dib(400 * 300 * 3, 0xee);
  camera::FrameConverter converter;
  ASSERT_TRUE(converter.Convert({V4L2_PIX_FMT_YUYV, 640, 480, 0, frame}, {400, 300, 24, dib}).ok());
  EXPECT_EQ(camera_frames::DibPixel(dib, 400, 300, 24, 10, 299).r, 0) << "bottom row black";
  EXPECT_NEAR(camera_frames::DibPixel(dib, 400, 300, 24, 10, 0).r, 200, 4) << "top row came";
}

// Each way a JPEG frame can come damaged: refused, with the target untouched.
TEST(FrameConvert, DamagedJpegFramesAreRefusedAndLeaveTheTargetAlone) {
  const std::vector<BYTE> good = Make(V4L2_PIX_FMT_MJPEG, 3, 640, 480);
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  std::vector<BYTE> corrupt = good;
  for (std::size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; ++i)
    corrupt[i] = BYTE(i * 37);
  std::vector<BYTE> badFrame = good;
  badFrame[2] = 0x12;  // the first segment's marker is gone
  camera_frames::Options progressive;
  progressive.progressive = true;
  // The same picture with its frame header saying arithmetic coding.
  std::vector<BYTE> arithmetic = good;
  for (std::size_t i = 2; i + 1 < arithmetic.size(); ++i)
    if (arithmetic[i] == 0xFF && arithmetic[i + 1] == 0xC0) {
      arithmetic[i + 1] = 0xC9;
      break;
    }
  std::vector<BYTE> noise(20000);
  std::uint32_t seed = 12345;
  for (BYTE& b : noise) b = BYTE((seed = seed * 1103515245u + 12345u) >> 16);
  noise[0] = 0xFF, noise[1] = 0xD8;
  const Case cases[] = {
      {"cut in half", {good.begin(), good.begin() + long(good.size() / 2)}},
      {"cut after its headers", {good.begin(), good.begin() + 700}},
      {"scan data overwritten", corrupt},
      {"broken header", badFrame},
      {"no JPEG at all", std::vector<BYTE>(5000, 0x55)},
      {"empty", {}},
      {"progressive", Make(V4L2_PIX_FMT_MJPEG, 3, 640, 480, progressive)},
      {"arithmetic-coded", arithmetic},
      {"larger than the camera's frames", Make(V4L2_PIX_FMT_MJPEG, 3, 640, 481)},
      // A camera's first frames after it starts: noise behind the start
      // marker, which leaves TurboJPEG's handle failing every later header.
      {"noise behind the start marker", noise},
  };
  camera::FrameConverter converter;
  std::vector<std::string> failures;
  for (const Case& c : cases) {
    std::vector<BYTE> dib(400 * 300 * 2, 0xee);
    auto done = converter.Convert({V4L2_PIX_FMT_MJPEG, 640, 480, 0, c.bytes}, {400, 300, 16, dib});
    EXPECT_FALSE(done.ok()) << c.name;
    if (!done.ok()) failures.push_back(done.failure().text);
    EXPECT_EQ(std::count(dib.begin(), dib.end(), 0xee), long(dib.size())) << c.name;
  }
  // Refused by their headers, in words of ours, not the decoder's.
  ASSERT_EQ(failures.size(), std::size(cases));
  EXPECT_EQ(failures[6], "a progressive JPEG picture");
  EXPECT_EQ(failures[7], "an arithmetic-coded JPEG picture");
  EXPECT_EQ(failures[8], "a JPEG picture of 640 x 481, larger than the camera's 640 x 480");
  // The next good frame converts as before.
  std::vector<BYTE> dib(400 * 300 * 2);
  EXPECT_TRUE(converter.Convert({V4L2_PIX_FMT_MJPEG, 640, 480, 0, good}, {400, 300, 16, dib}).ok());
}

}  // namespace
