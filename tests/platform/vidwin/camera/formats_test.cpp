/*
 * Checks the table of pixel formats against the kernel's V4L2 codes, and the plane sizes computed
 * from it against byte counts worked out by hand. Table entries go through FourCcText, FourCcOf
 * and FindPixelFormat and must come back as they went in. The same lookup then feeds Planes and
 * FrameBytes, whose totals must agree.
 */
#include "camera/formats.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <set>

namespace camera {
namespace {

TEST(PixelFormats, EachFourccOnceAndAsTheKernelNamesIt) {
  std::set<std::uint32_t> seen;
  for (const PixelFormat& f : PixelFormats()) {
    EXPECT_TRUE(seen.insert(f.fourcc).second) << FourCcText(f.fourcc);
    // Compares addresses, not contents: the lookup must return the table's own entry.
    EXPECT_EQ(FindPixelFormat(f.fourcc), &f);
    EXPECT_EQ(FourCcOf(FourCcText(f.fourcc)), f.fourcc);
    EXPECT_FALSE(f.name.empty());
  }
  for (std::uint32_t kernel :
       {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_NV21, V4L2_PIX_FMT_YVU420,
        V4L2_PIX_FMT_YUV422P, V4L2_PIX_FMT_Y16, V4L2_PIX_FMT_RGB565, V4L2_PIX_FMT_XBGR32,
        V4L2_PIX_FMT_NV12M, V4L2_PIX_FMT_YUV444M, V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_H264})
    EXPECT_NE(FindPixelFormat(kernel), nullptr) << FourCcText(kernel);
  EXPECT_EQ(FindPixelFormat(V4L2_PIX_FMT_SBGGR10), nullptr);  // neither here nor in libv4l2
  // The kernel's code ends in a space, which the text drops and FourCcOf must put back.
  EXPECT_EQ(FourCcText(V4L2_PIX_FMT_Y16), "Y16");
  EXPECT_EQ(FourCcOf("Y16"), V4L2_PIX_FMT_Y16);
}

TEST(PixelFormats, PlanesOfAFrameFollowItsRows) {
  struct Case {
    const char* fourcc;
    int width, height;
    std::size_t bytesPerLine;
    std::vector<std::size_t> bytes;  // of each plane
  };
  // A bytesPerLine of 0 means rows without padding: YUYV 5 wide takes 3 pairs of 4 bytes, 12 a
  // row. A given stride is the first plane's, and 422P halves it for chroma, 768 to 384. MJPG and
  // BA81 expect no planes, so their total is 0.
  const Case cases[] = {
      {"YUYV", 5, 2, 0, {12 * 2}},             // pairs round up
      {"YUYV", 640, 480, 1536, {1536 * 480}},  // padded rows
      {"NV12", 6, 5, 0, {30, 6 * 3}},          // odd height rounds the chroma up
      {"NV21", 640, 480, 704, {704 * 480, 704 * 240}},
      {"NV16", 4, 4, 0, {16, 16}},
      {"YU12", 7, 3, 0, {21, 4 * 2, 4 * 2}},
      {"422P", 640, 480, 768, {768 * 480, 384 * 480, 384 * 480}},
      {"YM24", 4, 2, 0, {8, 8, 8}},
      {"GREY", 640, 360, 0, {640 * 360}},
      {"Y16 ", 3, 2, 8, {16}},
      {"RGBP", 3, 2, 0, {12}},
      {"XR24", 3, 2, 0, {24}},
      {"MJPG", 640, 480, 0, {}},
      {"BA81", 640, 480, 640, {}},
  };
  for (const Case& c : cases) {
    const PixelFormat* f = FindPixelFormat(FourCcOf(c.fourcc));
    ASSERT_NE(f, nullptr) << c.fourcc;
    std::vector<std::size_t> bytes;
    std::size_t total = 0;
    for (const PlaneSize& p : Planes(*f, c.width, c.height, c.bytesPerLine))
      bytes.push_back(p.bytes()), total += p.bytes();
    EXPECT_EQ(bytes, c.bytes) << c.fourcc << " " << c.width << " x " << c.height;
    EXPECT_EQ(FrameBytes(*f, c.width, c.height, c.bytesPerLine), total) << c.fourcc;
  }
}

}  // namespace
}  // namespace camera
