// The V4L2 driver against a fake camera behind the device seams: sizes,
// conversion, newest-frame grabbing, every failure path, and the camera
// unplugged and plugged back.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include <QString>
#include <QtGlobal>

#include "camera/frame_convert.h"
#include "camera/v4l2_driver.h"
#include "camera_frames.h"
#include "fake_camera.h"

namespace {

using camera::V4l2Device;
using fake::FakeCamera;

// Runs the V4L2 driver against a FakeCamera that stands behind its device interfaces, so each
// failure, unplug and return can be staged. A test sets what the camera offers, opens the driver
// with Open, asks for a format with SetFormat, puts frame numbers into camera.frames and grabs;
// the fake's counters then tell what the driver opened, mapped, queued and watched. Colours are
// checked against camera_frames::Picture, in which red at the places probed is ten times the frame
// number, so a pixel tells which frame was delivered. The camera must outlive the driver, which
// closes the device through it.
BITMAPINFOHEADER Header(int w, int h, int bits) {
  return BITMAPINFOHEADER{40, w, h, 1, WORD(bits), BI_RGB, DWORD(DibRowBytes(w, bits) * h),
                          0,  0, 0, 0};
}

// A copy of the driver's format block, which the driver only lends.
std::vector<BYTE> FormatOf(const camera::Driver& driver) {
  std::span<const BYTE> format = driver.Format();
  return {format.begin(), format.end()};
}

// The same fake is passed for both interfaces OpenV4l2 takes. A failed opening is recorded as a
// test failure and gives null, so a test that might meet one asserts the pointer before using it.
std::unique_ptr<camera::Driver> Open(FakeCamera& camera, const std::string& path = "/dev/video9") {
  auto opened = camera::OpenV4l2(path, camera, camera);
  if (!opened.ok()) {
    ADD_FAILURE() << opened.failure().text;
    return nullptr;
  }
  return std::move(opened.value());
}

// The worst distance of a 400 x 300, 16-bit frame, at a few places, from
// frame k of the picture at w x h as a camera of `fourcc` shows it, through
// the part `shown` (none: all of it).
int WorstOf(const std::vector<BYTE>& frame, int k, int w, int h,
            std::uint32_t fourcc = V4L2_PIX_FMT_YUYV, camera::Crop shown = {}) {
  // A crop of width 0 is the default argument and means the whole picture; otherwise the mapping
  // below would land on the crop's corner for every point.
  if (!shown.width) shown = {0, 0, w, h};
  int worst = 0;
  // The four corners catch a picture that is shifted, flipped or cropped wrongly; the other two
  // points lie inside.
  for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {0, 299}, {399, 299}, {200, 150}, {123, 211}}) {
    // Output points are mapped into the crop: with {160, 0, 960, 720}, x = 200 is camera column
    // 160 + 200 * 960 / 400 = 640. AsSeen then gives the colour as the camera's format can carry
    // it.
    auto want = camera_frames::AsSeen(
        fourcc, camera_frames::Picture(k, shown.x + x * shown.width / 400,
                                       shown.y + y * shown.height / 300, w, h));
    // A 16-bit pixel holds five bits a channel, so the wanted colour loses its low three bits
    // before the distance is taken.
    worst =
        std::max(worst, camera_frames::Distance(camera_frames::DibPixel(frame, 400, 300, 16, x, y),
                                                {want.r & ~7, want.g & ~7, want.b & ~7}));
  }
  return worst;
}

std::string OpenFailure(FakeCamera& camera) {
  auto opened = camera::OpenV4l2("/dev/video9", camera, camera);
  // A success is turned into a text too, so a case that unexpectedly opens shows up as a plain
  // string mismatch.
  return opened.ok() ? "opened" : opened.failure().text;
}

TEST(V4l2Driver, OpeningFailuresSayWhatIsWrong) {
  // arrange spoils one thing in an otherwise working camera before the driver opens it. The cases
  // go from the open call through the capabilities and the formats offered to buffers and
  // streaming.
  struct Case {
    std::function<void(FakeCamera&)> arrange;
    const char* text;
  } cases[] = {
      {[](FakeCamera& c) { c.openErrno = ENOENT; }, "There is no camera at /dev/video9"},
      {[](FakeCamera& c) { c.openErrno = EBUSY; },
       "The camera /dev/video9 is busy (in use by another program)"},
      {[](FakeCamera& c) { c.openErrno = EACCES; }, "No permission to use the camera /dev/video9"},
      {[](FakeCamera& c) { c.caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING; },
       "/dev/video9 is not a video capture device"},
      {[](FakeCamera& c) { c.caps = V4L2_CAP_VIDEO_CAPTURE; },
       "The camera /dev/video9 cannot stream frames"},
      {[](FakeCamera& c) {
         c.offers = {{V4L2_PIX_FMT_H264, 0, {{640, 480}}}};
       },
       "The camera /dev/video9 offers nothing vidwin can show: it offers H264 (H.264); vidwin "
       "converts YUV (..."},
      {[](FakeCamera& c) { c.failWith[VIDIOC_STREAMON] = EBUSY; },
       "The camera /dev/video9 is busy (in use by another program)"},
      {[](FakeCamera& c) { c.failWith[VIDIOC_REQBUFS] = ENOMEM; },
       "The camera /dev/video9 failed to set up its buffers: Cannot allocate memory"},
  };
  for (const Case& c : cases) {
    FakeCamera camera;
    c.arrange(camera);
    // "...": the rest is the negotiation's, told in its own tests.
    std::string_view text = c.text;
    // A text ending in three dots is compared only up to them, both sides cut to the same length.
    if (text.ends_with("..."))
      EXPECT_EQ(OpenFailure(camera).substr(0, text.size() - 3), text.substr(0, text.size() - 3));
    else
      EXPECT_EQ(OpenFailure(camera), text);
  }
}

