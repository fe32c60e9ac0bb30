// The V4L2 driver against a fake camera behind the device seam: sizes,
// conversion, newest-frame grabbing and every failure path.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "capture/v4l2_driver.h"

namespace {

using capture::V4l2Device;

// Spacing of the offsets under which the fake hands out its buffers: VIDIOC_QUERYBUF gives buffer
// 2 the offset 8192, and Mmap divides that by 4096 to get 2 back.
constexpr off_t kPage = 4096;

// A camera that offers BGR24 at a few discrete sizes. Frame k has pixel
// (x, y) = blue x, green y, red 10 k (each modulo 256).
class FakeCamera : public V4l2Device {
 public:
  std::vector<std::pair<int, int>> sizes = {{640, 480}, {320, 240}, {1280, 720}};
  int openErrno = 0;
  std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::uint32_t deliveredFormat = V4L2_PIX_FMT_BGR24;
  std::map<unsigned long, int> failWith;  // ioctl request -> errno
  std::deque<int> frames;                 // frame numbers ready to dequeue, oldest first
  // With no frame ready, the fake reports a timeout at once, so tests of stalls do not really
  // wait.
  Wait pollAnswer = Wait::kTimedOut;
  std::vector<int> pollTimeouts;
  std::size_t shortBy = 0;  // bytes missing from each delivered frame
  int width = 640, height = 480;
  // These stand for the mapped memory. Mmap hands out pointers into them, which stay valid until
  // the next VIDIOC_REQBUFS replaces the buffers.
  std::vector<std::vector<BYTE>> buffers;
  // Indices of the buffers the camera may fill, in the order they were queued.
  std::deque<int> queued;
  // requeued also counts the buffers queued while opening, so a test has to compare it with an
  // earlier value.
  int requeued = 0, dequeueCalls = 0, unmapped = 0;
  bool streaming = false, closed = false;

  int Open(const std::string&, int) override {
    // The comma sets errno first and then returns -1, the way a failing system call reports; the
    // other failures in this class do the same.
    if (openErrno) return errno = openErrno, -1;
    return 7;
  }
  int Close(int) override { return closed = true, 0; }
  void* Mmap(int, std::size_t length, off_t offset) override {
    std::size_t i = std::size_t(offset / kPage);
    // A mapping must name an existing buffer and cover exactly its whole length.
    if (i >= buffers.size() || length != buffers[i].size()) return errno = EINVAL, MAP_FAILED;
    return buffers[i].data();
  }
  // Nothing is freed here, as the vectors own the memory; the count lets a test see that each
  // mapping was given back.
  int Munmap(void*, std::size_t) override { return ++unmapped, 0; }
  Wait Poll(int, int timeoutMs) override {
    pollTimeouts.push_back(timeoutMs);
    return pollAnswer;
  }

  int Ioctl(int, unsigned long request, void* arg) override {
    // Planned failures come before the switch, so a failing request changes no state and does not
    // raise dequeueCalls either.
    if (auto it = failWith.find(request); it != failWith.end()) return errno = it->second, -1;
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        // V4L2_CAP_DEVICE_CAPS tells the reader that device_caps is filled in, so both fields
        // carry the abilities under test.
        c->capabilities = caps | V4L2_CAP_DEVICE_CAPS;
        c->device_caps = caps;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(arg);
        // EINVAL for an index past the end is how V4L2 ends an enumeration; other pixel formats
        // have no sizes at all.
        if (e->pixel_format != V4L2_PIX_FMT_BGR24 || e->index >= sizes.size()) return errno = EINVAL, -1;
        e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e->discrete = {std::uint32_t(sizes[e->index].first), std::uint32_t(sizes[e->index].second)};
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        // Any size is accepted as asked, without a look at the list above, so width and height
        // afterwards show what the driver chose.
        if (request == VIDIOC_S_FMT) width = int(f->fmt.pix.width), height = int(f->fmt.pix.height);
        f->fmt.pix.width = std::uint32_t(width);
        f->fmt.pix.height = std::uint32_t(height);
        f->fmt.pix.pixelformat = deliveredFormat;
        // Rows have no padding: 640 pixels take 1920 bytes, and 480 such rows 921600.
        f->fmt.pix.bytesperline = std::uint32_t(width * 3);
        f->fmt.pix.sizeimage = std::uint32_t(width * height * 3);
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        r->count = std::min(r->count, 4u);
        // The buffers get the size of the current format, so a new format must be set before
        // buffers are requested.
        buffers.assign(r->count, std::vector<BYTE>(std::size_t(width * height * 3)));
        queued.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        b->length = std::uint32_t(buffers[b->index].size());
        b->m.offset = std::uint32_t(b->index * kPage);
        return 0;
      }
      case VIDIOC_QBUF:
        queued.push_back(int(static_cast<v4l2_buffer*>(arg)->index));
        ++requeued;
        return 0;
      case VIDIOC_DQBUF: {
        ++dequeueCalls;
        // A frame needs both a picture that is ready and a buffer to put it in. EAGAIN is the
        // answer of a non-blocking device that has nothing to give.
        if (frames.empty() || queued.empty()) return errno = EAGAIN, -1;
        auto* b = static_cast<v4l2_buffer*>(arg);
        int k = frames.front();
        frames.pop_front();
        b->index = std::uint32_t(queued.front());
        queued.pop_front();
        std::vector<BYTE>& data = buffers[b->index];
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            BYTE* p = data.data() + std::size_t(y * width + x) * 3;
            p[0] = BYTE(x), p[1] = BYTE(y), p[2] = BYTE(10 * k);
          }
        // The buffer is filled completely even when shortBy is set; only bytesused tells the
        // driver how much of it counts.
        b->bytesused = std::uint32_t(data.size() - shortBy);
        return 0;
      }
      case VIDIOC_STREAMON:
        return streaming = true, 0;
      case VIDIOC_STREAMOFF:
        return streaming = false, 0;
      default:
        return errno = ENOTTY, -1;
    }
  }
};

