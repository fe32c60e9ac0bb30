// The stand-in camera's answers, through its own v4l2_* calls (the module
// loaded as a program preloads it): a listing's formats with what libv4l2
// adds, the size and interval a driver would settle on, frames of the
// format set in one buffer or one a plane, and no stream of what it cannot
// make.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "camera_frames.h"
#include "frames.h"

namespace {

using camera_replay::MakeFrame;

constexpr char kListing[] = R"(
$ v4l2-ctl -d /dev/video0 --list-formats-ext
ioctl: VIDIOC_ENUM_FMT
	Type: Video Capture Multiplanar

	[0]: 'NM12' (Y/UV 4:2:0 (N-C))
		Size: Stepwise 32x16 - 1920x1080 with step 8/8
	[1]: 'YU12' (Planar YUV 4:2:0)
		Size: Stepwise 32x16 - 1920x1080 with step 8/8
$ v4l2-ctl -d /dev/video1 --list-formats-ext
ioctl: VIDIOC_ENUM_FMT
	Type: Video Capture

	[0]: 'BA81' (8-bit Bayer BGBG/GRGR)
		Size: Discrete 640x480
			Interval: Discrete 0.067s (15.000 fps)
			Interval: Discrete 0.033s (30.000 fps)
			Interval: Discrete 0.017s (60.000 fps)
		Size: Discrete 320x240
			Interval: Discrete 0.033s (30.000 fps)
	[1]: 'H264' (H.264, compressed)
		Size: Discrete 640x480
)";

struct Calls {
  int (*open)(const char*, int, ...);
  int (*close)(int);
  int (*ioctl)(int, unsigned long, ...);
  void* (*mmap)(void*, size_t, int, int, int, std::int64_t);
  int (*kernelIoctl)(int, unsigned long, ...);  // ioctl(2), past libv4l2
};

// A stand-in camera of its own: the module loaded from a copy named
// `name`, so that each has its camera, reading `listing` with the quirks
// `quirks` (CAMERA_REPLAY_QUIRKS) when first called.
Calls Load(const std::string& name, const char* listing, const char* quirks) {
  // A folder of this process's: the tests run side by side.
  std::string dir = testing::TempDir() + "/stand-in-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string file = dir + "/" + name + "-listing.txt", module = dir + "/" + name + ".so";
  std::ofstream(file) << listing;
  std::filesystem::copy_file(CAMERA_STANDIN, module,
                             std::filesystem::copy_options::overwrite_existing);
  setenv("CAMERA_REPLAY", file.c_str(), 1);
  setenv("CAMERA_REPLAY_QUIRKS", quirks, 1);
  void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(loaded, nullptr) << dlerror();
  Calls c{};
  if (loaded) {
    c.open = reinterpret_cast<decltype(c.open)>(dlsym(loaded, "v4l2_open"));
    c.close = reinterpret_cast<decltype(c.close)>(dlsym(loaded, "v4l2_close"));
    c.ioctl = reinterpret_cast<decltype(c.ioctl)>(dlsym(loaded, "v4l2_ioctl"));
    c.mmap = reinterpret_cast<decltype(c.mmap)>(dlsym(loaded, "v4l2_mmap"));
    c.kernelIoctl = reinterpret_cast<decltype(c.kernelIoctl)>(dlsym(loaded, "ioctl"));
    // The first call reads the listing; then it may go.
    EXPECT_EQ(c.open("/dev/none", O_RDWR), -1);
  }
  unsetenv("CAMERA_REPLAY_QUIRKS");
  std::filesystem::remove_all(dir);
  return c;
}

const Calls& StandIn() {
  static Calls calls = Load("stand-in", kListing, "");
  return calls;
}

class Node {
 public:
  explicit Node(const char* path, const Calls& camera = StandIn())
      : camera_(camera), fd_(camera.open ? camera.open(path, O_RDWR | O_NONBLOCK) : -1) {}
  ~Node() {
    if (fd_ >= 0) camera_.close(fd_);
  }
  int fd() const { return fd_; }
  const Calls& camera() const { return camera_; }
  template <typename T>
  int Ioctl(unsigned long request, T& arg) const {
    return camera_.ioctl(fd_, request, &arg);
  }

 private:
  const Calls& camera_;
  int fd_;
};

std::string Fourcc(std::uint32_t f) {
  return camera::FourCcText(f);
}

v4l2_pix_format Pix(std::uint32_t width, std::uint32_t height, std::uint32_t fourcc) {
  v4l2_pix_format p{};
  p.width = width, p.height = height, p.pixelformat = fourcc;
  return p;
}