TEST(V4l2Driver, StreamsFromTheConnectAtTheCamerasSizeIn24Bits) {
  FakeCamera camera;
  auto driver = Open(camera);
  EXPECT_TRUE(camera.streaming);
  // Four buffers are with the camera before any grab, so it can fill them from the moment of
  // connecting.
  EXPECT_EQ(camera.queued.size(), 4u);
  std::vector<BYTE> format = FormatOf(*driver);
  ASSERT_EQ(format.size(), 40u);
  BITMAPINFOHEADER h;
  std::memcpy(&h, format.data(), 40);
  EXPECT_EQ(h.biWidth, 640);
  EXPECT_EQ(h.biHeight, 480);
  EXPECT_EQ(h.biBitCount, 24);
  // Destroying the driver has to stop the stream, undo the four mappings and close the descriptor;
  // the three checks after it cover one each.
  driver.reset();
  EXPECT_FALSE(camera.streaming);
  EXPECT_EQ(camera.unmapped, 4);
  EXPECT_TRUE(camera.closed);
}

TEST(V4l2Driver, TakesTheSmallestCoveringSizeAndScalesToExactlyTheFormatAsked) {
  FakeCamera camera;
  auto driver = Open(camera);
  // Distance alone would pick the wrong size: 320 x 240 is 80 + 60 = 140 away from 400 x 300, 640
  // x 480 is 240 + 180 = 420 away.
  ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
  // 320 x 240 is nearer by |dw| + |dh|, but smaller than the picture.
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(camera.height, 480);
  BITMAPINFOHEADER h;
  std::memcpy(&h, driver->Format().data(), 40);
  EXPECT_EQ(h.biWidth, 400);
  EXPECT_EQ(h.biHeight, 300);
  EXPECT_EQ(h.biBitCount, 16);

  camera.frames = {3};
  // 400 pixels of two bytes are 800 a row, already a multiple of four, times 300 rows.
  std::vector<BYTE> frame(240000);
  auto grabbed = driver->Grab(frame);
  ASSERT_TRUE(grabbed.ok()) << grabbed.failure().text;
  EXPECT_EQ(grabbed.value(), 240000u);
  for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {0, 299}, {123, 77}, {250, 299}}) {
    // Equality, not a tolerance, pins how scaling samples: output x = 123 must be camera column
    // 123 * 640 / 400 = 196 exactly, not a blend with its neighbour.
    auto want = camera_frames::Picture(3, x * 640 / 400, y * 480 / 300, 640, 480);
    auto got = camera_frames::DibPixel(frame, 400, 300, 16, x, y);
    EXPECT_EQ(got.r, want.r & ~7) << x << "," << y << " red";
    EXPECT_EQ(got.g, want.g & ~7) << x << "," << y << " green";
    EXPECT_EQ(got.b, want.b & ~7) << x << "," << y << " blue";
  }
}

TEST(V4l2Driver, EightAndTwentyFourBitFramesCarryTheCamerasColours) {
  FakeCamera camera;
  auto driver = Open(camera);
  ASSERT_TRUE(driver->SetFormat(Header(640, 480, 24)).ok());
  camera.frames = {2};
  std::vector<BYTE> frame(640 * 480 * 3);
  ASSERT_TRUE(driver->Grab(frame).ok());
  // The picture's top row is the last one stored, at 479 rows of 1920 bytes. Bytes are blue,
  // green, red, so the 20 at top[2] is the red of frame 2.
  const BYTE* top = frame.data() + std::size_t(479) * 1920 + 639 * 3;  // picture (639, 0)
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(top[1], 0);
  EXPECT_EQ(top[2], 20);

  ASSERT_TRUE(driver->SetFormat(Header(640, 480, 8)).ok());
  std::vector<BYTE> format = FormatOf(*driver);
  // The header's 40 bytes are followed by 256 entries of four bytes, 1024 in all.
  ASSERT_EQ(format.size(), 40u + 1024u) << "an 8-bit format carries its colour table";
  camera.frames = {25};  // red 250
  std::vector<BYTE> indexed(640 * 480);
  ASSERT_TRUE(driver->Grab(indexed).ok());
  // The table is read from the copy made above, which stays valid whatever the driver does with
  // its own block during the grab.
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(format.data() + 40);
  const RGBQUAD& c = table[indexed[std::size_t(479) * 640 + 639]];  // picture (639, 0)
  // Lower bounds instead of exact values: 256 table entries cannot hold every colour, so red 250
  // and blue 255 come out as near ones.
  EXPECT_GE(c.rgbRed, 219);
  EXPECT_GE(c.rgbBlue, 170);
  EXPECT_EQ(c.rgbGreen, 0);
}

TEST(V4l2Driver, GrabTakesTheNewestFrameAndGivesTheOthersBack) {
  FakeCamera camera;
  auto driver = Open(camera);
  camera.frames = {1, 2, 3};
  std::vector<BYTE> frame(640 * 480 * 3);
  int before = camera.requeued;
  ASSERT_TRUE(driver->Grab(frame).ok());
  // Byte 2 is the red of the first stored pixel, 30 for frame 3; 10 or 20 would mean an older
  // frame was handed out.
  EXPECT_EQ(frame[2], 30) << "frame 3, the newest";
  // The buffer that was converted counts too. One kept back per grab would leave the camera
  // without buffers after four.
  EXPECT_EQ(camera.requeued - before, 3) << "every dequeued buffer goes back";
  EXPECT_TRUE(camera.pollTimeouts.empty()) << "frames were ready: no wait";
}

TEST(V4l2Driver, StalledCameraIsReportedAfterABoundedWait) {
  FakeCamera camera;
  auto driver = Open(camera);
  std::vector<BYTE> frame(640 * 480 * 3);
  auto grabbed = driver->Grab(frame);
  ASSERT_FALSE(grabbed.ok());
  EXPECT_EQ(grabbed.failure().text, "The camera /dev/video9 stalled: no frame within 3000 ms");
  // Until a first frame has come, the longer limit applies.
  EXPECT_EQ(camera.pollTimeouts, std::vector<int>{camera::kFirstFrameTimeoutMs});
  camera.frames = {1};
  // One delivered frame is enough to switch the driver to the shorter limit, which the next grab,
  // with no frame left, then uses.
  ASSERT_TRUE(driver->Grab(frame).ok());
  EXPECT_FALSE(driver->Grab(frame).ok());
  EXPECT_EQ(camera.pollTimeouts.back(), camera::kFrameTimeoutMs) << "later waits are shorter";
}

