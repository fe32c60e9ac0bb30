// The choice on the offers of real cameras, as their listings give them,
// and on the edges of the rule.
#include "camera/negotiation.h"

#include <gtest/gtest.h>

#include <sstream>

namespace camera {
namespace {

// One format's sizes as "640x480@30,15 352x288@30" (discrete, each with its
// frame rates) or "32x32-2592x1944/2x2" (stepwise); "" lists none.
FormatOffer Offer(const char* fourcc, const std::string& sizes, bool emulated = false) {
  FormatOffer offer{FourCcOf(fourcc), emulated, {}};
  std::istringstream in(sizes);
  // Words are split at white space, so "" runs the loop no times and leaves the offer without
  // sizes.
  for (std::string word; in >> word;) {
    SizeOffer s;
    // Without an '@', find gives npos and substr keeps the whole word, so a size without rates
    // parses the same way.
    std::string dims = word.substr(0, word.find('@'));
    // Only a range has a dash. Its word fills the smallest size, the largest and the step:
    // "32x32-2592x1944/2x2" runs from 32 x 32 to 2592 x 1944 in steps of 2.
    if (auto dash = dims.find('-'); dash != std::string::npos) {
      std::sscanf(dims.c_str(), "%dx%d-%dx%d/%dx%d", &s.min.width, &s.min.height, &s.max.width,
                  &s.max.height, &s.step.width, &s.step.height);
    } else {
      std::sscanf(dims.c_str(), "%dx%d", &s.min.width, &s.min.height);
      // A discrete size is a range whose two ends are equal; its step keeps the default of
      // SizeOffer.
      s.max = s.min;
    }
    if (auto at = word.find('@'); at != std::string::npos) {
      std::istringstream rates(word.substr(at + 1));
      // Each rate becomes a frame interval, a fraction of a second. The numerator of 1000 keeps
      // rates such as 7.5 in whole numbers: 1000/7500. A word without rates leaves the intervals
      // empty, and a choice made from it is expected to have no interval.
      for (std::string fps; std::getline(rates, fps, ',');)
        s.intervals.push_back({1000, std::uint32_t(std::stod(fps) * 1000)});
    }
    offer.sizes.push_back(s);
  }
  return offer;
}

// The target is 4:3, and the crops expected below follow from that shape: a picture of another
// shape loses its sides, or its top and bottom.
constexpr FrameSize kWant{400, 300};

// The crop is x, y, width and height in pixels of the chosen size, not of the 400 x 300 target.
struct Expect {
  const char* fourcc;
  FrameSize size;
  Crop crop;
  double fps;  // 0: no interval set
};

// A refusal ends only this helper, because ASSERT_TRUE returns from the function it stands in; the
// calling loop still goes on to its next case. The name passed as camera is what tells the cases
// apart in a failure.
void ExpectChoice(const std::vector<FormatOffer>& offers, const Expect& e, const char* camera) {
  auto chosen = Negotiate(offers, kWant);
  ASSERT_TRUE(chosen.ok()) << camera << ": " << chosen.failure().text;
  const Choice& c = chosen.value();
  EXPECT_EQ(FourCcText(c.fourcc), e.fourcc) << camera << ": " << DescribeChoice(c, kWant);
  EXPECT_EQ(c.size, e.size) << camera << ": " << DescribeChoice(c, kWant);
  EXPECT_EQ(c.crop, e.crop) << camera << ": " << DescribeChoice(c, kWant);
  // An unset interval counts as 0 fps, so a case expecting 0 fails if a rate was chosen.
  EXPECT_NEAR(c.interval ? c.interval->fps() : 0, e.fps, 0.01) << camera;
}

TEST(Negotiation, RealCamerasGetTheSharpestPictureAtTheirPace) {
  // The sizes that both formats of this camera share. The space at the end must stay: more sizes
  // are appended to it, and without it "800x448@30" and "864x480@24,20" would run together into
  // one word.
  const std::string c525 =
      "640x480@30,24,20,15,10,7.5,5 160x120@30 176x144@30 320x176@30 320x240@30 432x240@30 "
      "352x288@30 "
      "544x288@30 640x360@30 752x416@30 800x448@30 ";
  // Several cases set one rule against another. The C525 also offers 640 x 360, which covers 400 x
  // 300 with fewer pixels, but 640 x 480 has the right shape. The EasyCAP's YUYV 480 x 320 covers
  // it too, yet is 3:2, so MJPEG at 640 x 480 wins. For a 16:9 picture the crop keeps the full
  // height: 1080 rows need 1080 * 4 / 3 = 1440 columns, which leaves (1920 - 1440) / 2 = 240 on
  // each side.
  struct Case {
    const char* camera;
    std::vector<FormatOffer> offers;
    Expect expect;
  } cases[] = {
      {"01 no-name webcam, YUYV only",
       {Offer("YUYV", "640x480@30 352x288@30 320x240@30 176x144@30 160x120@30")},
       {"YUYV", {640, 480}, {0, 0, 640, 480}, 30}},
      {"04 Logitech C525: uncompressed at the same size as MJPEG",
       {Offer("YUYV", c525 + "864x480@24,20 960x544@20 1024x576@15 800x600@24 1184x656@15 "
                             "960x720@15 1280x720@10 "
                             "1392x768@10 1504x832@7.5 1600x896@7.5 1280x960@7.5 1712x960@5 "
                             "1792x1008@5 1920x1080@5"),
        Offer("MJPG",
              c525 +
                  "864x480@30 960x544@30 1024x576@30 800x600@30 1184x656@30 960x720@30 1280x720@30 "
                  "1392x768@30 1504x832@30 1600x896@30 1280x960@30 1712x960@30 1792x1008@30 "
                  "1920x1080@30")},
       {"YUYV", {640, 480}, {0, 0, 640, 480}, 30}},
      {"07 Pi camera, bcm2835: stepwise sizes allow 400 x 300 itself",
       {Offer("YU12", "32x32-2592x1944/2x2"), Offer("YUYV", "32x32-2592x1944/2x2"),
        Offer("RGB3", "32x32-2592x1944/2x2"), Offer("JPEG", "32x32-2592x1944/2x2"),
        Offer("H264", "32x32-2592x1944/2x2"), Offer("MJPG", "32x32-2592x1944/2x2"),
        Offer("YVYU", "32x32-2592x1944/2x2"), Offer("VYUY", "32x32-2592x1944/2x2"),
        Offer("UYVY", "32x32-2592x1944/2x2"), Offer("NV12", "32x32-2592x1944/2x2"),
        Offer("BGR3", "32x32-2592x1944/2x2"), Offer("YV12", "32x32-2592x1944/2x2"),
        Offer("NV21", "32x32-2592x1944/2x2"), Offer("BGR4", "32x32-2592x1944/2x2")},
       {"YUYV", {400, 300}, {0, 0, 400, 300}, 0}},
      {"09 Cam Link 4K: 16:9 only, its centre at 4:3",
       {Offer("YUYV", "1920x1080@25"), Offer("NV12", "1920x1080@25"),
        Offer("YU12", "1920x1080@25")},
       {"YUYV", {1920, 1080}, {240, 0, 1440, 1080}, 25}},
      {"11 IR camera: grey, 16:9",
       {Offer("GREY", "640x360@15,30")},
       {"GREY", {640, 360}, {80, 0, 480, 360}, 30}},
      {"12 gspca JPEG camera: sizes without intervals",
       {Offer("JPEG", "160x120 320x240 640x480")},
       {"JPEG", {640, 480}, {0, 0, 640, 480}, 0}},
      {"16 Pi camera 3 on unicam: colour before grey, vidwin's formats before Bayer",
       {Offer("YUYV", "16x16-16376x16376/1x1"), Offer("RGBP", "16x16-16376x16376/1x1"),
        Offer("BA81", "16x16-16376x16376/1x1"), Offer("pBAA", "16x16-16376x16376/1x1"),
        Offer("GREY", "16x16-16376x16376/1x1"), Offer("Y16", "16x16-16376x16376/1x1")},
       {"YUYV", {400, 300}, {0, 0, 400, 300}, 0}},
      {"23 EasyCAP: the picture's shape before a cheaper format",
       {Offer("MJPG", "480x320@25 640x480@25,20,15,10 720x480@25,20,15,10"),
        Offer("YUYV", "480x320@25")},
       {"MJPG", {640, 480}, {0, 0, 640, 480}, 25}},
  };
  for (const Case& c : cases) ExpectChoice(c.offers, c.expect, c.camera);
}

TEST(Negotiation, EdgesOfTheRule) {
  // Worked numbers for the less obvious cases. Steps of 64 first cover 400 x 300 at 448 x 320; 320
  // rows need 426 columns, and the offset (448 - 426) / 2 = 11 goes down to the even 10. Likewise
  // 854 x 480 gives 107, taken as 106. In steps of 3 from 32, the last width within 333 is 32 + 3
  // * 100 = 332; that picture is a row off exact 4:3 and is still expected whole. Of 60, 25 and 15
  // fps, 25 is nearest to 30.
  struct Case {
    const char* what;
    std::vector<FormatOffer> offers;
    Expect expect;
  } cases[] = {
      {"no covering size: the largest",
       {Offer("YUYV", "320x240@30 352x288@30 176x144@30")},
       {"YUYV", {352, 288}, {0, 12, 352, 264}, 30}},
      {"a covering size below 15 fps gives way to one that keeps the pace",
       {Offer("YUYV", "1280x960@7.5 640x480@5 320x240@30"), Offer("MJPG", "1280x960@30")},
       {"MJPG", {1280, 960}, {0, 0, 1280, 960}, 30}},
      {"uncompressed before MJPEG only where it reaches 15 fps",
       {Offer("YUYV", "640x480@10"), Offer("MJPG", "640x480@30")},
       {"MJPG", {640, 480}, {0, 0, 640, 480}, 30}},
      {"nothing reaches 15 fps: the smallest covering size all the same",
       {Offer("YUYV", "320x240@10 1280x960@5 640x480@10")},
       {"YUYV", {640, 480}, {0, 0, 640, 480}, 10}},
      {"the interval nearest 30 fps",
       {Offer("NV12", "640x480@60,25,15")},
       {"NV12", {640, 480}, {0, 0, 640, 480}, 25}},
      {"steps that miss 400 x 300: the nearest step that covers it",
       {Offer("NV12", "64x64-1920x1080/64x64")},
       {"NV12", {448, 320}, {10, 0, 426, 320}, 0}},
      {"a range whose largest size is below it: the largest step",
       {Offer("YUYV", "32x32-333x250/3x2")},
       {"YUYV", {332, 250}, {0, 0, 332, 250}, 0}},
      {"a format without sizes is asked for the size wanted",
       {Offer("UYVY", "")},
       {"UYVY", {400, 300}, {0, 0, 400, 300}, 0}},
      {"libv4l2's emulated formats are not the camera's own",
       {Offer("BGR3", "640x480@30", true), Offer("YU12", "640x480@30", true),
        Offer("YUYV", "320x240@30")},
       {"YUYV", {320, 240}, {0, 0, 320, 240}, 30}},
      {"a 16:9 picture is cropped on even pixels",
       {Offer("YUYV", "854x480@30")},
       {"YUYV", {854, 480}, {106, 0, 640, 480}, 30}},
      {"a tall picture is cropped top and bottom",
       {Offer("YUYV", "480x640@30")},
       {"YUYV", {480, 640}, {0, 140, 480, 360}, 30}},
  };
  for (const Case& c : cases) ExpectChoice(c.offers, c.expect, c.what);
}

TEST(Negotiation, FormatsVidwinDoesNotConvertGoThroughLibv4l2OrAreRefused) {
  // Bayer: the camera's own format, asked of libv4l2 as BGR3.
  auto bayer =
      Negotiate(std::vector{Offer("BA81", "640x480@30"), Offer("BGR3", "640x480@30", true)}, kWant);
  // The choice holds two codes: fourcc is the format the camera itself delivers, request the one
  // asked of libv4l2. They differ here because the conversion is left to the library, and the
  // reason must say so.
  ASSERT_TRUE(bayer.ok());
  EXPECT_EQ(FourCcText(bayer.value().fourcc), "BA81");
  EXPECT_EQ(FourCcText(bayer.value().request), "BGR3");
  EXPECT_NE(bayer.value().why.find("libv4l2 converts BA81 to BGR3"), std::string::npos)
      << bayer.value().why;

  // A format the table does not know, that libv4l2 lists conversions of.
  auto vendor =
      Negotiate(std::vector{Offer("XXXX", "640x480@30"), Offer("BGR3", "640x480@30", true)}, kWant);
  // With no table entry for XXXX, the emulated BGR3 offer is the only sign that the camera can be
  // used. Emulated offers are therefore passed over as formats of the camera but still needed as
  // targets of a conversion.
  ASSERT_TRUE(vendor.ok());
  EXPECT_EQ(FourCcText(vendor.value().request), "BGR3");

  // Nothing anyone converts: the reason names what it offers and what would do.
  for (auto offers : {std::vector{Offer("H264", "1920x1080@30"), Offer("Z16", "640x480@30")},
                      std::vector<FormatOffer>{}}) {
    // Both ways to fail are run: formats that nothing listed converts, and a camera with no
    // formats at all. Each must give a failure with a reason, not an empty choice.
    auto refused = Negotiate(offers, kWant);
    ASSERT_FALSE(refused.ok());
    const std::string& why = refused.failure().text;
    EXPECT_NE(why.find(offers.empty() ? "it offers no formats"
                                      : "it offers H264 (H.264), Z16 (16-bit Depth)"),
              std::string::npos)
        << why;
    // Only the start of each list is compared, so formats added further on do not break the test,
    // while a change in the order of the first ones does.
    EXPECT_NE(why.find("; vidwin converts YUV (YUYV, YVYU, UYVY and "), std::string::npos) << why;
    EXPECT_NE(why.find(", grey (GREY, "), std::string::npos) << why;
    EXPECT_NE(why.find("and JPEG (MJPG, JPEG), libv4l2 BA81, GBRG, GRBG and "), std::string::npos)
        << why;
  }
}

TEST(Negotiation, TheChoiceIsDescribedWithItsRate) {
  auto c = Negotiate(
      std::vector{Offer("YUYV", "640x480@30 352x288@30"), Offer("MJPG", "640x480@30")}, kWant);
  ASSERT_TRUE(c.ok());
  // The whole sentence is compared, so any change of wording shows here. 352 x 288 is too small to
  // cover the target, which leaves 640 x 480 in both formats; that tie is why the text ends with
  // the cost of converting.
  EXPECT_EQ(DescribeChoice(c.value(), kWant),
            "takes YUYV 640 x 480 at 30 fps for frames of 400 x 300: the smallest size of the "
            "picture's shape that "
            "covers 400 x 300 at 15 fps or more; of the formats there the cheapest to convert");
}

}  // namespace
}  // namespace camera