BITMAPINFOHEADER Header(int w, int h, int bits) {
  // 40 is the size of the header itself. For 400 x 300 at 16 bits the image size is 800 * 300 =
  // 240000 bytes.
  return BITMAPINFOHEADER{40, w, h, 1, WORD(bits), BI_RGB, DWORD(DibRowBytes(w, bits) * h), 0, 0, 0, 0};
}

// A copy of the driver's format block, which the driver only lends.
std::vector<BYTE> FormatOf(const capture::Driver& driver) {
  std::span<const BYTE> format = driver.Format();
  return {format.begin(), format.end()};
}

// The driver keeps using the camera until it is destroyed, so tests declare the camera first and
// it outlives the driver.
std::unique_ptr<capture::Driver> Open(FakeCamera& camera) {
  auto opened = capture::OpenV4l2("/dev/video9", camera);
  if (!opened.ok()) {
    ADD_FAILURE() << opened.failure().text;
    return nullptr;
  }
  return std::move(opened.value());
}

std::string OpenFailure(FakeCamera& camera) {
  auto opened = capture::OpenV4l2("/dev/video9", camera);
  // An unexpected success gives a text that matches no expected message, so the comparison fails
  // readably.
  return opened.ok() ? "opened" : opened.failure().text;
}

TEST(V4l2Driver, OpeningFailuresSayWhatIsWrong) {
  struct Case {
    std::function<void(FakeCamera&)> arrange;
    const char* text;
  } cases[] = {
      {[](FakeCamera& c) { c.openErrno = ENOENT; }, "There is no camera at /dev/video9"},
      {[](FakeCamera& c) { c.openErrno = EBUSY; }, "The camera /dev/video9 is busy (in use by another program)"},
      {[](FakeCamera& c) { c.openErrno = EACCES; }, "No permission to use the camera /dev/video9"},
      {[](FakeCamera& c) { c.caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING; },
       "/dev/video9 is not a video capture device"},
      {[](FakeCamera& c) { c.caps = V4L2_CAP_VIDEO_CAPTURE; }, "The camera /dev/video9 cannot stream frames"},
      {[](FakeCamera& c) { c.deliveredFormat = V4L2_PIX_FMT_YUYV; }, "The camera /dev/video9 offers no RGB frames"},
      {[](FakeCamera& c) { c.failWith[VIDIOC_STREAMON] = EBUSY; },
       "The camera /dev/video9 is busy (in use by another program)"},
      {[](FakeCamera& c) { c.failWith[VIDIOC_REQBUFS] = ENOMEM; },
       "The camera /dev/video9 failed to set up its buffers: Cannot allocate memory"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh camera, so that one planned fault cannot reach the next case.
    FakeCamera camera;
    c.arrange(camera);
    EXPECT_EQ(OpenFailure(camera), c.text);
  }
}

TEST(V4l2Driver, StreamsFromTheConnectAtTheCamerasSizeIn24Bits) {
  FakeCamera camera;
  auto driver = Open(camera);
  EXPECT_TRUE(camera.streaming);
  // All four buffers granted are with the camera before the first grab.
  EXPECT_EQ(camera.queued.size(), 4u);
  std::vector<BYTE> format = FormatOf(*driver);
  // A 24-bit format is the bare header, with no colour table behind it.
  ASSERT_EQ(format.size(), 40u);
  BITMAPINFOHEADER h;
  std::memcpy(&h, format.data(), 40);
  EXPECT_EQ(h.biWidth, 640);
  EXPECT_EQ(h.biHeight, 480);
  EXPECT_EQ(h.biBitCount, 24);
  // Destroying the driver must stop the stream, unmap all four buffers and close the device.
  driver.reset();
  EXPECT_FALSE(camera.streaming);
  EXPECT_EQ(camera.unmapped, 4);
  EXPECT_TRUE(camera.closed);
}

TEST(V4l2Driver, TakesTheNearestSizeAndScalesToExactlyTheFormatAsked) {
  FakeCamera camera;
  auto driver = Open(camera);
  // SetFormat returns a failure or nothing, so false here means that the format was taken.
  ASSERT_FALSE(driver->SetFormat(Header(400, 300, 16)));
  // |dw| + |dh|: 320 x 240 is 140 away, 640 x 480 is 420.
  EXPECT_EQ(camera.width, 320);
  EXPECT_EQ(camera.height, 240);
  BITMAPINFOHEADER h;
  std::memcpy(&h, driver->Format().data(), 40);
  EXPECT_EQ(h.biWidth, 400);
  EXPECT_EQ(h.biHeight, 300);
  EXPECT_EQ(h.biBitCount, 16);

  camera.frames = {3};
  std::vector<BYTE> frame(240000);
  auto grabbed = driver->Grab(frame);
  ASSERT_TRUE(grabbed.ok()) << grabbed.failure().text;
  EXPECT_EQ(grabbed.value(), 240000u);
  for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {0, 299}, {123, 77}, {250, 299}}) {
    // The nearest camera pixel, rounded down: picture (123, 77) comes from camera pixel (98, 61).
    int cx = x * 320 / 400, cy = y * 240 / 300;
    const BYTE* p = frame.data() + std::size_t(299 - y) * 800 + std::size_t(x) * 2;  // bottom-up
    // 16-bit pixels are stored low byte first, with five bits per colour: red from bit 10, green
    // from bit 5, blue from bit 0. Frame 3 has red 30, which becomes 30 >> 3 = 3.
    unsigned v = p[0] | p[1] << 8;
    EXPECT_EQ(v >> 10 & 31, 30u >> 3) << x << "," << y << " red";
    EXPECT_EQ(v >> 5 & 31, unsigned(cy & 255) >> 3) << x << "," << y << " green";
    // The camera's colours wrap at 256: column 399 reads camera column 319, whose blue is 63,
    // stored as 7.
    EXPECT_EQ(v & 31, unsigned(cx & 255) >> 3) << x << "," << y << " blue";
  }
}