// Unplugged while streaming or while waiting for a frame: the driver lets go
// of the device at once and says so at every grab, touching nothing while
// nothing changes in /dev.
TEST(V4l2Driver, UnpluggedCameraIsLetGoAndReportedAtEveryGrab) {
  for (bool duringWait : {false, true}) {
    FakeCamera camera;
    auto driver = Open(camera);
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
    std::vector<BYTE> frame(400 * 300 * 2);
    // One round has a frame ready, which a grab takes without waiting; the other has none, so the
    // loss is met by a grab that would have to wait.
    if (!duringWait) camera.frames = {1};
    camera.Unplug("/dev/video9");
    auto grabbed = driver->Grab(frame);
    ASSERT_FALSE(grabbed.ok());
    EXPECT_EQ(grabbed.failure().text, "The camera /dev/video9 was unplugged");
    EXPECT_TRUE(camera.open.empty()) << "the descriptor is closed";
    EXPECT_EQ(camera.unmapped, camera.mapped) << "every buffer unmapped";
    // Counts taken after the loss was noticed. The three grabs and the SetFormat that follow must
    // not raise them, which shows that an absent camera costs no device calls.
    std::size_t opens = camera.opened.size();
    int calls = camera.dequeueCalls;
    for (int i = 0; i < 3; ++i) {
      auto away = driver->Grab(frame);
      ASSERT_FALSE(away.ok());
      EXPECT_EQ(away.failure().text, "The camera /dev/video9 was unplugged");
    }
    // A format cannot be set while the camera is away; the request fails instead of being accepted
    // for later.
    EXPECT_FALSE(driver->SetFormat(Header(400, 300, 16)).ok());
    EXPECT_EQ(camera.dequeueCalls, calls);
    EXPECT_EQ(camera.opened.size(), opens) << "nothing in /dev changed: nothing opened";
    EXPECT_EQ(camera.watchesLive, 1) << "/dev is watched";
  }
}

// The camera comes back, under its number, another, or the path the table
// names; perhaps with other formats. The next grab gives a frame of the size
// asked for, from the nearest size now offered.
TEST(V4l2Driver, CameraThatComesBackIsTakenAgainAtTheNextGrab) {
  using Offer = FakeCamera::Offer;
  // entry is what the driver was opened with, returnsAt where the camera turns up again. An empty
  // node is the fake's usual identity, and an empty offersAfter leaves the formats as they were.
  struct Case {
    const char* name;
    std::string entry, returnsAt;
    FakeCamera::Node node;
    std::vector<Offer> offersAfter;
    std::uint32_t fourcc;
    int width, height;
  } cases[] = {
      {"the same number", "/dev/video9", "/dev/video9", {}, {}, V4L2_PIX_FMT_YUYV, 640, 480},
      {"another number", "/dev/video9", "/dev/video12", {}, {}, V4L2_PIX_FMT_YUYV, 640, 480},
      {"other formats",
       "/dev/video9",
       "/dev/video10",
       {},
       {{V4L2_PIX_FMT_MJPEG, 0, {{1280, 720}, {320, 240}}}},
       V4L2_PIX_FMT_MJPEG,
       1280,
       720},
      // Moved to another port: another bus, the same camera by its udev name.
      {"the path the table names",
       "/dev/v4l/by-id/usb-Fake_Camera-video-index0",
       "/dev/v4l/by-id/usb-Fake_Camera-video-index0",
       {"Fake Camera", "usb-0000:00:14.0-4", false},
       {},
       V4L2_PIX_FMT_YUYV,
       640,
       480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCamera camera;
    camera.nodes = {{c.entry, {}}};
    camera.offers = {{V4L2_PIX_FMT_YUYV, 0, {{640, 480}}}};
    auto driver = Open(camera, c.entry);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
    // Kept for the comparison after the return: a caller has sized its buffers by this block, so
    // it must not change when the camera comes back with other sizes.
    const std::vector<BYTE> format = FormatOf(*driver);
    std::vector<BYTE> frame(400 * 300 * 2);
    camera.Unplug(c.entry);
    EXPECT_FALSE(driver->Grab(frame).ok());
    EXPECT_FALSE(driver->Grab(frame).ok());
    if (!c.offersAfter.empty()) camera.offers = c.offersAfter;
    camera.Plug(c.returnsAt, c.node);
    // Only where the number changes is a second node added; the driver must settle on the one that
    // delivers and close any other it looked at.
    if (c.returnsAt != c.entry) camera.Plug("/dev/video13");  // a node of its own beside it
    camera.frames = {40};
    auto grabbed = driver->Grab(frame);
    ASSERT_TRUE(grabbed.ok()) << grabbed.failure().text;
    EXPECT_EQ(grabbed.value(), 240000u);
    EXPECT_EQ(FormatOf(*driver), format) << "the frames handed out keep their format";
    EXPECT_EQ(camera.format, c.fourcc);
    EXPECT_EQ(camera.width, c.width);
    EXPECT_EQ(camera.height, c.height);
    // The middle pixel is used because it does not depend on the crop: at 1280 x 720 it is column
    // 640, both for the full width and for its 960 pixel wide centre.
    auto want =
        camera_frames::Picture(40, 200 * c.width / 400, 150 * c.height / 300, c.width, c.height);
    EXPECT_LE(camera_frames::Distance(camera_frames::DibPixel(frame, 400, 300, 16, 200, 150),
                                      {want.r & ~7, want.g & ~7, want.b & ~7}),
              18);
    EXPECT_EQ(camera.open.size(), 1u) << "only the camera's descriptor is open";
    EXPECT_EQ(camera.watchesLive, 0) << "the watch goes with the return";
    // Unplugged again, the messages name the node it came back at.
    camera.Unplug(c.returnsAt);
    auto again = driver->Grab(frame);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.failure().text, "The camera " + c.returnsAt + " was unplugged");
  }
}

// udev's link for the camera comes after its node's last change: the path
// the table names is looked at once a second too.
TEST(V4l2Driver, PathTheTableNamesIsLookedAtOnceASecond) {
  const std::string link = "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:4:1.0-video-index0";
  FakeCamera camera;
  camera.nodes = {{link, {}}};
  auto driver = Open(camera, link);
  std::vector<BYTE> frame(640 * 480 * 3);
  camera.Unplug(link);
  EXPECT_FALSE(driver->Grab(frame).ok());
  EXPECT_FALSE(driver->Grab(frame).ok());
  // Written straight into the map and not through Plug, so the fake announces no change in /dev
  // and only the timed look at the path can find it. The bus differs from the one opened at first,
  // yet it is accepted, since the path is what the table asked for.
  camera.nodes[link] = {"Fake Camera", "usb-0000:00:14.0-4",
                        false};  // another camera on that port, unannounced
  camera.frames = {8};
  // Real time has to pass: the retry interval, plus 100 ms of margin.
  std::this_thread::sleep_for(std::chrono::milliseconds(camera::kRetryBusyMs + 100));
  auto grabbed = driver->Grab(frame);
  ASSERT_TRUE(grabbed.ok()) << grabbed.failure().text;
  EXPECT_EQ(frame[2], 80) << "frame 8";
}

