// Every camera of tests/cameras replayed through scripts/camera-report.sh
// --replay: the build tree's vidwin on the stand-in camera, on a private X
// server. Each node vidwin can use gives the choice worked out by hand from
// vidwin(1)'s rule for frames of 400 x 300 (the sharpest picture at the
// camera's pace for the least work), the stand-in streams that, and the run
// shows frames, none damaged; a node it cannot use says why. Frames sent as
// real cameras send them (CAMERA_REPLAY_QUIRKS) are shown or skipped as the
// manual page says.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "harness.h"

namespace {

using namespace e2e;

constexpr int kSeconds = 2;

std::string Asan() {
  // A preloaded library comes before the sanitizer's runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string(asan ? asan : "") + ":verify_asan_link_order=0";
}

RunResult Replay(const std::vector<std::string>& listings, const std::string& quirks = "") {
  XServer server(1024, 768);
  Launch launch{{"/bin/bash", CAMERA_REPORT, "--replay"}, &server};
  launch.argv.insert(launch.argv.end(), listings.begin(), listings.end());
  launch.env = {{"VIDWIN", VIDWIN_PATH},
                {"CAMERA_LISTING", CAMERA_LISTING},
                {"CAMERA_STANDIN", CAMERA_STANDIN},
                {"CAMERA_REPLAY_QUIRKS", quirks},
                {"REPORT_SECONDS", std::to_string(kSeconds)},
                {"ASAN_OPTIONS", Asan()},
                {"LC_ALL", "C"}};
  return RunProgram(launch, 120s);
}

std::string Listing(const std::string& file) {
  return std::string(CAMERAS_DIR) + "/" + file;
}

// The report's part on one node: from its header to the next.
std::string Part(const std::string& report, const std::string& node) {
  std::size_t at = report.find("\n== " + node + "\n");
  if (at == std::string::npos) return "";
  std::size_t end = report.find("\n==", at + 1);
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
}

struct NodeCase {
  std::string node;
  // "takes ... for frames of 400 x 300", or the start of "vidwin cannot use it: ...".
  std::string line;
  std::string streams;  // what the stand-in streams; empty for a node vidwin cannot use
};
struct ReplayCase {
  std::string file;
  std::vector<NodeCase> nodes;
};

void PrintTo(const ReplayCase& c, std::ostream* os) {
  *os << c.file;
}

class Replayed : public testing::TestWithParam<ReplayCase> {};

TEST_P(Replayed, TakesWhatTheRuleSaysAndShowsItsFrames) {
  const ReplayCase& c = GetParam();
  RunResult r = Replay({Listing(c.file)});
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n=== replay of " + Listing(c.file) + "\n"), std::string::npos) << r.out;
  for (const NodeCase& n : c.nodes) {
    SCOPED_TRACE(n.node);
    std::string part = Part(r.out, n.node);
    ASSERT_FALSE(part.empty()) << r.out;
    // Its own listing, as v4l2-ctl gives it.
    EXPECT_NE(part.find("\nlisting:\n$ v4l2-ctl -d " + n.node +
                        " --info --get-fmt-video --get-parm --list-formats-ext\n"),
              std::string::npos)
        << part;
    if (n.streams.empty()) {
      EXPECT_NE(part.find("\nvidwin cannot use it: " + n.line), std::string::npos) << part;
      EXPECT_EQ(part.find("\nreplay: streams "), std::string::npos) << part;
      continue;
    }
    EXPECT_NE(part.find("\n" + n.line + ": "), std::string::npos) << part;
    // What streamed last is what the run showed.
    std::string last;
    const std::regex streams("\nreplay: streams ([^\n]*)");
    for (std::sregex_iterator i(part.begin(), part.end(), streams), end; i != end; ++i)
      last = (*i)[1];
    EXPECT_EQ(last, n.streams) << part;
    std::smatch run;
    ASSERT_TRUE(std::regex_search(
        part, run, std::regex("\nrun of 2 s: ([0-9]+) frames shown, 0 damaged frames\n")))
        << part;
    EXPECT_GE(std::stoi(run[1]), 5) << "at 15 frames a second for 2 s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, Replayed,
    testing::Values(
        // Today's nearest size (352 x 288) was smaller than the frames; 640 x 480 covers them in
        // their shape.
        ReplayCase{"01-usb2-camera-pi-yuyv-only.txt",
                   {{"/dev/video0", "takes YUYV 640 x 480 at 30 fps for frames of 400 x 300",
                     "YUYV 640 x 480 at 30 fps"}}},
        // 640 x 480 in YUYV and MJPG: uncompressed at equal size.
        ReplayCase{"04-logitech-c525.txt",
                   {{"/dev/video0", "takes YUYV 640 x 480 at 30 fps for frames of 400 x 300",
                     "YUYV 640 x 480 at 30 fps"}}},
        // Steps of 2 allow 400 x 300 itself; YUYV is the cheapest of its 14 (YU12 comes first, H264
        // is among them).
        ReplayCase{"07-raspberry-pi-camera-bcm2835-v4l2.txt",
                   {{"/dev/video2", "takes YUYV 400 x 300 for frames of 400 x 300",
                     "YUYV 400 x 300 at 30 fps"}}},
        // 1920 x 1080 only: YUYV before NV12 and YU12, at its 25 fps, its centre shown.
        ReplayCase{"09-elgato-cam-link-4k-1080p-input.txt",
                   {{"/dev/video5", "takes YUYV 1920 x 1080 at 25 fps for frames of 400 x 300",
                     "YUYV 1920 x 1080 at 25 fps"}}},
        // Grey, its only own format; 30 fps of the two, though 15 comes first.
        ReplayCase{"11-lenovo-laptop-ir-camera-grey.txt",
                   {{"/dev/video2", "takes GREY 640 x 360 at 30 fps for frames of 400 x 300",
                     "GREY 640 x 360 at 30 fps"}}},
        // No intervals listed: the camera's own pace.
        ReplayCase{"12-microdia-sn9c325-gspca-jpeg-only.txt",
                   {{"/dev/video0", "takes JPEG 640 x 480 for frames of 400 x 300",
                     "JPEG 640 x 480 at 30 fps"}}},
        // Colour before grey (GREY is cheaper); the metadata node is no capture device.
        ReplayCase{"16-pi-camera-module-3-imx708-unicam.txt",
                   {{"/dev/video0", "takes YUYV 400 x 300 for frames of 400 x 300",
                     "YUYV 400 x 300 at 30 fps"},
                    {"/dev/video1", "/dev/video1 is not a video capture device", ""}}},
        ReplayCase{
            "22-dell-integrated-webcam-metadata-node-empty.txt",
            {{"/dev/v4l/by-id/usb-CNFGE11F301030046600_Integrated_Webcam_HD_0x001-video-index1",
              "/dev/v4l/by-id/usb-CNFGE11F301030046600_Integrated_Webcam_HD_0x001-video-index1 is "
              "not a video "
              "capture device",
              ""}}},
        // 640 x 480 in MJPG, the only covering size of the picture's shape; YUYV only at 480 x 320.
        ReplayCase{"23-easycap-ms210x-analog-grabber.txt",
                   {{"/dev/video3", "/dev/video3 is not a video capture device", ""},
                    {"/dev/video4", "takes MJPG 640 x 480 at 25 fps for frames of 400 x 300",
                     "MJPG 640 x 480 at 25 fps"},
                    {"/dev/video5", "/dev/video5 is not a video capture device", ""}}},
        // Multi-planar, steps of 8 from 16: 300 is no step, 304 the nearest that covers.
        ReplayCase{"30-rockchip-isp-multiplanar.txt",
                   {{"/dev/video0", "takes YU12 400 x 304 for frames of 400 x 300",
                     "YU12 400 x 304 at 30 fps"}}},
        // Every format's planes apart; NM21 and NM12 cost the same: the camera's first.
        ReplayCase{"34-planes-apart-only.txt",
                   {{"/dev/video0", "takes NM21 400 x 304 for frames of 400 x 300",
                     "NM21 400 x 304 at 30 fps"}}},
        // Bayer, which libv4l2 converts to BGR3: that is what streams.
        ReplayCase{"31-bayer-only-sensor.txt",
                   {{"/dev/video0", "takes BA81 640 x 480 at 30 fps for frames of 400 x 300",
                     "BGR3 640 x 480 at 30 fps"}}},
        ReplayCase{"32-h264-only.txt",
                   {{"/dev/video1",
                     "The camera /dev/video1 offers nothing vidwin can show: it offers H264 "
                     "(H.264); vidwin converts ",
                     ""}}},
        // Continuous sizes give 400 x 300 itself, smaller than any discrete one that covers.
        ReplayCase{"33-pasted-in-a-mail.txt",
                   {{"/dev/video1", "takes NV12 400 x 300 for frames of 400 x 300",
                     "NV12 400 x 300 at 30 fps"}}}),
    [](const testing::TestParamInfo<ReplayCase>& info) {
      std::string name = "L";  // the file's number
      return name += info.param.file.substr(0, 2);
    });

// A report is a listing: replayed, its cameras make the same choices.
TEST(Replay, AReportReplaysAsItComes) {
  RunResult first = Replay(
      {Listing("23-easycap-ms210x-analog-grabber.txt"), Listing("31-bayer-only-sensor.txt")});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string report = testing::TempDir() + "/camera-report-" + std::to_string(getpid()) + ".txt";
  std::ofstream(report) << first.out;
  RunResult again = Replay({report});
  std::remove(report.c_str());
  ASSERT_EQ(again.status, 0) << again.err;
  auto takes = [](const std::string& text) {
    std::vector<std::string> lines;
    const std::regex said("\n(== [^\n]*|takes [^:]*|vidwin cannot use it: [^\n]*|replay: [^\n]*)");
    for (std::sregex_iterator i(text.begin(), text.end(), said), end; i != end; ++i)
      lines.push_back((*i)[1]);
    return lines;
  };
  // Both cameras' nodes were /dev/video0 to 5: the report's are in its order, the first's video4
  // and the second's video0 among them.
  std::vector<std::string> before = takes(first.out), after = takes(again.out);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before) << first.out << "\n----\n" << again.out;
}

TEST(Replay, SaysWhatItNeedsAndReadsNothingElse) {
  RunResult r = Replay({Listing("no-such-listing.txt")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("camera-report: cannot read the listing " + Listing("no-such-listing.txt")),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// Frames as real cameras send them, each through a whole report's run:
// good frames in an untidy buffer are all shown; a JPEG cut short or noise
// is skipped and the next good frame shows; an uncompressed frame cut short
// or of noise cannot be told from a picture and shows.
struct QuirkCase {
  std::string file, node, quirks;
  std::string streams;
  bool skipped;  // some frames are no picture: damaged, and skipped
};

void PrintTo(const QuirkCase& c, std::ostream* os) {
  *os << c.file << " with " << c.quirks;
}

// The file's number and the quirks.
std::string QuirkName(const testing::TestParamInfo<QuirkCase>& info) {
  std::string name = "L";
  name += info.param.file.substr(0, 2);
  name += '_';
  for (char ch : info.param.quirks) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

class Quirky : public testing::TestWithParam<QuirkCase> {};

void ExpectShownOrSkipped(const QuirkCase& c) {
  RunResult r = Replay({Listing(c.file)}, c.quirks);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string part = Part(r.out, c.node);
  EXPECT_NE(part.find("\nreplay: streams " + c.streams + ", frames with " + c.quirks + "\n"),
            std::string::npos)
      << part;
  std::smatch run;
  ASSERT_TRUE(std::regex_search(
      part, run, std::regex("\nrun of 2 s: ([0-9]+) frames shown, ([0-9]+) damaged frames\n")))
      << part;
  EXPECT_GE(std::stoi(run[1]), 5) << part;
  if (c.skipped)
    EXPECT_GE(std::stoi(run[2]), 1) << part;
  else
    EXPECT_EQ(std::stoi(run[2]), 0) << part;
}

TEST_P(Quirky, ShowsOrSkipsTheFramesAsTheReadmeSays) {
  ExpectShownOrSkipped(GetParam());
}

const QuirkCase kYuyvPadded{"01-usb2-camera-pi-yuyv-only.txt", "/dev/video0",
                            "padding=64 sizeimage=4096", "YUYV 640 x 480 at 30 fps", false};
const QuirkCase kPlanesApartPadded{"34-planes-apart-only.txt", "/dev/video0",
                                   "padding=64 sizeimage=4096", "NM21 400 x 304 at 30 fps", false};
const QuirkCase kMjpegUntidy{"23-easycap-ms210x-analog-grabber.txt", "/dev/video4",
                             "no-huffman trailing=100", "MJPG 640 x 480 at 25 fps", false};

INSTANTIATE_TEST_SUITE_P(
    Frames, Quirky,
    testing::Values(kYuyvPadded, kPlanesApartPadded, kMjpegUntidy,
                    QuirkCase{"12-microdia-sn9c325-gspca-jpeg-only.txt", "/dev/video0",
                              "no-huffman", "JPEG 640 x 480 at 30 fps", false},
                    // Its missing rows black.
                    QuirkCase{"01-usb2-camera-pi-yuyv-only.txt", "/dev/video0", "short=3",
                              "YUYV 640 x 480 at 30 fps", false},
                    QuirkCase{"23-easycap-ms210x-analog-grabber.txt", "/dev/video4", "short=3",
                              "MJPG 640 x 480 at 25 fps", true},
                    QuirkCase{"01-usb2-camera-pi-yuyv-only.txt", "/dev/video0", "garbage=3",
                              "YUYV 640 x 480 at 30 fps", false}),
    QuirkName);

// A JPEG decoder that kept a noisy picture's failure would fail every
// picture after it. Ten noisy frames (0.4 s), not three: a slow start (an
// emulator, a sanitizer) takes only the newest of the frames waiting, so
// three could all pass unseen and nothing would be checked.
TEST(Replay, ShowsThePictureAfterAJpegCamerasFirstNoisyFrames) {
  ExpectShownOrSkipped({"23-easycap-ms210x-analog-grabber.txt", "/dev/video4", "garbage=10",
                        "MJPG 640 x 480 at 25 fps", true});
}

// What the window shows of untidy frames: the picture itself (blue grows to
// the right, green downwards; red counts frames), and of an uncompressed
// frame cut short, the picture above and black below.
class QuirkyPicture : public testing::TestWithParam<QuirkCase> {};

// Whether the window's rows from `top` to `bottom` hold the picture.
bool ShowsThePicture(const Image& shot, int top, int bottom, int tolerance) {
  for (int y = top; y < bottom; y += 20)
    for (int x = 10; x < 400; x += 30) {
      const std::uint32_t p = shot.at(x, y);
      const int green = int(p >> 8 & 255), blue = int(p & 255);
      if (std::abs(green - y * 255 / 299) > tolerance || std::abs(blue - x * 255 / 399) > tolerance)
        return false;
    }
  return true;
}

bool Black(const Image& shot, int top, int bottom) {
  for (int y = top; y < bottom; y += 10)
    for (int x = 10; x < 400; x += 30)
      if (shot.at(x, y) != 0) return false;
  return true;
}

TEST_P(QuirkyPicture, IsTheCamerasPicture) {
  const QuirkCase& c = GetParam();
  XServer server(1024, 768);
  Launch launch{{VIDWIN_PATH, "x", "0", "0", "400", "300", "15"}, &server};
  launch.env = {{"CAPTURE_DRIVERS", c.node},
                {"CAMERA_REPLAY", Listing(c.file)},
                {"CAMERA_REPLAY_QUIRKS", c.quirks},
                {"LD_PRELOAD", CAMERA_STANDIN},
                {"ASAN_OPTIONS", Asan()}};
  Process p(launch);
  std::optional<Window> w = FindWindow(server, "Form1", p.pid());
  ASSERT_TRUE(w) << p.err();
  ASSERT_EQ(GetGeometry(server, *w).width, 400);
  ASSERT_EQ(GetGeometry(server, *w).height, 300);
  const bool cut = c.quirks.find("short=") != std::string::npos;
  Image shot;
  // Half a frame's bytes: rows from 150 black, what scaling blends aside.
  EXPECT_TRUE(WaitUntil(
      [&] {
        shot = Screenshot(server, *w);
        return cut ? ShowsThePicture(shot, 10, 140, 20) && Black(shot, 160, 300)
                   : ShowsThePicture(shot, 10, 300, 20);
      },
      10s))
      << "green " << (shot.pixels.empty() ? 0 : shot.at(200, 150) >> 8 & 255) << " and blue "
      << (shot.pixels.empty() ? 0 : shot.at(200, 150) & 255) << " at the centre; " << p.err();
  CloseWindow(server, *w);
  EXPECT_TRUE(p.wait(10s));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, QuirkyPicture,
    testing::Values(
        kYuyvPadded, kPlanesApartPadded, kMjpegUntidy,
        // Planes in one buffer: the chroma plane after padded rows.
        QuirkCase{"33-pasted-in-a-mail.txt", "/dev/video1", "padding=64 sizeimage=4096", "", false},
        QuirkCase{"01-usb2-camera-pi-yuyv-only.txt", "/dev/video0", "short=3", "", false}),
    QuirkName);

}  // namespace