TEST(V4l2Driver, EightAndTwentyFourBitFramesCarryTheCamerasColours) {
  FakeCamera camera;
  auto driver = Open(camera);
  ASSERT_FALSE(driver->SetFormat(Header(640, 480, 24)));
  camera.frames = {2};
  std::vector<BYTE> frame(640 * 480 * 3);
  ASSERT_TRUE(driver->Grab(frame).ok());
  // Rows are stored bottom-up, so the picture's top row is stored row 479. A pixel's bytes are
  // blue, green, red, and frame 2 has red 20.
  const BYTE* top = frame.data() + std::size_t(479) * 1920 + 5 * 3;  // picture (5, 0)
  EXPECT_EQ(top[0], 5);
  EXPECT_EQ(top[1], 0);
  EXPECT_EQ(top[2], 20);

  ASSERT_FALSE(driver->SetFormat(Header(640, 480, 8)));
  std::vector<BYTE> format = FormatOf(*driver);
  // The table has 256 entries of four bytes behind the 40-byte header.
  ASSERT_EQ(format.size(), 40u + 1024u) << "an 8-bit format carries its colour table";
  camera.frames = {25};  // red 250
  std::vector<BYTE> indexed(640 * 480);
  ASSERT_TRUE(driver->Grab(indexed).ok());
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(format.data() + 40);
  const RGBQUAD& c = table[indexed[std::size_t(479) * 640 + 255]];  // picture (255, 0)
  // The camera's pixel is blue 255, green 0, red 250. A table of 256 colours can only come near
  // that, so red and blue have lower limits instead of exact values.
  EXPECT_GE(c.rgbRed, 219);
  EXPECT_GE(c.rgbBlue, 170);
  EXPECT_EQ(c.rgbGreen, 0);
}