TEST(V4l2Driver, AnotherCameraPluggedInMeanwhileIsNotTaken) {
  FakeCamera camera;
  auto driver = Open(camera);
  std::vector<BYTE> frame(640 * 480 * 3);
  camera.Unplug("/dev/video9");
  EXPECT_FALSE(driver->Grab(frame).ok());
  // Each candidate matches in one respect only: the first has the old bus but another card name,
  // the second the old name on another bus. Opened by number, a camera is recognised by both
  // together.
  const std::pair<const char*, FakeCamera::Node> others[] = {
      {"/dev/video9", {"Other Camera", "usb-0000:00:14.0-1", false}},  // on the same port
      {"/dev/video11", {"Fake Camera", "usb-0000:00:14.0-2", false}},  // a twin on another port
  };
  for (const auto& [path, node] : others) {
    camera.Plug(path, node);
    // A frame is ready for the stranger as well, so a refusal cannot be put down to a missing
    // picture.
    camera.frames = {5};
    auto grabbed = driver->Grab(frame);
    ASSERT_FALSE(grabbed.ok()) << path;
    EXPECT_EQ(grabbed.failure().text, "The camera /dev/video9 was unplugged");
    EXPECT_TRUE(camera.open.empty()) << path << ": looked at, then closed";
  }
  // Plugged with the fake's usual name and bus, the real camera is taken under a new number, which
  // shows that the refusals before it did not end the search.
  camera.Plug("/dev/video14");
  EXPECT_TRUE(driver->Grab(frame).ok());
}

// Back but held by another program: said so, tried again when its node
// changes, and otherwise at most once a second.
TEST(V4l2Driver, CameraThatComesBackBusyIsTriedAgainLater) {
  FakeCamera camera;
  auto driver = Open(camera);
  std::vector<BYTE> frame(640 * 480 * 3);
  camera.Unplug("/dev/video9");
  EXPECT_FALSE(driver->Grab(frame).ok());
  // The third field marks the node as held by another program. The message must name the new node,
  // which means that the camera was recognised although it could not be used.
  camera.Plug("/dev/video10", {"Fake Camera", "usb-0000:00:14.0-1", true});
  camera.frames = {6};
  auto busy = driver->Grab(frame);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.failure().text, "The camera /dev/video10 is busy (in use by another program)");
  EXPECT_TRUE(camera.open.empty());
  // An attempt that ends in busy leaves nothing behind: no descriptor and no mapping.
  EXPECT_EQ(camera.unmapped, camera.mapped);
  std::size_t opens = camera.opened.size();
  // Three grabs in quick succession fall within the retry interval and must open nothing.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(driver->Grab(frame).ok());
  EXPECT_EQ(camera.opened.size(), opens) << "tried again within the second";

  camera.Touch("/dev/video10");  // still busy, but changed: tried at once
  EXPECT_FALSE(driver->Grab(frame).ok());
  // Exactly one more opening: the change to the node overrides the interval once and does not
  // switch it off.
  EXPECT_EQ(camera.opened.size(), opens + 1);

  // Set directly, without Touch, so nothing announces the release and the driver can find it only
  // by waiting out the interval.
  camera.nodes["/dev/video10"].busy = false;  // released, without a change to the node
  std::this_thread::sleep_for(std::chrono::milliseconds(camera::kRetryBusyMs + 100));
  auto grabbed = driver->Grab(frame);
  ASSERT_TRUE(grabbed.ok()) << grabbed.failure().text;
  EXPECT_EQ(frame[2], 60) << "frame 6";
}

// Unplugged and back fifty times, at alternating numbers: at the end one
// descriptor, one set of buffers and no watch are left.
TEST(V4l2Driver, ManyUnplugsLeaveNoDescriptorBufferOrWatch) {
  FakeCamera camera;
  auto driver = Open(camera);
  ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
  std::vector<BYTE> frame(400 * 300 * 2);
  std::string at = "/dev/video9";
  for (int round = 0; round < 50; ++round) {
    camera.Unplug(at);
    ASSERT_FALSE(driver->Grab(frame).ok());
    // Round 0 returns at /dev/video10, round 1 at /dev/video9 and so on, so each unplug has to use
    // the node the camera last came back at.
    at = round % 2 ? "/dev/video9" : "/dev/video10";
    camera.Plug(at);
    camera.frames = {round};
    // The round number is also the frame number; the picture is not compared here, only that it is
    // delivered.
    ASSERT_TRUE(driver->Grab(frame).ok()) << "round " << round;
  }
  EXPECT_EQ(camera.open.size(), 1u);
  // One set of four buffers is live. Any round that forgot a mapping would add to the difference.
  EXPECT_EQ(camera.mapped - camera.unmapped, 4) << "buffers mapped and not unmapped";
  // One watch for each absence, and none left over: it is made anew after an unplug and dropped on
  // the return.
  EXPECT_EQ(camera.watchesMade, 50);
  EXPECT_EQ(camera.watchesLive, 0);
  driver.reset();
  EXPECT_TRUE(camera.open.empty());
  EXPECT_EQ(camera.mapped, camera.unmapped);
}

// A watch that cannot be made (the process's inotify limit) is said, and
// tried again a second later.
TEST(V4l2Driver, WatchThatCannotBeMadeIsSaidAndTriedAgain) {
  FakeCamera camera;
  auto driver = Open(camera);
  std::vector<BYTE> frame(640 * 480 * 3);
  // Set before the unplug, so that the first attempt to watch /dev already fails.
  camera.watchFails = true;
  camera.Unplug("/dev/video9");
  EXPECT_FALSE(driver->Grab(frame).ok());
  auto away = driver->Grab(frame);
  ASSERT_FALSE(away.ok());
  // The reason is added to the usual text because without a watch the driver cannot learn of the
  // return at once.
  EXPECT_EQ(away.failure().text,
            "The camera /dev/video9 was unplugged (cannot watch /dev: Too many open files)");
  camera.watchFails = false;
  camera.Plug("/dev/video9");
  camera.frames = {2};
  // With no watch in place nothing reports the plugging in, so the test waits for the timed
  // attempt.
  std::this_thread::sleep_for(std::chrono::milliseconds(camera::kRetryBusyMs + 100));
  EXPECT_TRUE(driver->Grab(frame).ok());
}

