// The listings of tests/cameras read as v4l2-ctl printed them: each node
// with its card, bus and capabilities, formats, sizes and intervals, facts
// checked by hand against the files; and every node written back in
// v4l2-ctl's layout reads as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "listing.h"

namespace {

using namespace camera_replay;

std::string Read(const std::string& file) {
  std::ifstream in(std::string(CAMERAS_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Node> Listing(const std::string& file) {
  return ReadListing(Read(file), file);
}

std::string Fourccs(const Node& n) {
  std::string s;
  for (const Format& f : n.formats)
    for (int i = 0; i < 4; ++i) s += char(f.fourcc >> (8 * i) & 0xff);
  return s;
}

struct NodeCase {
  std::string path, card, bus;
  bool captures, multiplanar;
  std::size_t formats;
  std::string first;  // the first four formats' fourccs, one after another
  std::size_t firstSizes;
};
struct ListingCase {
  std::string file;
  std::vector<NodeCase> nodes;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
  *os << c.file;
}

class EveryListing : public testing::TestWithParam<ListingCase> {};

TEST_P(EveryListing, GivesItsNodesInOrderWithTheirFormats) {
  const ListingCase& c = GetParam();
  std::vector<Node> nodes = Listing(c.file);
  ASSERT_EQ(nodes.size(), c.nodes.size()) << c.file;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    const NodeCase& want = c.nodes[i];
    SCOPED_TRACE(c.file + " " + want.path);
    EXPECT_EQ(n.path, want.path);
    EXPECT_EQ(n.card, want.card);
    EXPECT_EQ(n.bus, want.bus);
    EXPECT_EQ(
        (n.Caps() & V4L2_CAP_VIDEO_CAPTURE) != 0 || (n.Caps() & V4L2_CAP_VIDEO_CAPTURE_MPLANE) != 0,
        want.captures);
    EXPECT_EQ(n.multiplanar, want.multiplanar);
    EXPECT_EQ(n.formats.size(), want.formats);
    EXPECT_EQ(Fourccs(n).substr(0, 16), want.first);
    if (!n.formats.empty()) {
      EXPECT_EQ(n.formats[0].sizes.size(), want.firstSizes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, EveryListing,
    testing::Values(
        // The codec's nodes of --list-devices are no camera's; its card and bus name the camera's.
        ListingCase{"01-usb2-camera-pi-yuyv-only.txt",
                    {{"/dev/video0", "USB2.0 Camera: USB2.0 Camera", "usb-3f980000.usb-1.4", true,
                      false, 1, "YUYV", 5}}},
        ListingCase{"04-logitech-c525.txt",
                    {{"/dev/video0", "HD Webcam C525", "usb-0000:00:1a.0-1.2", true, false, 2,
                      "YUYVMJPG", 25}}},
        // Its card and bus from --list-devices above the listing, the last line indented with
        // spaces.
        ListingCase{"07-raspberry-pi-camera-bcm2835-v4l2.txt",
                    {{"/dev/video2", "mmal service 16.1", "platform:bcm2835-v4l2", true, false, 14,
                      "YU12YUYVRGB3JPEG", 1}}},
        ListingCase{"09-elgato-cam-link-4k-1080p-input.txt",
                    {{"/dev/video5", "09-elgato-cam-link-4k-1080p-inp", "replay:/dev/video5", true,
                      false, 3, "YUYVNV12YU12", 1}}},
        ListingCase{"11-lenovo-laptop-ir-camera-grey.txt",
                    {{"/dev/video2", "11-lenovo-laptop-ir-camera-grey", "replay:/dev/video2", true,
                      false, 1, "GREY", 1}}},
        ListingCase{"12-microdia-sn9c325-gspca-jpeg-only.txt",
                    {{"/dev/video0", "12-microdia-sn9c325-gspca-jpeg-", "replay:/dev/video0", true,
                      false, 1, "JPEG", 3}}},
        // The formats come after both nodes' --all, for the first node.
        ListingCase{"16-pi-camera-module-3-imx708-unicam.txt",
                    {{"/dev/video0", "unicam", "platform:fe801000.csi", true, false, 51,
                      "YUYVUYVYYVYUVYUY", 1},
                     {"/dev/video1", "unicam", "platform:fe801000.csi", false, false, 0, "", 0}}},
        // The node named in the note on its first lines; no formats: not a capture device.
        ListingCase{
            "22-dell-integrated-webcam-metadata-node-empty.txt",
            {{"/dev/v4l/by-id/usb-CNFGE11F301030046600_Integrated_Webcam_HD_0x001-video-index1",
              "22-dell-integrated-webcam-metad", "replay:/dev/v4l/by-id/usb-CNFGE", false, false, 0,
              "", 0}}},
        // A loop's "== N ==" names the nodes of its --all blocks.
        ListingCase{
            "23-easycap-ms210x-analog-grabber.txt",
            {{"/dev/video3", "Integrated_Webcam_HD: Integrate", "usb-0000:00:14.0-5", false, false,
              0, "", 0},
             {"/dev/video4", "AV TO USB2.0", "usb-0000:3c:00.0-1.1", true, false, 2, "MJPGYUYV", 3},
             {"/dev/video5", "AV TO USB2.0", "usb-0000:3c:00.0-1.1", false, false, 0, "", 0}}},
        ListingCase{
            "30-rockchip-isp-multiplanar.txt",
            {{"/dev/video0", "rkisp1", "platform:rkisp1", true, true, 4, "NM12NM21YU12YM24", 1}}},
        ListingCase{"31-bayer-only-sensor.txt",
                    {{"/dev/video0", "31-bayer-only-sensor.txt", "replay:/dev/video0", true, false,
                      1, "BA81", 3}}},
        // -d 1 is /dev/video1.
        ListingCase{
            "32-h264-only.txt",
            {{"/dev/video1", "32-h264-only.txt", "replay:/dev/video1", true, false, 1, "H264", 2}}},
        ListingCase{"33-pasted-in-a-mail.txt",
                    {{"/dev/video1", "33-pasted-in-a-mail.txt", "replay:/dev/video1", true, false,
                      3, "MJPGYUYVNV12", 2}}},
        ListingCase{"34-planes-apart-only.txt",
                    {{"/dev/video0", "isp-planes", "platform:isp-planes", true, true, 3,
                      "NM21NM12YM24", 1}}}),
    [](const testing::TestParamInfo<ListingCase>& info) {
      std::string name = "L";  // the file's number
      return name += info.param.file.substr(0, 2);
    });

TEST_P(EveryListing, ReadsBackAsItWasWrittenInV4l2CtlsLayout) {
  for (const Node& n : Listing(GetParam().file)) {
    std::vector<Node> again =
        ReadListing("some other output\n" + WriteListing(n) + "$ ls\n", "other");
    ASSERT_EQ(again.size(), 1u) << WriteListing(n);
    EXPECT_EQ(again[0], n) << WriteListing(n);
  }
}

TEST(Listing, ReadsSizesAndIntervalsInEveryForm) {
  std::vector<Node> c525 = Listing("04-logitech-c525.txt");
  const Format& yuyv = c525[0].formats[0];
  EXPECT_EQ(yuyv.description, "YUV 4:2:2 (YUYV)");
  EXPECT_FALSE(yuyv.compressed);
  EXPECT_TRUE(c525[0].formats[1].compressed);
  // 640 x 480 from 30 down to 5 fps, 7.5 among them.
  ASSERT_EQ(yuyv.sizes[0].intervals.discrete.size(), 7u);
  EXPECT_EQ(yuyv.sizes[0].intervals.discrete[0], (Fraction{1, 30}));
  EXPECT_EQ(yuyv.sizes[0].intervals.discrete[5], (Fraction{2, 15}));
  // --all's current format and frame rate.
  EXPECT_EQ(c525[0].currentFourcc, V4L2_PIX_FMT_YUYV);
  EXPECT_EQ(c525[0].currentWidth, 640u);
  EXPECT_EQ(c525[0].currentInterval, (Fraction{1, 30}));
  EXPECT_EQ(c525[0].deviceCaps, 0x04200001u);

  std::vector<Node> pi = Listing("07-raspberry-pi-camera-bcm2835-v4l2.txt");
  const FrameSize& stepwise = pi[0].formats[13].sizes[0];
  EXPECT_EQ(stepwise.type, V4L2_FRMSIZE_TYPE_STEPWISE);
  EXPECT_EQ(
      std::vector<std::uint32_t>({stepwise.minWidth, stepwise.minHeight, stepwise.maxWidth,
                                  stepwise.maxHeight, stepwise.stepWidth, stepwise.stepHeight}),
      std::vector<std::uint32_t>({32, 32, 2592, 1944, 2, 2}));

  // Sizes without intervals, and intervals slowest first as listed.
  EXPECT_EQ(
      Listing("12-microdia-sn9c325-gspca-jpeg-only.txt")[0].formats[0].sizes[2].intervals.type, 0u);
  EXPECT_EQ(
      Listing("11-lenovo-laptop-ir-camera-grey.txt")[0].formats[0].sizes[0].intervals.discrete,
      (std::vector<Fraction>{{1, 15}, {1, 30}}));

  // The multi-planar names keep their own parentheses.
  EXPECT_EQ(Listing("30-rockchip-isp-multiplanar.txt")[0].formats[0].description,
            "Y/UV 4:2:0 (N-C)");
}

TEST(Listing, TakesAMailedPasteAsItWasListed) {
  std::vector<Node> nodes = Listing("33-pasted-in-a-mail.txt");
  ASSERT_EQ(nodes.size(), 1u);
  const Node& n = nodes[0];
  // "(30.000 \nfps)": the wrapped interval is whole; 640 x 480 twice is one size with both rates.
  const Format& mjpg = n.formats[0];
  EXPECT_EQ(mjpg.sizes[0].intervals.discrete, (std::vector<Fraction>{{1, 30}}));
  ASSERT_EQ(mjpg.sizes.size(), 2u);
  EXPECT_EQ(mjpg.sizes[1].intervals.discrete, (std::vector<Fraction>{{1, 30}, {1, 15}}));
  const Intervals& range = n.formats[1].sizes[0].intervals;
  EXPECT_EQ(range.type, V4L2_FRMIVAL_TYPE_STEPWISE);
  EXPECT_EQ(range.min, (Fraction{33, 1000}));
  EXPECT_EQ(range.max, (Fraction{1, 1}));
  // "Size: Continuous 160x120 - \n1280x960", wrapped too.
  const FrameSize& continuous = n.formats[2].sizes[0];
  EXPECT_EQ(continuous.type, V4L2_FRMSIZE_TYPE_CONTINUOUS);
  EXPECT_EQ(continuous.maxWidth, 1280u);
  EXPECT_EQ(continuous.maxHeight, 960u);
  // The uname below the listing adds nothing.
  EXPECT_EQ(n.formats.size(), 3u);
}

TEST(Listing, AFormatListedTwiceIsOneFormat) {
  std::vector<Node> nodes = ReadListing(
      "ioctl: VIDIOC_ENUM_FMT\n\t[0]: 'YUYV' (YUYV 4:2:2)\n\t\tSize: Discrete 640x480\n"
      "\t[1]: 'YUYV' (YUYV 4:2:2)\n\t\tSize: Discrete 640x480\n\t\tSize: Discrete 320x240\n",
      "twice");
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_EQ(nodes[0].formats.size(), 1u);
  EXPECT_EQ(nodes[0].formats[0].sizes.size(), 2u);
}

TEST(Listing, TextWithoutAListingHasNoNodes) {
  EXPECT_TRUE(ReadListing("", "empty").empty());
  EXPECT_TRUE(
      ReadListing("$ ls /dev\nvideo0 video1\nPixel Format: 'YUYV'\nSize: Discrete 640x480\n", "x")
          .empty());
}

}  // namespace
