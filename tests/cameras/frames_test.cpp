// The stand-in's frames, laid out from the format table: the same bytes as
// the driver tests' own frames where those exist, and where they do not,
// the picture that libyuv reads back from them, or the layout the format's
// definition gives in terms of another.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <tuple>

#include "camera_frames.h"
#include "frames.h"

namespace {

using camera_replay::MakeFrame;
using Planes = std::vector<std::vector<std::uint8_t>>;

// The code must be one the format table holds, since the result is dereferenced unchecked. It has
// four characters, so shorter names are padded with a space, as in "Y16 ".
const camera::PixelFormat& Format(const char* fourcc) {
  return *camera::FindPixelFormat(camera::FourCcOf(fourcc));
}

// Puts the planes end to end in their order, so that a frame can be compared with one contiguous
// buffer however it is divided.
std::vector<std::uint8_t> Joined(const Planes& planes) {
  std::vector<std::uint8_t> all;
  for (const auto& p : planes) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Both sizes are even, so halved chroma planes come out whole, and they differ, so swapping width
// and height cannot go unnoticed.
constexpr int kW = 64, kH = 48, kFrame = 7;

TEST(ReplayFrames, AreTheDriverTestsFramesWhereTheyHaveThem) {
  for (const char* fourcc : {"YUYV", "NV12", "YU12", "RGB3", "BGR3"}) {
    SCOPED_TRACE(fourcc);
    auto frame = MakeFrame(Format(fourcc), kFrame, kW, kH);
    // ASSERT leaves the whole test when there is no frame, because the next line reads through it;
    // the remaining formats are then not tried.
    ASSERT_TRUE(frame);
    EXPECT_EQ(Joined(*frame), camera_frames::Make(camera::FourCcOf(fourcc), kFrame, kW, kH));
  }
}

// Frame 7's pixels, from the ARGB libyuv made of a frame.
void ExpectPicture(const std::vector<std::uint8_t>& argb, int tolerance) {
  // Keeps only the largest distance over all 3072 pixels, so a wrong layout is reported as one
  // number instead of a failure for each pixel.
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // libyuv's ARGB lies in memory as B, G, R, A, hence the reversed indices below; alpha is not
      // compared. Pixel (2, 1) starts at (1 * 64 + 2) * 4 = 264.
      const std::uint8_t* p = &argb[std::size_t(y * kW + x) * 4];
      camera_frames::Rgb want = camera_frames::Picture(kFrame, x, y, kW, kH);
      worst = std::max(worst, camera_frames::Distance({p[2], p[1], p[0]}, want));
    }
  EXPECT_LE(worst, tolerance);
}

TEST(ReplayFrames, ShowThePictureInEveryLayoutLibyuvReads) {
  struct Case {
    const char* fourcc;
    int tolerance;  // chroma sampled once a block, and libyuv's rounding
    // Converts the planes to ARGB rows of kW * 4 bytes and passes on libyuv's result, which is 0
    // on success.
    std::function<int(const Planes&, std::uint8_t* argb)> read;
  };
  const Case cases[] = {
      {"UYVY", 8,
       [](const Planes& p, std::uint8_t* o) {
         return libyuv::UYVYToARGB(p[0].data(), kW * 2, o, kW * 4, kW, kH);
       }},
      {"NV21", 12,
       [](const Planes& p, std::uint8_t* o) {
         // The chroma row is kW bytes as well: kW / 2 pairs of two bytes each.
         return libyuv::NV21ToARGB(p[0].data(), kW, p[1].data(), kW, o, kW * 4, kW, kH);
       }},
      {"YV12", 12,
       [](const Planes& p, std::uint8_t* o) {
         // V's plane first: libyuv takes the planes by name.
         return libyuv::I420ToARGB(p[0].data(), kW, p[2].data(), kW / 2, p[1].data(), kW / 2, o,
                                   kW * 4, kW, kH);
       }},
      {"422P", 8,
       [](const Planes& p, std::uint8_t* o) {
         // The strides are those of 4:2:0, but these chroma planes have a row for every picture
         // row; I422ToARGB reads them so.
         return libyuv::I422ToARGB(p[0].data(), kW, p[1].data(), kW / 2, p[2].data(), kW / 2, o,
                                   kW * 4, kW, kH);
       }},
      {"YM24", 3,
       [](const Planes& p, std::uint8_t* o) {
         // Every pixel has its own chroma here, so the tolerance has only conversion and rounding
         // to cover.
         return libyuv::I444ToARGB(p[0].data(), kW, p[1].data(), kW, p[2].data(), kW, o, kW * 4, kW,
                                   kH);
       }},
      {"RGBP", 8,
       [](const Planes& p, std::uint8_t* o) {
         // Five bits give 32 levels over 0 to 255, about 8 apart, so the picture cannot come back
         // exactly.
         return libyuv::RGB565ToARGB(p[0].data(), kW * 2, o, kW * 4, kW, kH);
       }},
      {"RGBO", 8,
       [](const Planes& p, std::uint8_t* o) {
         return libyuv::ARGB1555ToARGB(p[0].data(), kW * 2, o, kW * 4, kW, kH);
       }},
      // V4L2's BGR4 lies as libyuv's ARGB, and RGB4 (alpha first) as its BGRA.
      {"BGR4", 0,
       [](const Planes& p, std::uint8_t* o) {
         // Bytes are only moved, never computed, so with a tolerance of 0 any misplaced colour
         // channel fails.
         return libyuv::ARGBCopy(p[0].data(), kW * 4, o, kW * 4, kW, kH);
       }},
      {"RGB4", 0,
       [](const Planes& p, std::uint8_t* o) {
         return libyuv::BGRAToARGB(p[0].data(), kW * 4, o, kW * 4, kW, kH);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    auto frame = MakeFrame(Format(c.fourcc), kFrame, kW, kH);
    ASSERT_TRUE(frame);
    std::vector<std::uint8_t> argb(std::size_t(kW * kH * 4));
    // Checked before the picture is compared: after a refused conversion argb would hold no
    // picture to judge.
    ASSERT_EQ(c.read(*frame, argb.data()), 0);
    ExpectPicture(argb, c.tolerance);
  }
}

TEST(ReplayFrames, OtherOrdersHoldTheSameSamples) {
  const std::vector<std::uint8_t> yuyv = Joined(*MakeFrame(Format("YUYV"), kFrame, kW, kH));
  // Each 4:2:2 order's bytes, as YUYV's Y0 U Y1 V.
  const std::pair<const char*, std::array<int, 4>> orders[] = {
      {"YVYU", {0, 3, 2, 1}}, {"UYVY", {1, 0, 3, 2}}, {"VYUY", {3, 0, 1, 2}}};
  for (const auto& [fourcc, from] : orders) {
    SCOPED_TRACE(fourcc);
    std::vector<std::uint8_t> frame = Joined(*MakeFrame(Format(fourcc), kFrame, kW, kH));
    // Equal sizes make the indexing of both buffers below valid.
    ASSERT_EQ(frame.size(), yuyv.size());
    // Each step covers four bytes, which are two pixels. from[b] is where YUYV keeps the sample
    // found at byte b: VYUY starts with V, which is YUYV's byte 3.
    for (std::size_t i = 0; i < frame.size(); i += 4)
      for (int b = 0; b < 4; ++b) ASSERT_EQ(frame[i + b], yuyv[i + from[b]]) << "byte " << i + b;
  }
  // Planes apart are the planes one after another, apart; grey is the luma.
  EXPECT_EQ(*MakeFrame(Format("NM12"), kFrame, kW, kH), *MakeFrame(Format("NV12"), kFrame, kW, kH));
  // The comparison above is of divided planes, not joined bytes, so this count holds for NV12 too.
  EXPECT_EQ(MakeFrame(Format("NM12"), kFrame, kW, kH)->size(), 2u);
  const std::vector<std::uint8_t> nv12 = Joined(*MakeFrame(Format("NV12"), kFrame, kW, kH));
  // The first 64 * 48 = 3072 bytes of NV12 are its luma. Comparing whole vectors also proves that
  // GREY carries nothing after it.
  EXPECT_EQ(Joined(*MakeFrame(Format("GREY"), kFrame, kW, kH)),
            std::vector<std::uint8_t>(nv12.begin(), nv12.begin() + kW * kH));
  // Y16: the same luma in the top byte of two, little-endian.
  std::vector<std::uint8_t> y16 = Joined(*MakeFrame(Format("Y16 "), kFrame, kW, kH));
  // Only the high byte, at 2 * i + 1, is compared; the low byte may hold anything.
  for (int i = 0; i < kW * kH; ++i)
    ASSERT_EQ(y16[std::size_t(2 * i + 1)], nv12[std::size_t(i)]) << i;
}

TEST(ReplayFrames, PaddedRowsKeepThePixelsAtTheirRowsStart) {
  const std::vector<std::uint8_t> packed = Joined(*MakeFrame(Format("NV12"), kFrame, kW, kH));
  const std::vector<std::uint8_t> padded =
      Joined(*MakeFrame(Format("NV12"), kFrame, kW, kH, kW + 16));
  // Rows are 80 bytes apart, so 80 * 72 = 5760 bytes are expected: the last row is padded like the
  // others.
  ASSERT_EQ(padded.size(), std::size_t((kW + 16) * kH * 3 / 2));
  // The 72 rows are 48 of luma and 24 of interleaved chroma. Both kinds have kW bytes of samples,
  // so one rule serves them, and 0x55 must fill the rest.
  for (int y = 0; y < kH * 3 / 2; ++y)
    for (int x = 0; x < kW + 16; ++x)
      ASSERT_EQ(padded[std::size_t(y * (kW + 16) + x)],
                x < kW ? packed[std::size_t(y * kW + x)] : 0x55)
          << x << ", " << y;
}

TEST(ReplayFrames, JpegIsAPictureOfTheFrameSize) {
  auto jpeg = MakeFrame(Format("MJPG"), kFrame, kW, kH);
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->size(), 1u);
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  // EXPECT, not ASSERT, because leaving the test here would skip tjDestroy. Only the header is
  // read, so the pixels are not checked.
  EXPECT_EQ(tjDecompressHeader3(d, jpeg->front().data(), jpeg->front().size(), &w, &h, &subsamp,
                                &colourspace),
            0);
  tjDestroy(d);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
}

TEST(ReplayFrames, NoneOfFormatsWithoutALayout) {
  // The table knows these formats, as Format() needs, yet MakeFrame gives no frame for them.
  for (const char* fourcc : {"BA81", "H264", "Z16 "})
    EXPECT_FALSE(MakeFrame(Format(fourcc), 0, kW, kH)) << fourcc;
}

TEST(ReplayQuirks, ReadsTheWordsAndRefusesWhatItCannotRead) {
  std::string why;
  // Mixes spaces and commas, doubled, leading and trailing, to show that separators of either kind
  // may repeat and empty words are skipped.
  auto q = camera_replay::ReadQuirks(
      " padding=64,sizeimage=4096  no-huffman,trailing=3 short=5,garbage=2,", why);
  ASSERT_TRUE(q) << why;
  EXPECT_EQ(
      std::tie(q->padding, q->sizeimage, q->noHuffman, q->trailing, q->shortEvery, q->garbage),
      std::make_tuple(64u, 4096u, true, 3u, 5u, 2u));
  // The text is rebuilt with single spaces, whatever separated the words.
  EXPECT_EQ(q->text, "padding=64 sizeimage=4096 no-huffman trailing=3 short=5 garbage=2");
  // No quirks at all is a valid reading with empty text, distinct from a refusal.
  ASSERT_TRUE(camera_replay::ReadQuirks("", why));
  EXPECT_EQ(camera_replay::ReadQuirks("", why)->text, "");
  // Covers a missing, zero, negative, malformed or too large number, a value given to a word that
  // takes none, and unknown words; in the last case a good word before the bad one does not save
  // the list.
  for (const char* bad : {"padding", "padding=", "padding=0", "padding=-1", "padding=8x",
                          "short=1048577", "no-huffman=1", "huffman", "garbage=3,sideways"}) {
    SCOPED_TRACE(bad);
    // Cleared so that a message left from the previous round cannot pass for this one's.
    why.clear();
    EXPECT_FALSE(camera_replay::ReadQuirks(bad, why));
    // rfind with position 0 can match only at the start, so this tests the message's prefix.
    EXPECT_EQ(why.rfind("cannot read '", 0), 0u) << why;
  }
}

}  // namespace