// A stalled camera whose node is gone was unplugged, whatever its driver
// still answers; one whose node is there is only stalled.
TEST(V4l2Driver, StalledCameraWithoutItsNodeIsUnplugged) {
  FakeCamera camera;
  auto driver = Open(camera);
  std::vector<BYTE> frame(640 * 480 * 3);
  auto stalled = driver->Grab(frame);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.failure().text, "The camera /dev/video9 stalled: no frame within 3000 ms");
  // The stall alone does not cost the camera its descriptor: its node still exists, so the driver
  // keeps the stream and can grab again.
  EXPECT_EQ(camera.open.size(), 1u);
  // Only the node is removed, without Unplug, so the device goes on answering as a stalled one.
  // The missing node has to decide, and the descriptor and mappings are then released as after any
  // unplug.
  camera.nodes.erase("/dev/video9");
  auto gone = driver->Grab(frame);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.failure().text, "The camera /dev/video9 was unplugged");
  EXPECT_TRUE(camera.open.empty());
  EXPECT_EQ(camera.mapped, camera.unmapped);
}

TEST(V4l2Driver, FailingDeviceIsReportedInWords) {
  FakeCamera camera;
  auto driver = Open(camera);
  // EIO is not taken for an unplug: the message names the step that failed and adds the system's
  // words for the error.
  camera.failWith[VIDIOC_DQBUF] = EIO;
  std::vector<BYTE> frame(640 * 480 * 3);
  auto grabbed = driver->Grab(frame);
  ASSERT_FALSE(grabbed.ok());
  EXPECT_EQ(grabbed.failure().text,
            "The camera /dev/video9 failed to take a frame: Input/output error");
}

TEST(V4l2Driver, ShortCameraFrameLeavesTheMissingRowsBlack) {
  FakeCamera camera;
  auto driver = Open(camera);
  // 640 * 3 * 240 = 460800 bytes are missing, half of the 921600 in a full frame. The camera sends
  // the top row first, so what is missing is the lower half.
  camera.shortBy = 640 * 3 * 240;  // the bottom half never came
  camera.frames = {20};
  // Filled with 0xee so that a row the driver merely skipped would not pass for black.
  std::vector<BYTE> frame(640 * 480 * 3, 0xee);
  ASSERT_TRUE(driver->Grab(frame).ok());
  EXPECT_EQ(frame[2], 0) << "picture's bottom row (stored first) is black";
  EXPECT_EQ(frame[std::size_t(479) * 1920 + 2], 200) << "picture's top row came";
}

TEST(V4l2Driver, RefusesFormatsItCannotDeliverAndKeepsTheCurrentOne) {
  FakeCamera camera;
  auto driver = Open(camera);
  std::vector<BYTE> before = FormatOf(*driver);
  const std::pair<BITMAPINFOHEADER, const char*> cases[] = {
      {Header(400, 300, 32), "The camera driver offers 8, 16 or 24 bits per pixel, not 32"},
      {Header(400, -300, 16),
       "The camera driver offers bottom-up frames of 1 x 1 to 4096 x 4096, not 400 x -300"},
      {[] {
         auto h = Header(400, 300, 16);
         h.biCompression = BI_BITFIELDS;
         return h;
       }(),
       "The camera driver offers only uncompressed (BI_RGB) formats"},
  };
  for (const auto& [header, text] : cases) {
    auto refused = driver->SetFormat(header);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().text, text);
    // Checked after each refusal: a rejected request must leave no part of itself in the format
    // block, since callers go on decoding frames by it.
    EXPECT_EQ(FormatOf(*driver), before);
  }
}

// What the camera offers -> what is streamed for a 400 x 300 request, and
// the picture coming through it, its centre for another shape.
TEST(V4l2Driver, TakesTheNegotiatedFormatSizeAndRate) {
  using Offer = FakeCamera::Offer;
  constexpr std::uint32_t kEmulated = V4L2_FMT_FLAG_EMULATED;
  // shown is the part of the camera's picture that reaches the output. For 1280 x 720 a 4:3 centre
  // is 720 * 4 / 3 = 960 wide and starts at (1280 - 960) / 2 = 160; for 640 x 360 it is 480 wide
  // and starts at 80.
  struct Case {
    const char* name;
    std::vector<Offer> offers;
    std::uint32_t fourcc;
    int width, height;
    camera::Crop shown;
    double fps;  // set with S_PARM; 0: none
  } cases[] = {
      {"equal sizes: YUYV before MJPEG",
       {{V4L2_PIX_FMT_MJPEG, 0, {{640, 480}}, {30}},
        {V4L2_PIX_FMT_YUYV, 0, {{640, 480}}, {30, 15}}},
       V4L2_PIX_FMT_YUYV,
       640,
       480,
       {0, 0, 640, 480},
       30},
      {"the picture's shape and a covering size before the format",
       {{V4L2_PIX_FMT_YUYV, 0, {{640, 480}}}, {V4L2_PIX_FMT_MJPEG, 0, {{1280, 720}, {320, 240}}}},
       V4L2_PIX_FMT_YUYV,
       640,
       480,
       {0, 0, 640, 480},
       0},
      {"libv4l2's conversions are never the camera's own; 16:9 shows its centre",
       {{V4L2_PIX_FMT_MJPEG, 0, {{1280, 720}}, {60, 30, 25}},
        {V4L2_PIX_FMT_BGR24, kEmulated, {{1280, 720}}},
        {V4L2_PIX_FMT_YUV420, kEmulated, {{1280, 720}}}},
       V4L2_PIX_FMT_MJPEG,
       1280,
       720,
       {160, 0, 960, 720},
       30},
      {"only YUYV, smaller",
       {{V4L2_PIX_FMT_YUYV, 0, {{320, 240}}}},
       V4L2_PIX_FMT_YUYV,
       320,
       240,
       {0, 0, 320, 240},
       0},
      {"a format libv4l2 converts: asked for as BGR24",
       {{V4L2_PIX_FMT_SGRBG8, 0, {{800, 600}}}, {V4L2_PIX_FMT_BGR24, kEmulated, {{800, 600}}}},
       V4L2_PIX_FMT_BGR24,
       800,
       600,
       {0, 0, 800, 600},
       0},
      {"steps: 400 x 300 itself",
       {{V4L2_PIX_FMT_NV12, 0, {}, {}, v4l2_frmsize_stepwise{32, 2592, 2, 32, 1944, 2}}},
       V4L2_PIX_FMT_NV12,
       400,
       300,
       {0, 0, 400, 300},
       0},
      {"grey for an IR camera",
       {{V4L2_PIX_FMT_GREY, 0, {{640, 360}}, {15, 30}}},
       V4L2_PIX_FMT_GREY,
       640,
       360,
       {80, 0, 480, 360},
       30},
  };
  for (const Case& c : cases) {
    FakeCamera camera;
    // The offers must be in place before Open, because the driver already chooses a format and
    // starts streaming there.
    camera.offers = c.offers;
    auto driver = Open(camera);
    ASSERT_TRUE(driver) << c.name;
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok()) << c.name;
    EXPECT_EQ(camera.format, c.fourcc) << c.name;
    EXPECT_EQ(camera.width, c.width) << c.name;
    EXPECT_EQ(camera.height, c.height) << c.name;
    // The device takes a time per frame, so the rate is its inverse: 1/30 s reads as 30. Offers
    // without rates leave the value unset, which counts as 0. Where several rates are listed, 30
    // is the one taken, even with 60 on offer.
    EXPECT_NEAR(camera.timePerFrame
                    ? double(camera.timePerFrame->denominator) / camera.timePerFrame->numerator
                    : 0,
                c.fps, 0.01)
        << c.name;
    camera.frames = {4};
    std::vector<BYTE> frame(400 * 300 * 2);
    auto grabbed = driver->Grab(frame);
    ASSERT_TRUE(grabbed.ok()) << c.name << ": " << grabbed.failure().text;
    // The tolerance of 18 covers what YUV, JPEG and scaling lose. The points compared include the
    // corners, so a wrong crop shows.
    EXPECT_LE(WorstOf(frame, 4, c.width, c.height, c.fourcc, c.shown), 18) << c.name;
  }
}

