/*
 * Runs a V4L2 camera as a Driver that hands out bottom-up RGB frames in the size and depth asked
 * for. OpenV4l2 opens the device, then Start checks its abilities, lists its frame sizes and
 * starts streaming into memory-mapped buffers. SetFormat restarts the stream only when the nearest
 * camera size differs from the current one. Grab takes the newest frame, has Convert scale it from
 * the camera's size to the caller's, and gives the buffer back. Once the device is found
 * unplugged, later SetFormat and Grab calls fail at once.
 */
#include "capture/v4l2_driver.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace capture {

namespace {

constexpr unsigned kBufferCount = 4;
// Bounds both the size a caller may ask for and the size the camera may report. The message in
// SetFormat spells the number out, so the two must change together.
constexpr int kMaxSide = 4096;

// Turns an errno value into a sentence for the user. `what` completes "failed to ..." and is used
// only in the default case, which is why callers that pass ENODEV may leave it empty.
std::string Why(const std::string& path, const std::string& what, int error) {
  switch (error) {
    case EBUSY:
      return "The camera " + path + " is busy (in use by another program)";
    case ENODEV:
    case ENXIO:
      return "The camera " + path + " was unplugged";
    case ENOENT:
      return "There is no camera at " + path;
    case EACCES:
    case EPERM:
      return "No permission to use the camera " + path;
    default:
      return "The camera " + path + " failed to " + what + ": " + std::strerror(error);
  }
}

struct Size {
  int width, height;
};

// The 256-colour table for 8-bit frames: 3 bits red, 3 green, 2 blue.
const std::array<RGBQUAD, 256> kColours332 = [] {
  std::array<RGBQUAD, 256> table{};
  // The index holds red in bits 5 to 7, green in bits 2 to 4 and blue in bits 0 and 1, and each
  // part is spread over 0 to 255. Index 241 is red 7, green 4, blue 1, which gives 255, 145, 85.
  // Convert packs its 8-bit pixels in the same layout, so both must change together.
  for (int i = 0; i < 256; ++i)
    table[std::size_t(i)] = RGBQUAD{BYTE((i & 3) * 255 / 3), BYTE((i >> 2 & 7) * 255 / 7),
                                    BYTE((i >> 5 & 7) * 255 / 7), 0};
  return table;
}();

class V4l2Driver final : public Driver {
 public:
  V4l2Driver(std::string path, V4l2Device& device, int fd)
      : path_(std::move(path)), device_(device), fd_(fd) {}

  // Streaming must stop and the buffers must be unmapped while the descriptor is still open, as
  // both steps need it.
  ~V4l2Driver() override {
    StopStreaming();
    device_.Close(fd_);
  }

  // Reads what the camera offers and starts streaming at its current size.
  std::optional<Failure> Start() {
    v4l2_capability cap{};
    if (device_.Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return Fail("identify itself", errno);
    // With V4L2_CAP_DEVICE_CAPS set, `capabilities` covers the whole physical device and
    // `device_caps` just this node, so the narrower set decides.
    std::uint32_t caps = cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return Failure{path_ + " is not a video capture device"};
    if (!(caps & V4L2_CAP_STREAMING)) return Failure{"The camera " + path_ + " cannot stream frames"};
    sizes_ = FrameSizes();
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_.Ioctl(fd_, VIDIOC_G_FMT, &current) != 0) return Fail("report its format", errno);
    Size size{int(current.fmt.pix.width), int(current.fmt.pix.height)};
    // A camera may report no current size; the first listed one then stands in.
    if (!sizes_.empty() && (size.width <= 0 || size.height <= 0)) size = sizes_.front();
    if (auto failure = StartStreaming(size)) return failure;
    SetFrameFormat(camera_.width, camera_.height, 24);
    return {};
  }

  std::span<const BYTE> Format() const override { return format_; }