TEST(StandIn, ListsTheCamerasFormatsAndWhatLibv4l2AddsToThem) {
  Node bayer("/dev/video1");
  ASSERT_GE(bayer.fd(), 0);
  v4l2_capability cap{};
  ASSERT_EQ(bayer.Ioctl(VIDIOC_QUERYCAP, cap), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cap.card)), "stand-in-listing.txt");
  EXPECT_TRUE(cap.device_caps & V4L2_CAP_VIDEO_CAPTURE);
  std::string formats;
  for (std::uint32_t i = 0;; ++i) {
    v4l2_fmtdesc d{};
    d.index = i, d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (bayer.Ioctl(VIDIOC_ENUM_FMT, d) != 0) break;
    formats += Fourcc(d.pixelformat) + (d.flags & V4L2_FMT_FLAG_EMULATED ? "* " : " ");
  }
  EXPECT_EQ(formats, "BA81 H264 RGB3* BGR3* YU12* YV12* ");
  // libv4l2's formats come at the sizes and rates of what they are made from.
  v4l2_frmivalenum e{};
  e.index = 2, e.pixel_format = V4L2_PIX_FMT_BGR24, e.width = 640, e.height = 480;
  ASSERT_EQ(bayer.Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, e), 0);
  EXPECT_EQ(e.discrete.denominator / e.discrete.numerator, 60u);
  EXPECT_EQ(StandIn().open("/dev/video7", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(StandIn, SettlesOnTheNearestSizeAndInterval) {
  Node bayer("/dev/video1");
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix = Pix(400, 300, V4L2_PIX_FMT_BGR24);
  ASSERT_EQ(bayer.Ioctl(VIDIOC_S_FMT, f), 0);
  EXPECT_EQ(f.fmt.pix.width, 320u);
  EXPECT_EQ(f.fmt.pix.bytesperline, 320u * 3);
  v4l2_streamparm p{};
  p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  p.parm.capture.timeperframe = {1, 25};
  ASSERT_EQ(bayer.Ioctl(VIDIOC_S_PARM, p), 0);
  EXPECT_EQ(p.parm.capture.timeperframe.denominator, 30u) << "320 x 240 lists 30 fps alone";
  f.fmt.pix = Pix(600, 500, V4L2_PIX_FMT_BGR24);
  ASSERT_EQ(bayer.Ioctl(VIDIOC_S_FMT, f), 0);
  p.parm.capture.timeperframe = {1, 50};
  ASSERT_EQ(bayer.Ioctl(VIDIOC_S_PARM, p), 0);
  EXPECT_EQ(p.parm.capture.timeperframe.denominator, 60u);

  // Steps of 8 from 16: 300 is no step.
  Node isp("/dev/video0");
  f = {};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  f.fmt.pix_mp.width = 400, f.fmt.pix_mp.height = 300,
  f.fmt.pix_mp.pixelformat = V4L2_PIX_FMT_NV12M;
  ASSERT_EQ(isp.Ioctl(VIDIOC_S_FMT, f), 0);
  EXPECT_EQ(f.fmt.pix_mp.height, 304u);
  EXPECT_EQ(f.fmt.pix_mp.num_planes, 2);
  EXPECT_EQ(f.fmt.pix_mp.plane_fmt[1].sizeimage, 400u * 152);
  // Planes apart do not go through the single-planar calls.
  f = {};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix = Pix(400, 300, V4L2_PIX_FMT_NV12M);
  EXPECT_EQ(isp.Ioctl(VIDIOC_S_FMT, f), -1);
}

// Sets `fourcc` at width x height and asks for two buffers; how many came.
std::uint32_t Request(const Node& node, std::uint32_t type, std::uint32_t fourcc,
                      std::uint32_t width, std::uint32_t height) {
  v4l2_format f{};
  f.type = type;
  if (type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE)
    f.fmt.pix_mp.width = width, f.fmt.pix_mp.height = height, f.fmt.pix_mp.pixelformat = fourcc;
  else
    f.fmt.pix = Pix(width, height, fourcc);
  EXPECT_EQ(node.Ioctl(VIDIOC_S_FMT, f), 0);
  v4l2_requestbuffers r{};
  r.count = 2, r.type = type, r.memory = V4L2_MEMORY_MMAP;
  EXPECT_EQ(node.Ioctl(VIDIOC_REQBUFS, r), 0);
  return r.count;
}

struct Taken {
  std::uint32_t sequence;
  std::vector<std::vector<std::uint8_t>> planes;  // the bytes used of each
};

// Streams `fourcc` at 64 x 48 and returns the first `n` frames it takes,
// each given back once read.
std::vector<Taken> Frames(const Node& node, std::uint32_t type, std::uint32_t fourcc, int n) {
  const bool mplane = type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  const std::uint32_t count = Request(node, type, fourcc, 64, 48);
  std::vector<std::vector<std::uint8_t*>> mapped(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    v4l2_plane planes[VIDEO_MAX_PLANES]{};
    v4l2_buffer b{};
    b.index = i, b.type = type, b.memory = V4L2_MEMORY_MMAP;
    if (mplane) b.m.planes = planes, b.length = VIDEO_MAX_PLANES;
    EXPECT_EQ(node.Ioctl(VIDIOC_QUERYBUF, b), 0);
    for (std::uint32_t p = 0; p < (mplane ? b.length : 1); ++p) {
      void* at =
          node.camera().mmap(nullptr, mplane ? planes[p].length : b.length, PROT_READ, MAP_SHARED,
                             node.fd(), mplane ? planes[p].m.mem_offset : b.m.offset);
      EXPECT_NE(at, MAP_FAILED);
      mapped[i].push_back(static_cast<std::uint8_t*>(at));
    }
    EXPECT_EQ(node.Ioctl(VIDIOC_QBUF, b), 0);
  }
  EXPECT_EQ(node.Ioctl(VIDIOC_STREAMON, type), 0);
  std::vector<Taken> frames;
  while (int(frames.size()) < n) {
    pollfd wait{node.fd(), POLLIN, 0};
    if (poll(&wait, 1, 5000) != 1) return ADD_FAILURE() << "no frame within 5 s", frames;
    v4l2_plane planes[VIDEO_MAX_PLANES]{};
    v4l2_buffer b{};
    b.type = type, b.memory = V4L2_MEMORY_MMAP;
    if (mplane) b.m.planes = planes, b.length = VIDEO_MAX_PLANES;
    if (node.Ioctl(VIDIOC_DQBUF, b) != 0) continue;  // the timer woke it, the frame found no buffer
    Taken taken{b.sequence, {}};
    for (std::size_t p = 0; p < mapped[b.index].size(); ++p) {
      std::uint32_t used = mplane ? planes[p].bytesused : b.bytesused;
      taken.planes.emplace_back(mapped[b.index][p], mapped[b.index][p] + used);
    }
    frames.push_back(std::move(taken));
    EXPECT_EQ(node.Ioctl(VIDIOC_QBUF, b), 0);
  }
  EXPECT_EQ(node.Ioctl(VIDIOC_STREAMOFF, type), 0);
  return frames;
}

std::vector<std::vector<std::uint8_t>> FirstFrame(const Node& node, std::uint32_t type,
                                                  std::uint32_t fourcc) {
  std::vector<Taken> frames = Frames(node, type, fourcc, 1);
  return frames.empty() ? std::vector<std::vector<std::uint8_t>>{} : frames.front().planes;
}

TEST(StandIn, StreamsThePatternInOneBufferOrOneAPlane) {
  Node isp("/dev/video0");
  auto nm12 = FirstFrame(isp, V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, V4L2_PIX_FMT_NV12M);
  EXPECT_EQ(nm12, *MakeFrame(*camera::FindPixelFormat(V4L2_PIX_FMT_NV12M), 0, 64, 48));
  // libv4l2's multi-planar plugin: a format in one buffer through the single-planar calls.
  auto yu12 = FirstFrame(isp, V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_PIX_FMT_YUV420);
  ASSERT_EQ(yu12.size(), 1u);
  auto planes = camera_replay::MakeFrame(*camera::FindPixelFormat(V4L2_PIX_FMT_YUV420), 0, 64, 48);
  std::vector<std::uint8_t> joined;
  for (const auto& p : *planes) joined.insert(joined.end(), p.begin(), p.end());
  EXPECT_EQ(yu12.front(), joined);
}

// Past libv4l2, as the driver speaks to a multi-planar camera: the kernel's
// view, without libv4l2's formats or its plugin's single-planar calls.
TEST(StandIn, ShowsTheCameraAsTheKernelDoesPastLibv4l2) {
  Node isp("/dev/video0"), bayer("/dev/video1");
  v4l2_capability cap{};
  ASSERT_EQ(StandIn().kernelIoctl(isp.fd(), VIDIOC_QUERYCAP, &cap), 0);
  EXPECT_FALSE(cap.device_caps & V4L2_CAP_VIDEO_CAPTURE);
  EXPECT_TRUE(cap.device_caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE);
  ASSERT_EQ(isp.Ioctl(VIDIOC_QUERYCAP, cap), 0);
  EXPECT_TRUE(cap.device_caps & V4L2_CAP_VIDEO_CAPTURE) << "the plugin's";
  v4l2_fmtdesc d{};
  d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(StandIn().kernelIoctl(isp.fd(), VIDIOC_ENUM_FMT, &d), -1);
  d.index = 2;
  EXPECT_EQ(StandIn().kernelIoctl(bayer.fd(), VIDIOC_ENUM_FMT, &d), -1) << "BA81 and H264 alone";
  EXPECT_EQ(bayer.Ioctl(VIDIOC_ENUM_FMT, d), 0);
  // Any other descriptor goes on to the system's: a pipe's bytes waiting.
  // (Not a V4L2 request on a closed descriptor: qemu-user refuses requests
  // it does not know before it looks at the descriptor.)
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "abc", 3), 3);
  int waiting = -1;
  EXPECT_EQ(StandIn().kernelIoctl(pipe_fds[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 3);
  close(pipe_fds[0]), close(pipe_fds[1]);
}

TEST(StandIn, NeverStreamsWhatItCannotMake) {
  Node bayer("/dev/video1");
  std::uint32_t type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Listed, and set as the camera would set it.
  ASSERT_EQ(Request(bayer, type, V4L2_PIX_FMT_H264, 640, 480), 2u);
  EXPECT_EQ(bayer.Ioctl(VIDIOC_STREAMON, type), -1);
  EXPECT_EQ(errno, EIO);
}

constexpr char kQuirkyListing[] = R"(
$ v4l2-ctl -d /dev/video0 --list-formats-ext
ioctl: VIDIOC_ENUM_FMT
	Type: Video Capture

	[0]: 'YUYV' (YUYV 4:2:2)
		Size: Discrete 64x48
			Interval: Discrete 0.033s (30.000 fps)
	[1]: 'MJPG' (Motion-JPEG, compressed)
		Size: Discrete 64x48
			Interval: Discrete 0.033s (30.000 fps)
$ v4l2-ctl -d /dev/video1 --list-formats-ext
ioctl: VIDIOC_ENUM_FMT
	Type: Video Capture Multiplanar

	[0]: 'NM12' (Y/UV 4:2:0 (N-C))
		Size: Discrete 64x48
)";

const Calls& Quirky() {
  static Calls calls = Load("quirky", kQuirkyListing,
                            "padding=16,sizeimage=1000 no-huffman,trailing=7,short=3,garbage=1");
  return calls;
}

bool Starts(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& start) {
  return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

// Frames as cameras send them: rows padded, buffers beyond the frame, the
// first frame noise, every third cut short.
TEST(StandIn, SendsUncompressedFramesAsRealCamerasDo) {
  Node camera("/dev/video0", Quirky());
  ASSERT_GE(camera.fd(), 0);
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix = Pix(64, 48, V4L2_PIX_FMT_YUYV);
  ASSERT_EQ(camera.Ioctl(VIDIOC_S_FMT, f), 0);
  constexpr std::size_t kLine = 64 * 2 + 16, kFrameBytes = kLine * 48;
  EXPECT_EQ(f.fmt.pix.bytesperline, kLine);
  EXPECT_EQ(f.fmt.pix.sizeimage, kFrameBytes + 1000 + 7);
  std::vector<Taken> frames = Frames(camera, V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_PIX_FMT_YUYV, 6);
  ASSERT_EQ(frames.size(), 6u);
  bool cut = false, whole = false;
  for (const Taken& t : frames) {
    SCOPED_TRACE("frame " + std::to_string(t.sequence));
    ASSERT_EQ(t.planes.size(), 1u);
    const std::vector<std::uint8_t>& bytes = t.planes.front();
    std::vector<std::uint8_t> tidy =
        MakeFrame(*camera::FindPixelFormat(V4L2_PIX_FMT_YUYV), int(t.sequence), 64, 48, kLine)
            ->front();
    ASSERT_EQ(tidy.size(), kFrameBytes);
    if (t.sequence == 0) {
      EXPECT_EQ(bytes.size(), f.fmt.pix.sizeimage);
      EXPECT_FALSE(Starts(bytes, std::vector<std::uint8_t>(tidy.begin(), tidy.begin() + 64)))
          << "noise";
    } else if (t.sequence % 3 == 2) {
      cut = true;
      EXPECT_EQ(bytes, std::vector<std::uint8_t>(tidy.begin(), tidy.begin() + kFrameBytes / 2));
    } else {
      whole = true;
      // The frame fills its buffer, as sizeimage says.
      ASSERT_EQ(bytes.size(), f.fmt.pix.sizeimage);
      EXPECT_TRUE(Starts(bytes, tidy));
      EXPECT_TRUE(std::all_of(bytes.begin() + kFrameBytes, bytes.end(),
                              [](std::uint8_t b) { return b == 0; }));
    }
  }
  EXPECT_TRUE(cut && whole) << "six frames in a row hold both";
  // Planes apart: each plane's rows padded, each buffer beyond its plane.
  Node isp("/dev/video1", Quirky());
  f = {};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
  f.fmt.pix_mp.width = 64, f.fmt.pix_mp.height = 48, f.fmt.pix_mp.pixelformat = V4L2_PIX_FMT_NV12M;
  ASSERT_EQ(isp.Ioctl(VIDIOC_S_FMT, f), 0);
  ASSERT_EQ(f.fmt.pix_mp.num_planes, 2);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(f.fmt.pix_mp.plane_fmt[p].bytesperline, 64u + 16) << p;
    EXPECT_EQ(f.fmt.pix_mp.plane_fmt[p].sizeimage, 80u * (p ? 24 : 48) + 1007) << p;
  }
}

// Motion-JPEG as most UVC cameras send it: no Huffman tables, bytes after
// the end marker; decoded with the standard tables it is the picture.
TEST(StandIn, SendsJpegAsRealCamerasDo) {
  Node camera("/dev/video0", Quirky());
  std::vector<Taken> frames = Frames(camera, V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_PIX_FMT_MJPEG, 6);
  ASSERT_EQ(frames.size(), 6u);
  tjhandle decoder = tjInitDecompress();
  int decoded = 0;
  for (const Taken& t : frames) {
    SCOPED_TRACE("frame " + std::to_string(t.sequence));
    const std::vector<std::uint8_t>& jpeg = t.planes.front();
    const std::vector<std::uint8_t> sent = camera_frames::WithoutHuffmanTables(
        MakeFrame(*camera::FindPixelFormat(V4L2_PIX_FMT_MJPEG), int(t.sequence), 64, 48)->front());
    if (t.sequence == 0) {
      // Noise that starts as a picture does.
      ASSERT_EQ(jpeg.size(), sent.size() + 7);
      EXPECT_EQ(jpeg[0], 0xFF);
      EXPECT_EQ(jpeg[1], 0xD8);
      EXPECT_FALSE(Starts(jpeg, std::vector<std::uint8_t>(sent.begin(), sent.begin() + 16)));
      continue;
    }
    if (t.sequence % 3 == 2) {
      EXPECT_EQ(jpeg,
                std::vector<std::uint8_t>(sent.begin(), sent.begin() + long(sent.size() / 2)));
      continue;
    }
    EXPECT_TRUE(Starts(jpeg, sent));
    ASSERT_GT(jpeg.size(), 9u);
    EXPECT_EQ(std::vector<std::uint8_t>(jpeg.end() - 9, jpeg.end()),
              (std::vector<std::uint8_t>{0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0}));
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;
         at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]))
      EXPECT_NE(jpeg[at + 1], 0xC4) << "a Huffman table at " << at;
    std::vector<std::uint8_t> rgb(64 * 48 * 3);
    ASSERT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), rgb.data(), 64, 0, 48, TJPF_RGB,
                            TJFLAG_STOPONWARNING),
              0)
        << tjGetErrorStr2(decoder);
    int worst = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const std::uint8_t* p = &rgb[std::size_t(y * 64 + x) * 3];
        worst = std::max(
            worst, camera_frames::Distance({p[0], p[1], p[2]},
                                           camera_frames::Picture(int(t.sequence), x, y, 64, 48)));
      }
    EXPECT_LE(worst, 16);
    ++decoded;
  }
  tjDestroy(decoder);
  EXPECT_GE(decoded, 2);
}

TEST(StandIn, AQuirkItCannotReadLeavesNoCamera) {
  testing::internal::CaptureStderr();
  Calls c = Load("unread", kQuirkyListing, "padding=16,sideways");
  ASSERT_TRUE(c.open);
  EXPECT_EQ(c.open("/dev/video0", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "camera replay: CAMERA_REPLAY_QUIRKS cannot read 'sideways'"),
            std::string::npos);
}

}  // namespace