TEST(V4l2Driver, DrainConvertsOnlyTheNewestFrameOnce) {
  FakeCamera camera;
  camera.offers = {{V4L2_PIX_FMT_MJPEG, 0, {{1280, 720}}}};
  auto driver = Open(camera);
  ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
  camera.frames = {1, 2, 3};
  std::vector<BYTE> frame(400 * 300 * 2);
  // Conversions counts for the whole process, so only differences around the grab mean anything.
  auto before = camera::Conversions();
  int requeued = camera.requeued;
  ASSERT_TRUE(driver->Grab(frame).ok());
  // Three JPEG frames were waiting but one was decoded: the older ones go back to the camera
  // undecoded.
  EXPECT_EQ(camera::Conversions().jpegDecodes - before.jpegDecodes, 1u);
  EXPECT_EQ(camera::Conversions().frames - before.frames, 1u);
  EXPECT_NEAR(camera_frames::DibPixel(frame, 400, 300, 16, 200, 150).r, 30, 12)
      << "frame 3, the newest";
  EXPECT_EQ(camera.requeued - requeued, 3) << "every dequeued buffer goes back";
}

TEST(V4l2Driver, DamagedFramesAreSkippedAndTheVideoGoesOn) {
  using Damage = FakeCamera::Damage;
  struct Case {
    // The flag and the empty frame can be recognised when a buffer is dequeued; a JPEG cut short
    // shows itself only when it is decoded.
    Damage damage;
    std::uint32_t fourcc;
    const char* text;
  } cases[] = {
      {Damage::kErrorFlag, V4L2_PIX_FMT_YUYV,
       "The camera /dev/video9 sent a damaged frame: its driver marked it as failed"},
      {Damage::kEmpty, V4L2_PIX_FMT_YUYV,
       "The camera /dev/video9 sent a damaged frame: it was empty"},
      {Damage::kErrorFlag, V4L2_PIX_FMT_MJPEG,
       "The camera /dev/video9 sent a damaged frame: its driver marked it as failed"},
      {Damage::kEmpty, V4L2_PIX_FMT_MJPEG,
       "The camera /dev/video9 sent a damaged frame: it was empty"},
      {Damage::kCutShort, V4L2_PIX_FMT_MJPEG,
       "The camera /dev/video9 sent a damaged frame: a damaged JPEG picture"},
  };
  for (const Case& c : cases) {
    FakeCamera camera;
    camera.offers = {{c.fourcc, 0, {{640, 480}}}};
    // Damage is keyed by frame number, so 2 and 4 arrive spoilt while 3 and 5 are good.
    camera.damaged = {{2, c.damage}, {4, c.damage}};
    auto driver = Open(camera);
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
    std::vector<BYTE> frame(400 * 300 * 2, 0xee);
    camera.frames = {2};
    auto grabbed = driver->Grab(frame);
    ASSERT_FALSE(grabbed.ok());
    // Only the beginning is compared, as the driver may add details after it.
    EXPECT_EQ(grabbed.failure().text.substr(0, std::strlen(c.text)), c.text);
    // The caller's buffer must be untouched after a failure, down to the last byte, so that it can
    // keep showing the picture it had.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xee), long(frame.size()))
        << c.text << ": no garbage";
    // A good frame then goes through; a damaged newest one (by its flags)
    // gives way to the good one before it.
    camera.frames = {3};
    ASSERT_TRUE(driver->Grab(frame).ok()) << c.text;
    EXPECT_NEAR(camera_frames::DibPixel(frame, 400, 300, 16, 0, 0).r, 30, 12);
    // Frame 4 is the newest here and frame 5 the one before it, so a red of 50 proves the step
    // back.
    camera.frames = {5, 4};
    // Left out for the JPEG cut short: that damage is found in decoding, after the older frame has
    // been passed over, so there is nothing to step back to.
    if (c.damage != Damage::kCutShort) {
      ASSERT_TRUE(driver->Grab(frame).ok()) << c.text;
      EXPECT_NEAR(camera_frames::DibPixel(frame, 400, 300, 16, 0, 0).r, 50, 12);
    }
    EXPECT_EQ(camera.queued.size(), 4u) << c.text << ": every buffer back with the camera";
  }
}