TEST(V4l2Driver, GrabTakesTheNewestFrameAndGivesTheOthersBack) {
  FakeCamera camera;
  auto driver = Open(camera);
  camera.frames = {1, 2, 3};
  std::vector<BYTE> frame(640 * 480 * 3);
  // Taken after opening, so the four buffers queued there are not counted.
  int before = camera.requeued;
  ASSERT_TRUE(driver->Grab(frame).ok());
  EXPECT_EQ(frame[2], 30) << "frame 3, the newest";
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
  // One grab makes one wait, and the first frame gets the longer limit.
  EXPECT_EQ(camera.pollTimeouts, std::vector<int>{capture::kFirstFrameTimeoutMs});
  camera.frames = {1};
  ASSERT_TRUE(driver->Grab(frame).ok());
  // The only frame went to the grab before, so this one has to wait, now with the limit for a
  // camera that has already delivered.
  EXPECT_FALSE(driver->Grab(frame).ok());
  EXPECT_EQ(camera.pollTimeouts.back(), capture::kFrameTimeoutMs) << "later waits are shorter";
}

TEST(V4l2Driver, UnpluggedCameraFailsEveryLaterCallWithoutTouchingTheDevice) {
  for (bool duringWait : {false, true}) {
    FakeCamera camera;
    auto driver = Open(camera);
    // The loss can show in two ways: the wait reports it, or taking a frame fails with ENODEV.
    // Both must lead to the same message.
    if (duringWait) camera.pollAnswer = V4l2Device::Wait::kGone;
    else camera.failWith[VIDIOC_DQBUF] = ENODEV;
    std::vector<BYTE> frame(640 * 480 * 3);
    auto grabbed = driver->Grab(frame);
    ASSERT_FALSE(grabbed.ok());
    EXPECT_EQ(grabbed.failure().text, "The camera /dev/video9 was unplugged");
    int calls = camera.dequeueCalls;
    EXPECT_FALSE(driver->Grab(frame).ok());
    // Comparing with nullopt asks for a failure: a lost camera must refuse even a format it would
    // otherwise offer.
    EXPECT_FALSE(driver->SetFormat(Header(320, 240, 16)) == std::nullopt);
    EXPECT_EQ(camera.dequeueCalls, calls);
  }
}

TEST(V4l2Driver, FailingDeviceIsReportedInWords) {
  FakeCamera camera;
  auto driver = Open(camera);
  // Planned only after opening, so the fault meets the grab and not the setup.
  camera.failWith[VIDIOC_DQBUF] = EIO;
  std::vector<BYTE> frame(640 * 480 * 3);
  auto grabbed = driver->Grab(frame);
  ASSERT_FALSE(grabbed.ok());
  EXPECT_EQ(grabbed.failure().text, "The camera /dev/video9 failed to take a frame: Input/output error");
}

TEST(V4l2Driver, ShortCameraFrameLeavesTheMissingRowsBlack) {
  FakeCamera camera;
  auto driver = Open(camera);
  // 640 * 3 * 240 = 460800 of the 921600 bytes are missing, so only picture rows 0 to 239 arrive.
  camera.shortBy = 640 * 3 * 240;  // the bottom half never came
  camera.frames = {20};
  // The filling 0xee is neither black nor the frame's red 200, so a row the driver leaves
  // unwritten would be noticed.
  std::vector<BYTE> frame(640 * 480 * 3, 0xee);
  ASSERT_TRUE(driver->Grab(frame).ok());
  EXPECT_EQ(frame[2], 0) << "picture's bottom row (stored first) is black";
  EXPECT_EQ(frame[std::size_t(479) * 1920 + 2], 200) << "picture's top row came";
}

TEST(V4l2Driver, RefusesFormatsItCannotDeliverAndKeepsTheCurrentOne) {
  FakeCamera camera;
  auto driver = Open(camera);
  std::vector<BYTE> before = FormatOf(*driver);
  // Each header breaks one rule: the bit depth, the height (negative means top-down in a DIB) or
  // the compression.
  const std::pair<BITMAPINFOHEADER, const char*> cases[] = {
      {Header(400, 300, 32), "The camera driver offers 8, 16 or 24 bits per pixel, not 32"},
      {Header(400, -300, 16), "The camera driver offers bottom-up frames of 1 x 1 to 4096 x 4096, not 400 x -300"},
      {[] { auto h = Header(400, 300, 16); h.biCompression = BI_BITFIELDS; return h; }(),
       "The camera driver offers only uncompressed (BI_RGB) formats"},
  };
  for (const auto& [header, text] : cases) {
    auto refused = driver->SetFormat(header);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, text);
    // The whole block is compared after each refusal, so a half-applied format would show.
    EXPECT_EQ(FormatOf(*driver), before);
  }
}

}  // namespace