  std::optional<Failure> SetFormat(const BITMAPINFOHEADER& r) override {
    if (gone_) return Failure{Why(path_, "", ENODEV)};
    if (r.biCompression != BI_RGB)
      return Failure{"The camera driver offers only uncompressed (BI_RGB) formats"};
    if (r.biBitCount != 8 && r.biBitCount != 16 && r.biBitCount != 24)
      return Failure{"The camera driver offers 8, 16 or 24 bits per pixel, not " +
                     std::to_string(r.biBitCount)};
    // Only positive heights pass, so a top-down request (negative biHeight) is refused; Convert
    // writes bottom-up rows only.
    if (r.biWidth < 1 || r.biWidth > kMaxSide || r.biHeight < 1 || r.biHeight > kMaxSide)
      return Failure{"The camera driver offers bottom-up frames of 1 x 1 to 4096 x 4096, not " +
                     std::to_string(r.biWidth) + " x " + std::to_string(r.biHeight)};
    Size nearest = Nearest(Size{r.biWidth, r.biHeight});
    if (nearest.width != camera_.width || nearest.height != camera_.height) {
      // The old buffers have to go first: V4L2 refuses a new format while buffers are allocated.
      // If the restart then fails, the stream stays stopped and Grab reports that.
      StopStreaming();
      if (auto failure = StartStreaming(nearest)) return failure;
    }
    SetFrameFormat(r.biWidth, r.biHeight, r.biBitCount);
    return {};
  }

  Result<std::size_t> Grab(std::span<BYTE> frame) override {
    if (gone_) return Failure{Why(path_, "", ENODEV)};
    if (!streaming_) return Failure{"The camera " + path_ + " is not streaming"};
    std::optional<v4l2_buffer> newest;
    // At most two rounds: drain the queue, wait once if it was empty, drain again. A wait that
    // times out is noticed when the second drain finds nothing, and is reported as a stall.
    for (int attempt = 0; !newest; ++attempt) {
      // Take every frame that is ready and keep only the newest.
      for (;;) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (device_.Ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
          // The descriptor is non-blocking, so EAGAIN means that no further frame is ready, not
          // that something failed.
          if (errno == EAGAIN) break;
          // Requeue makes another ioctl that may overwrite errno, so the value is saved first.
          int error = errno;
          if (newest) Requeue(*newest);
          return Lost("take a frame", error);
        }
        if (b.index >= buffers_.size()) return Failure{"The camera " + path_ + " returned an unknown buffer"};
        // An older frame goes back as soon as a newer one is in hand, so that the camera keeps
        // buffers to fill while the queue is drained.
        if (newest) Requeue(*newest);
        newest = b;
      }
      if (newest) break;
      if (attempt > 0) {
        return Failure{"The camera " + path_ + " stalled: no frame within " +
                       std::to_string(waited_ ? kFrameTimeoutMs : kFirstFrameTimeoutMs) + " ms"};
      }
      auto wait = device_.Poll(fd_, waited_ ? kFrameTimeoutMs : kFirstFrameTimeoutMs);
      if (wait == V4l2Device::Wait::kFailed) return Lost("wait for a frame", errno);
      if (wait == V4l2Device::Wait::kGone) return Lost("wait for a frame", ENODEV);
    }
    waited_ = true;
    // The pixels are read straight from the mapped buffer, so conversion has to finish before
    // Requeue lets the camera write there again.
    std::size_t delivered = Convert(*newest, frame);
    Requeue(*newest);
    return delivered;
  }

 private:
  Failure Fail(const std::string& what, int error) const { return Failure{Why(path_, what, error)}; }

  // The size and depth of the frames handed out, and their format block.
  void SetFrameFormat(int width, int height, int bitCount) {
    width_ = width, height_ = height, bitCount_ = bitCount;
    format_ = MakeFormat(width, height, bitCount, bitCount == 8 ? std::span<const RGBQUAD>(kColours332)
                                                                : std::span<const RGBQUAD>());
  }

  // Builds the failure and, for the two errors that mean an unplugged device, sets `gone_`, which
  // is not cleared again in this object's life.
  Failure Lost(const std::string& what, int error) {
    if (error == ENODEV || error == ENXIO) gone_ = true;
    return Fail(what, error);
  }

  // Takes a copy because the ioctl may write to the structure. A device lost at this point does
  // not spoil the frame already converted; the next call reports it.
  void Requeue(v4l2_buffer b) {
    if (device_.Ioctl(fd_, VIDIOC_QBUF, &b) != 0 && (errno == ENODEV || errno == ENXIO)) gone_ = true;
  }