TEST(V4l2Driver, UnknownBufferIndexLosesNoBuffer) {
  FakeCamera camera;
  auto driver = Open(camera);
  camera.damaged = {{101, FakeCamera::Damage::kUnknownIndex}};
  std::vector<BYTE> frame(640 * 480 * 3);
  // Six rounds are more than the four buffers, so losing one per round would starve the camera
  // before the loop ends.
  for (int round = 0; round < 6; ++round) {
    // A good frame is dequeued ahead of the one with the bad index; its buffer must be given back
    // although the grab fails.
    camera.frames = {1, 101};
    auto grabbed = driver->Grab(frame);
    ASSERT_FALSE(grabbed.ok());
    EXPECT_EQ(grabbed.failure().text, "The camera /dev/video9 returned an unknown buffer");
    camera.frames = {2};
    auto next = driver->Grab(frame);
    ASSERT_TRUE(next.ok()) << "round " << round << ": " << next.failure().text;
  }
  EXPECT_EQ(camera.queued.size(), 4u);
}

// A restart that fails keeps no size: asking again starts the camera afresh.
TEST(V4l2Driver, FailedRestartIsRetriedByTheNextRequest) {
  const std::pair<unsigned long, int> failures[] = {{VIDIOC_STREAMON, EBUSY},
                                                    {VIDIOC_QBUF, EIO},
                                                    {VIDIOC_QUERYBUF, EINVAL},
                                                    {VIDIOC_REQBUFS, ENOMEM}};
  for (auto [request, error] : failures) {
    FakeCamera camera;
    auto driver = Open(camera);
    // Set after Open, so the first start succeeds and the failure hits the restart that SetFormat
    // makes for the new size.
    camera.failWith[request] = error;
    EXPECT_FALSE(driver->SetFormat(Header(400, 300, 16)).ok()) << request;
    std::vector<BYTE> frame(400 * 300 * 2);
    // After the failed restart nothing is streaming, and a grab must say so instead of giving a
    // frame of the old size.
    EXPECT_FALSE(driver->Grab(frame).ok());
    camera.failWith.clear();
    // The very same request as before. If the driver had noted 400 x 300 as done, it would skip
    // the restart and the stream would stay off.
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok()) << request;
    EXPECT_TRUE(camera.streaming);
    camera.frames = {1};
    auto grabbed = driver->Grab(frame);
    EXPECT_TRUE(grabbed.ok()) << request << ": " << grabbed.failure().text;
  }
}

}  // namespace

namespace {

// What a user who asks is told (VIDWIN_DEBUG, the camera report): who the
// camera is, every format with its sizes, the one taken and why, the unplug
// and the return, and the run's counts.
TEST(V4l2Driver, NotesTellTheCameraItsFormatsTheChoiceAndWhatHappened) {
  // Static because the message handler has to convert to a plain function pointer and so can
  // capture nothing; a static can be named in it without a capture. It is cleared for the case
  // that the test is run repeatedly in one process.
  static std::vector<std::string> notes;
  notes.clear();
  QtMessageHandler before =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        notes.push_back(text.toStdString());
      });
  {
    // Lives in a block of its own so that the driver is destroyed, and writes its closing counts,
    // while the handler is still installed.
    FakeCamera camera;
    camera.offers = {{V4L2_PIX_FMT_MJPEG, 0, {{1280, 720}, {640, 480}}, {30}},
                     {V4L2_PIX_FMT_YUYV, 0, {{640, 480}, {320, 240}}, {30}},
                     {V4L2_PIX_FMT_H264, 0, {{1920, 1080}}, {30}},
                     {V4L2_PIX_FMT_BGR24, V4L2_FMT_FLAG_EMULATED, {{640, 480}}, {30}}};
    camera.damaged = {{2, FakeCamera::Damage::kErrorFlag}};
    auto driver = Open(camera);
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
    std::vector<BYTE> frame(400 * 300 * 2);
    camera.frames = {1};
    EXPECT_TRUE(driver->Grab(frame).ok());
    camera.frames = {2};
    EXPECT_FALSE(driver->Grab(frame).ok());
    camera.Unplug("/dev/video9");
    EXPECT_FALSE(driver->Grab(frame).ok());
    camera.Plug("/dev/video11");
    camera.frames = {3};
    EXPECT_TRUE(driver->Grab(frame).ok());
  }
  qInstallMessageHandler(before);
  // The reason for the choice appears in two notes, when the format is first taken and when the
  // camera is back, and must read the same in both.
  const std::string by =
      ": the smallest size of the picture's shape that covers 400 x 300 at 15 fps or more; of the "
      "formats there "
      "the cheapest to convert";
  const std::string driver = fake::MultiPlanarRun() ? "\", multi-planar" : "\"";
  const std::vector<std::string> want = {
      ": camera /dev/video9: card \"Fake Camera\", bus \"usb-0000:00:14.0-1\", driver \"" + driver,
      ": camera /dev/video9 offers MJPG: 1280 x 720 at 30 fps, 640 x 480 at 30 fps",
      ": camera /dev/video9 offers YUYV: 640 x 480 at 30 fps, 320 x 240 at 30 fps",
      ": camera /dev/video9 offers H264 (which vidwin cannot use): 1920 x 1080 at 30 fps",
      ": camera /dev/video9 offers BGR3 (libv4l2's conversion): 640 x 480 at 30 fps",
      ": camera /dev/video9 takes YUYV 640 x 480 at 30 fps for frames of 400 x 300" + by,
      ": camera /dev/video9 was unplugged after 1 frames delivered; watching for its return",
  };
  // Seven fixed notes, then the return and the closing counts: nine at least. Asserted first,
  // because the indexing below relies on it.
  ASSERT_GE(notes.size(), want.size() + 2);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(notes[i], want[i]);
  // The note of the return holds a time in milliseconds that differs from run to run, so the text
  // before it and the text after it are checked apart.
  EXPECT_EQ(notes[want.size()].substr(0, 32), ": camera back at /dev/video11 af");
  EXPECT_NE(
      notes[want.size()].find(" ms, takes YUYV 640 x 480 at 30 fps for frames of 400 x 300" + by),
      std::string::npos)
      << notes[want.size()];
  // Frames 1 and 3 were delivered and frame 2 was damaged. The totals span the unplug, while the
  // name is that of the node the camera came back at.
  EXPECT_EQ(
      notes.back(),
      ": camera /dev/video11: 2 frames delivered, 1 damaged, unplugged 1 times, back 1 times");
}