  // Asks for BGR24 sizes first and for RGB24 only if that gave none. The result stays empty when
  // the camera describes a range, kept in `stepwise_`, or when it lists nothing at all.
  std::vector<Size> FrameSizes() {
    std::vector<Size> sizes;
    for (std::uint32_t format : {std::uint32_t(V4L2_PIX_FMT_BGR24), std::uint32_t(V4L2_PIX_FMT_RGB24)}) {
      for (std::uint32_t i = 0; i < 256; ++i) {
        v4l2_frmsizeenum e{};
        e.index = i;
        e.pixel_format = format;
        if (device_.Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &e) != 0) break;
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          sizes.push_back({int(e.discrete.width), int(e.discrete.height)});
        } else {
          stepwise_ = e.stepwise;
          hasStepwise_ = true;
          // One stepwise or continuous entry describes the whole range, so there is no next index
          // to ask for.
          break;
        }
      }
      if (!sizes.empty() || hasStepwise_) break;
    }
    return sizes;
  }

  // The size the camera offers nearest to `want` by |dw| + |dh|; the first of equals.
  Size Nearest(Size want) const {
    if (hasStepwise_) {
      auto fit = [](int v, std::uint32_t lo, std::uint32_t hi, std::uint32_t step) {
        std::int64_t c = std::clamp<std::int64_t>(v, lo, hi);
        // Rounds to the nearest step counted from the minimum. With a minimum of 160 and a step of
        // 16, 333 becomes 160 + (173 + 8) / 16 * 16 = 336. The result can pass a maximum that is
        // not on a step, hence the final min.
        if (step > 1) c = lo + (c - lo + step / 2) / step * step;
        return int(std::min<std::int64_t>(c, hi));
      };
      return {fit(want.width, stepwise_.min_width, stepwise_.max_width, stepwise_.step_width),
              fit(want.height, stepwise_.min_height, stepwise_.max_height, stepwise_.step_height)};
    }
    // Without a list the camera keeps its current size, and Convert does all the scaling.
    if (sizes_.empty()) return camera_;
    Size best = sizes_.front();
    auto distance = [&](Size s) { return std::abs(s.width - want.width) + std::abs(s.height - want.height); };
    for (Size s : sizes_)
      if (distance(s) < distance(best)) best = s;
    return best;
  }

  // Sets the format, then maps and queues the buffers, then starts the stream. Nothing may be
  // streaming or mapped on entry. Failures after the first mapping go through Cleanup, which
  // undoes the work so far.
  std::optional<Failure> StartStreaming(Size size) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = std::uint32_t(size.width);
    f.fmt.pix.height = std::uint32_t(size.height);
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may change the size and pixel format in `f` to what it can do, so everything
    // below reads the answer, not the request.
    if (device_.Ioctl(fd_, VIDIOC_S_FMT, &f) != 0) return Fail("take the frame size", errno);
    if (f.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 && f.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24)
      return Failure{"The camera " + path_ + " offers no RGB frames"};
    if (f.fmt.pix.width == 0 || f.fmt.pix.height == 0 || f.fmt.pix.width > kMaxSide ||
        f.fmt.pix.height > kMaxSide)
      return Failure{"The camera " + path_ + " reports an unusable frame size"};
    camera_ = {int(f.fmt.pix.width), int(f.fmt.pix.height)};
    rgb_ = f.fmt.pix.pixelformat == V4L2_PIX_FMT_RGB24;
    // Rows may carry padding, which bytesperline includes. A reported value too small for the
    // pixels is raised to the packed length, 1920 bytes for 640 pixels.
    stride_ = std::max<std::size_t>(f.fmt.pix.bytesperline, std::size_t(camera_.width) * 3);

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (device_.Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0) return Fail("set up its buffers", errno);
    if (req.count == 0) return Failure{"The camera " + path_ + " gave no buffers"};
    // The driver may grant more or fewer buffers than asked for, so the loop runs over the granted
    // count.
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (device_.Ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return Cleanup(Fail("describe its buffers", errno));
      void* p = device_.Mmap(fd_, b.length, off_t(b.m.offset));
      if (p == MAP_FAILED) return Cleanup(Fail("map its buffers", errno));
      // Recorded before queueing, so that Cleanup also unmaps this buffer if VIDIOC_QBUF fails.
      buffers_.push_back({static_cast<BYTE*>(p), b.length});
      if (device_.Ioctl(fd_, VIDIOC_QBUF, &b) != 0) return Cleanup(Fail("queue its buffers", errno));
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_.Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return Cleanup(Fail("start streaming", errno));
    streaming_ = true;
    // A new stream gets the first-frame timeout again.
    waited_ = false;
    return {};
  }

  Failure Cleanup(Failure failure) {
    StopStreaming();
    return failure;
  }

  // Can be called in any state, also twice or after a half-finished start. The order is stream
  // off, unmap, then a request for zero buffers, which frees them in the driver; V4L2 may refuse
  // to free buffers that are still mapped.
  void StopStreaming() {
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      device_.Ioctl(fd_, VIDIOC_STREAMOFF, &type);
      streaming_ = false;
    }
    for (const Mapped& m : buffers_) device_.Munmap(m.data, m.length);
    if (!buffers_.empty()) {
      v4l2_requestbuffers req{};
      req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      req.memory = V4L2_MEMORY_MMAP;
      device_.Ioctl(fd_, VIDIOC_REQBUFS, &req);
      buffers_.clear();
    }
  }

  // Scales the camera's frame (nearest neighbour) to the DIB format asked
  // for, bottom-up. Rows the camera did not deliver stay black.
  std::size_t Convert(const v4l2_buffer& b, std::span<BYTE> frame) const {
    const Mapped& m = buffers_[b.index];
    // A `bytesused` of 0 counts as a full buffer, and a value beyond the mapping is cut to it, so
    // no read passes its end.
    std::size_t used = std::min<std::size_t>(b.bytesused ? b.bytesused : m.length, m.length);
    std::size_t cameraRows = std::min<std::size_t>(used / stride_, std::size_t(camera_.height));
    std::size_t rowBytes = std::size_t(DibRowBytes(width_, bitCount_));
    // A frame buffer that is too small gets only the whole rows that fit, starting from the bottom
    // of the picture.
    std::size_t rows = std::min<std::size_t>(std::size_t(height_), frame.size() / rowBytes);
    std::vector<int> xmap(static_cast<std::size_t>(width_));
    // Worked out once for all rows: from a 640-pixel camera row to 320 pixels, column 100 reads
    // camera column 200.
    for (int x = 0; x < width_; ++x) xmap[std::size_t(x)] = int(std::int64_t(x) * camera_.width / width_);
    for (std::size_t stored = 0; stored < rows; ++stored) {
      BYTE* out = frame.data() + stored * rowBytes;
      // Zero is black at each depth, since entry 0 of the 8-bit table is black too; this also
      // clears the row's padding.
      std::memset(out, 0, rowBytes);
      std::size_t y = std::size_t(height_ - 1) - stored;
      // With 240 rows made from 480, stored row 0 is picture row 239 and reads camera row 478.
      std::size_t sy = y * std::size_t(camera_.height) / std::size_t(height_);
      if (sy >= cameraRows) continue;
      const BYTE* in = m.data + sy * stride_;
      for (int x = 0; x < width_; ++x) {
        const BYTE* p = in + 3 * xmap[std::size_t(x)];
        BYTE r = rgb_ ? p[0] : p[2], g = p[1], bl = rgb_ ? p[2] : p[0];
        switch (bitCount_) {
          case 8:
            out[x] = BYTE((r >> 5) << 5 | (g >> 5) << 2 | (bl >> 6));
            break;
          case 16: {
            // Five bits per colour with red on top, low byte first: 255, 128, 64 gives 31, 16, 8,
            // so 0x7E08.
            auto v = std::uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (bl >> 3));
            out[2 * x] = BYTE(v), out[2 * x + 1] = BYTE(v >> 8);
            break;
          }
          default:
            out[3 * x] = bl, out[3 * x + 1] = g, out[3 * x + 2] = r;
        }
      }
    }
    return rows * rowBytes;
  }

  struct Mapped {
    BYTE* data;
    std::size_t length;
  };

  std::string path_;
  // Not owned; it must outlive the driver, whose destructor still calls it.
  V4l2Device& device_;
  int fd_;
  std::vector<Size> sizes_;
  v4l2_frmsize_stepwise stepwise_{};
  bool hasStepwise_ = false;
  // What the camera really delivers; `width_` and `height_` below are what the caller gets.
  Size camera_{0, 0};
  bool rgb_ = false;
  std::size_t stride_ = 0;
  std::vector<Mapped> buffers_;
  bool streaming_ = false;
  bool waited_ = false;  // the first frame has come: later waits are shorter
  bool gone_ = false;
  int width_ = 0, height_ = 0, bitCount_ = 24;
  std::vector<BYTE> format_;  // the format block of the frames handed out
};

}  // namespace

Result<std::unique_ptr<Driver>> OpenV4l2(const std::string& path, V4l2Device& device) {
  // O_NONBLOCK is needed by Grab, which empties the queue until it meets EAGAIN.
  int fd = device.Open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return Failure{Why(path, "open", errno)};
  auto driver = std::make_unique<V4l2Driver>(path, device, fd);
  // Returning here destroys the driver, which releases its buffers and closes `fd`.
  if (auto failure = driver->Start()) return *failure;
  return std::unique_ptr<Driver>(std::move(driver));
}

}  // namespace capture