// A camera behind an ISP that speaks only the multi-planar API, as a
// Rockchip board's: its formats with planes apart give the picture, with
// the newest-frame rule, unplug and return.
TEST(V4l2Driver, MultiPlanarCameraWithPlanesApartGivesThePicture) {
  for (std::uint32_t fourcc :
       {V4L2_PIX_FMT_NV12M, V4L2_PIX_FMT_NV21M, V4L2_PIX_FMT_YUV420M, V4L2_PIX_FMT_YUV444M}) {
    SCOPED_TRACE(camera::FourCcText(fourcc));
    FakeCamera camera;
    camera.multiPlanar = true;
    camera.padding = 32;  // an ISP's rows are aligned
    camera.offers = {{fourcc, 0, {{640, 480}, {1920, 1080}}, {30}}};
    auto driver = Open(camera);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
    EXPECT_EQ(camera.format, fourcc);
    // NV12M and NV21M keep brightness in one buffer and the paired colour samples in a second;
    // YUV420M and YUV444M have a buffer for each of the three components.
    EXPECT_EQ(camera.planes, fourcc == V4L2_PIX_FMT_NV12M || fourcc == V4L2_PIX_FMT_NV21M ? 2 : 3)
        << "buffers apart";
    camera.frames = {1, 2, 3};
    std::vector<BYTE> frame(400 * 300 * 2);
    ASSERT_TRUE(driver->Grab(frame).ok());
    // A plane taken from another buffer or with the wrong row length would shift the colours at
    // some of the places compared.
    EXPECT_LE(WorstOf(frame, 3, 640, 480), 18) << "the newest frame, every plane in place";
    EXPECT_EQ(camera.queued.size(), 4u) << "every buffer back with the camera";
    camera.Unplug("/dev/video9");
    EXPECT_FALSE(driver->Grab(frame).ok());
    camera.Plug("/dev/video9");
    camera.frames = {8};
    ASSERT_TRUE(driver->Grab(frame).ok());
    EXPECT_LE(WorstOf(frame, 8, 640, 480), 18) << "back";
    driver.reset();
    // Compared as totals, because a frame buffer here has two or three mappings, and the unplug in
    // between has already undone one full set.
    EXPECT_EQ(camera.mapped, camera.unmapped) << "every plane's mapping undone";
  }
}

// Frames as real cameras send them: shown, or skipped as damaged, and the
// video goes on with the next good one.
TEST(V4l2Driver, FramesAsRealCamerasSendThem) {
  struct Case {
    const char* name;
    std::uint32_t fourcc;
    std::function<void(FakeCamera&)> arrange;
    bool shown;  // else skipped as damaged
  } cases[] = {
      {"rows longer than their pixels", V4L2_PIX_FMT_YUYV, [](FakeCamera& c) { c.padding = 128; },
       true},
      {"NV12 rows padded", V4L2_PIX_FMT_NV12, [](FakeCamera& c) { c.padding = 64; }, true},
      {"a buffer larger than the frame", V4L2_PIX_FMT_YUV420,
       [](FakeCamera& c) { c.extraImage = 100000; }, true},
      {"MJPEG without Huffman tables", V4L2_PIX_FMT_MJPEG,
       [](FakeCamera& c) { c.jpeg.huffmanTables = false; }, true},
      {"MJPEG with bytes after its end", V4L2_PIX_FMT_MJPEG,
       [](FakeCamera& c) { c.trailing = 3000; }, true},
      {"MJPEG cut short", V4L2_PIX_FMT_MJPEG,
       [](FakeCamera& c) {
         c.damaged = {{5, FakeCamera::Damage::kCutShort}};
       },
       false},
      {"MJPEG garbage", V4L2_PIX_FMT_MJPEG,
       [](FakeCamera& c) {
         c.damaged = {{5, FakeCamera::Damage::kGarbage}};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCamera camera;
    // Run before the driver opens, since padding and extra bytes shape the layout that is
    // negotiated then.
    c.arrange(camera);
    camera.offers = {{c.fourcc, 0, {{640, 480}}}};
    auto driver = Open(camera);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
    std::vector<BYTE> frame(400 * 300 * 2);
    camera.frames = {5};
    auto grabbed = driver->Grab(frame);
    EXPECT_EQ(grabbed.ok(), c.shown) << (grabbed.ok() ? "shown" : grabbed.failure().text);
    if (grabbed.ok()) {
      // JPEG is allowed 24 instead of 18, as its compression adds its own loss to that of the
      // colour conversion.
      EXPECT_LE(WorstOf(frame, 5, 640, 480), c.fourcc == V4L2_PIX_FMT_MJPEG ? 24 : 18);
    }
    // Only the damage is lifted; padding, trailing bytes or missing tables stay, so the second
    // frame also shows that these work more than once.
    camera.damaged.clear();
    camera.frames = {6};
    ASSERT_TRUE(driver->Grab(frame).ok());
    EXPECT_LE(WorstOf(frame, 6, 640, 480), c.fourcc == V4L2_PIX_FMT_MJPEG ? 24 : 18)
        << "the next frame";
  }
  // A camera's first frames are garbage: skipped, the first good one shown.
  FakeCamera camera;
  camera.offers = {{V4L2_PIX_FMT_MJPEG, 0, {{640, 480}}}};
  camera.damaged = {{0, FakeCamera::Damage::kGarbage}, {1, FakeCamera::Damage::kGarbage}};
  auto driver = Open(camera);
  ASSERT_TRUE(driver->SetFormat(Header(400, 300, 16)).ok());
  std::vector<BYTE> frame(400 * 300 * 2);
  // Frame 0 comes alone, so the grab has nothing good to give and fails.
  camera.frames = {0};
  EXPECT_FALSE(driver->Grab(frame).ok());
  // Here the good frame 2 is the newest, so the garbage before it is passed over and the earlier
  // failure leaves no trace.
  camera.frames = {1, 2};
  ASSERT_TRUE(driver->Grab(frame).ok());
  EXPECT_LE(WorstOf(frame, 2, 640, 480), 24);
}

}  // namespace
