#include "capture/v4l2_driver.h"

#include "capture/frame_convert.h"
#include "capture/notes.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>

namespace capture {

namespace {

constexpr unsigned kBufferCount = 4;
constexpr int kMaxSide = 4096;

// Terminals: tty, ttyS and the console (4), /dev/tty and ptmx (5), pseudo-terminals (136 to 143).
bool IsTerminal(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned kind = major(st.st_rdev);
  return kind == 4 || kind == 5 || (kind >= 136 && kind <= 143);
}

std::string Why(const std::string& path, const std::string& what, int error) {
  // /dev/tty without a controlling terminal answers as an unplugged device does.
  if (IsTerminal(path)) return path + " is a terminal, not a camera";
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
  bool operator==(const Size&) const = default;
};

// A format the camera delivers and the sizes it offers in it.
struct Offer {
  std::uint32_t fourcc;
  bool emulated;  // libv4l2's conversion, not the camera's own
  std::vector<Size> sizes;
  std::optional<v4l2_frmsize_stepwise> stepwise;
};

struct Mode {
  std::uint32_t fourcc;
  Size size;
  bool operator==(const Mode&) const = default;
};

std::string Text(const __u8* field, std::size_t size) {
  return {reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size)};
}

// Who a camera is: what it says of itself, the same under any node number.
struct Identity {
  std::string card, bus;
  bool operator==(const Identity&) const = default;
};

using Clock = std::chrono::steady_clock;

// Every format the camera lists (libv4l2's conversions among them, marked
// emulated), each with the sizes it offers.
std::vector<Offer> EveryFormat(V4l2Device& device, int fd) {
  std::vector<Offer> all;
  for (std::uint32_t i = 0; i < 256; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device.Ioctl(fd, VIDIOC_ENUM_FMT, &d) != 0) break;
    Offer offer{d.pixelformat, (d.flags & V4L2_FMT_FLAG_EMULATED) != 0, {}, {}};
    for (std::uint32_t k = 0; k < 256; ++k) {
      v4l2_frmsizeenum e{};
      e.index = k;
      e.pixel_format = d.pixelformat;
      if (device.Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) != 0) break;
      if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        offer.sizes.push_back({int(e.discrete.width), int(e.discrete.height)});
      } else {
        offer.stepwise = e.stepwise;
        break;
      }
    }
    all.push_back(std::move(offer));
  }
  return all;
}

// The camera's own formats that are converted here, in order of
// preference; when it has none of them, libv4l2's conversion to BGR24.
// libv4l2 lists its conversions among the camera's formats, marked as
// emulated: those are never taken for the camera's own.
std::vector<Offer> Candidates(const std::vector<Offer>& all) {
  std::vector<Offer> offers;
  for (std::uint32_t fourcc : kConvertedFormats)
    for (const Offer& o : all)
      if (o.fourcc == fourcc && !o.emulated) offers.push_back(o);
  if (offers.empty()) {
    auto bgr = std::find_if(all.begin(), all.end(), [](const Offer& o) { return o.fourcc == V4L2_PIX_FMT_BGR24; });
    offers.push_back(bgr != all.end() ? *bgr : Offer{V4L2_PIX_FMT_BGR24, true, {}, {}});
  }
  return offers;
}

int Distance(Size a, Size b) { return std::abs(a.width - b.width) + std::abs(a.height - b.height); }

// The size nearest to `want` by |dw| + |dh| over every format offered;
// among equals the format first in order, and its first such size. A
// format that lists no sizes is asked for `want` itself.
Mode Choose(const std::vector<Offer>& offers, Size want) {
  std::optional<Mode> best;
  for (const Offer& offer : offers) {
    Size size = want;
    if (offer.stepwise) {
      const v4l2_frmsize_stepwise& w = *offer.stepwise;
      auto fit = [](int v, std::uint32_t lo, std::uint32_t hi, std::uint32_t step) {
        hi = std::max(lo, hi);
        std::int64_t c = std::clamp<std::int64_t>(v, lo, hi);
        if (step > 1) c = lo + (c - lo + step / 2) / step * step;
        return int(std::min<std::int64_t>(c, hi));
      };
      size = {fit(want.width, w.min_width, w.max_width, w.step_width),
              fit(want.height, w.min_height, w.max_height, w.step_height)};
    } else if (!offer.sizes.empty()) {
      size = offer.sizes.front();
      for (Size s : offer.sizes)
        if (Distance(s, want) < Distance(size, want)) size = s;
    }
    if (!best || Distance(size, want) < Distance(best->size, want)) best = Mode{offer.fourcc, size};
  }
  return *best;
}

std::string FourCc(std::uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char(f >> (8 * i) & 0xff);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string SizeText(Size s) { return std::to_string(s.width) + " x " + std::to_string(s.height); }

// For a user's report: the formats offered, one line each.
std::vector<std::string> DescribeOffers(const std::vector<Offer>& all) {
  std::vector<std::string> lines;
  for (const Offer& o : all) {
    std::string line = "offers " + FourCc(o.fourcc);
    if (o.emulated) line += " (libv4l2's conversion)";
    else if (!Converts(o.fourcc)) line += " (not converted here)";
    line += ":";
    if (o.stepwise) {
      const v4l2_frmsize_stepwise& w = *o.stepwise;
      line += " " + std::to_string(w.min_width) + " x " + std::to_string(w.min_height) + " to " +
              std::to_string(w.max_width) + " x " + std::to_string(w.max_height) + " in steps of " +
              std::to_string(w.step_width) + " x " + std::to_string(w.step_height);
    }
    for (std::size_t i = 0; i < o.sizes.size(); ++i) line += std::string(i ? "," : "") + " " + SizeText(o.sizes[i]);
    if (!o.stepwise && o.sizes.empty()) line += " no sizes listed";
    lines.push_back(line);
  }
  return lines;
}

// For a user's report: the format and size taken for frames of `want`, and why.
std::string DescribeChoice(const std::vector<Offer>& all, Size want) {
  std::vector<Offer> candidates = Candidates(all);
  Mode mode = Choose(candidates, want);
  std::string why;
  if (candidates.size() == 1 && candidates.front().emulated) {
    why = "none of its own formats is converted here (YUYV, NV12, YU12, BGR3, RGB3, MJPG, JPEG), so libv4l2 converts";
  } else {
    why = "the nearest size to " + SizeText(want) + " offered in a format converted here (|dw| + |dh| = " +
          std::to_string(Distance(mode.size, want)) + ")";
    int equals = 0;
    for (const Offer& o : candidates) equals += Distance(Choose({o}, want).size, want) == Distance(mode.size, want);
    if (equals > 1) why += "; of the formats at that distance the cheapest to convert";
  }
  return "takes " + FourCc(mode.fourcc) + " " + SizeText(mode.size) + " for frames of " + SizeText(want) + ": " +
         why;
}

class V4l2Driver final : public Driver {
 public:
  V4l2Driver(std::string path, V4l2Device& device, DeviceNodes& nodes, int fd)
      : entry_(path), path_(std::move(path)), device_(device), nodes_(nodes), fd_(fd) {}

  ~V4l2Driver() override {
    Release();
    Note("camera " + path_ + ": " + std::to_string(delivered_) + " frames delivered, " + std::to_string(damaged_) +
         " damaged, unplugged " + std::to_string(unplugs_) + " times, back " + std::to_string(returns_) + " times");
  }

  // Reads what the camera offers and starts streaming at its current size.
  Result<> Start() {
    v4l2_capability cap{};
    if (device_.Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return Fail("identify itself", errno);
    if (auto can = CanStream(cap); !can.ok()) return can;
    identity_ = {Text(cap.card, sizeof cap.card), Text(cap.bus_info, sizeof cap.bus_info)};
    all_ = EveryFormat(device_, fd_);
    offers_ = Candidates(all_);
    Note("camera " + path_ + ": card \"" + identity_.card + "\", bus \"" + identity_.bus + "\", driver \"" +
         Text(cap.driver, sizeof cap.driver) + "\"");
    for (const std::string& line : DescribeOffers(all_)) Note("camera " + path_ + " " + line);
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_.Ioctl(fd_, VIDIOC_G_FMT, &current) != 0) return Fail("report its format", errno);
    Size size{int(current.fmt.pix.width), int(current.fmt.pix.height)};
    if (size.width <= 0 || size.height <= 0) size = {640, 480};
    if (auto started = StartStreaming(Choose(offers_, size)); !started.ok()) return started;
    SetFrameFormat(camera_.width, camera_.height, 24);
    return {};
  }

  std::span<const BYTE> Format() const override { return format_; }

  Result<> SetFormat(const BITMAPINFOHEADER& r) override {
    if (gone_) return Away();
    if (r.biCompression != BI_RGB)
      return Failure{"The camera driver offers only uncompressed (BI_RGB) formats"};
    if (r.biBitCount != 8 && r.biBitCount != 16 && r.biBitCount != 24)
      return Failure{"The camera driver offers 8, 16 or 24 bits per pixel, not " +
                     std::to_string(r.biBitCount)};
    if (r.biWidth < 1 || r.biWidth > kMaxSide || r.biHeight < 1 || r.biHeight > kMaxSide)
      return Failure{"The camera driver offers bottom-up frames of 1 x 1 to 4096 x 4096, not " +
                     std::to_string(r.biWidth) + " x " + std::to_string(r.biHeight)};
    Mode mode = Choose(offers_, Size{r.biWidth, r.biHeight});
    // After a failed restart nothing streams: the same request tries again.
    if (!streaming_ || mode != asked_) {
      StopStreaming();
      if (auto started = StartStreaming(mode); !started.ok()) return started;
    }
    Note("camera " + path_ + " " + DescribeChoice(all_, Size{r.biWidth, r.biHeight}));
    SetFrameFormat(r.biWidth, r.biHeight, r.biBitCount);
    return {};
  }

  Result<std::size_t> Grab(std::span<BYTE> frame) override {
    if (gone_) {
      Release();
      if (!LookForTheCamera()) return Away();
    }
    if (!streaming_) return Failure{"The camera " + path_ + " is not streaming"};
    std::optional<v4l2_buffer> newest;
    const char* damaged = nullptr;  // why the last frame skipped is no picture
    for (int attempt = 0; !newest; ++attempt) {
      // Take every frame that is ready and keep only the newest good one;
      // the others go straight back, their pixels untouched.
      for (;;) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (device_.Ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
          if (errno == EAGAIN) break;
          int error = errno;
          if (newest) Requeue(*newest);
          return Lost("take a frame", error);
        }
        if (b.index >= buffers_.size()) {
          // Not ours to give back; the one held is, or the camera runs dry.
          if (newest) Requeue(*newest);
          return Failure{"The camera " + path_ + " returned an unknown buffer"};
        }
        if (b.flags & V4L2_BUF_FLAG_ERROR || b.bytesused == 0) {
          damaged = b.flags & V4L2_BUF_FLAG_ERROR ? "its driver marked it as failed" : "it was empty";
          ++damaged_;
          Requeue(b);
          continue;
        }
        if (newest) Requeue(*newest);
        newest = b;
      }
      if (newest) break;
      if (damaged) return Damaged(damaged);
      if (attempt > 0) {
        // A driver that hangs on its way out leaves no node behind.
        if (IsVideoNode(path_) && !NodePresent()) return Lost("wait for a frame", ENODEV);
        return Failure{"The camera " + path_ + " stalled: no frame within " +
                       std::to_string(waited_ ? kFrameTimeoutMs : kFirstFrameTimeoutMs) + " ms"};
      }
      auto wait = device_.Poll(fd_, waited_ ? kFrameTimeoutMs : kFirstFrameTimeoutMs);
      if (wait == V4l2Device::Wait::kFailed) return Lost("wait for a frame", errno);
      if (wait == V4l2Device::Wait::kGone) return Lost("wait for a frame", ENODEV);
    }
    waited_ = true;
    const Mapped& m = buffers_[newest->index];
    CameraFrame from{fourcc_, camera_.width, camera_.height, stride_,
                     {m.data, std::min<std::size_t>(newest->bytesused, m.length)}};
    auto converted = converter_.Convert(from, DibFrame{width_, height_, bitCount_, frame});
    Requeue(*newest);
    if (gone_) Release();
    if (!converted.ok()) {
      ++damaged_;
      return Damaged(converted.failure().text);
    }
    ++delivered_;
    return converted.value();
  }

 private:
  Failure Fail(const std::string& what, int error) const { return Failure{Why(path_, what, error)}; }

  bool NodePresent() {
    std::vector<std::string> present = nodes_.VideoNodes();
    return std::find(present.begin(), present.end(), path_) != present.end();
  }

  Result<> CanStream(const v4l2_capability& cap) const {
    std::uint32_t caps = cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return Failure{path_ + " is not a video capture device"};
    if (!(caps & V4L2_CAP_STREAMING)) return Failure{"The camera " + path_ + " cannot stream frames"};
    return {};
  }

  // What a grab says while the camera is away: unplugged, or what kept it
  // from streaming when it came back.
  Failure Away() const {
    if (comeBackFailure_) return *comeBackFailure_;
    if (watchFailure_) return Failure{Why(path_, "", ENODEV) + " (" + *watchFailure_ + ")"};
    return Failure{Why(path_, "", ENODEV)};
  }

  // Lets go of the device: buffers, stream and descriptor.
  void Release() {
    if (fd_ < 0) return;
    StopStreaming();
    device_.Close(fd_);
    fd_ = -1;
  }

  // While the camera is away: the nodes that came or changed since the last
  // grab, and once a second those that held the camera busy, are tried. No
  // thread and no timer: only grabs look, and a look that finds nothing new
  // is one read of the watch. True once the camera streams again.
  bool LookForTheCamera() {
    const auto now = Clock::now();
    const bool retry = now - lastRetry_ >= std::chrono::milliseconds(kRetryBusyMs);
    std::vector<std::string> candidates;
    if (!watch_) {
      if (watchFailure_ && !retry) return false;
      lastRetry_ = now;
      auto watch = nodes_.WatchVideoNodes();
      if (!watch.ok()) {
        watchFailure_ = watch.failure().text;
        return false;
      }
      watchFailure_.reset();
      watch_ = std::move(watch.value());
      // It may have come back before the watch began.
      candidates = nodes_.VideoNodes();
    } else {
      candidates = watch_->Changed();
      if (retry && !busy_.empty()) {
        candidates.insert(candidates.end(), busy_.begin(), busy_.end());
        lastRetry_ = now;
      }
    }
    // A path that names the camera or its port is looked at whenever nodes
    // change, and once a second: udev makes such a link after the node's
    // last change, in a folder of its own that may not be there to watch.
    if (!IsVideoNode(entry_) && (!candidates.empty() || retry)) {
      candidates.push_back(entry_);
      lastRetry_ = now;
    }
    for (const std::string& node : std::set<std::string>(candidates.begin(), candidates.end())) {
      switch (TryNode(node)) {
        case Found::kCamera:
          ++returns_;
          Note("camera back at " + node + " after " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - unpluggedAt_).count()) +
               " ms, " + DescribeChoice(all_, Size{width_, height_}));
          watch_.reset();
          busy_.clear();
          comeBackFailure_.reset();
          gone_ = false;
          return true;
        case Found::kBusy:
          busy_.insert(node);
          break;
        case Found::kNot:
          busy_.erase(node);
      }
    }
    return false;
  }

  enum class Found { kCamera, kBusy, kNot };

  // Whether `node` holds the camera, and if so, streams from it with the
  // negotiation of the connect: its formats read afresh, the nearest size to
  // the frames handed out.
  Found TryNode(const std::string& node) {
    int fd = device_.Open(node, O_RDWR | O_NONBLOCK);
    // Without permissions yet, the attribute change that gives them comes next.
    if (fd < 0) return errno == EBUSY ? Found::kBusy : Found::kNot;
    v4l2_capability cap{};
    if (device_.Ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
      int error = errno;
      device_.Close(fd);
      return error == EBUSY ? Found::kBusy : Found::kNot;
    }
    Identity identity{Text(cap.card, sizeof cap.card), Text(cap.bus_info, sizeof cap.bus_info)};
    // A node number is given out again to whatever comes next: only a path
    // that names the camera or its port stands for the camera itself.
    if (identity != identity_ && (node != entry_ || IsVideoNode(entry_))) {
      device_.Close(fd);
      return Found::kNot;
    }
    std::string before = path_;
    fd_ = fd, path_ = node;
    Result<> started = CanStream(cap);
    if (started.ok()) {
      all_ = EveryFormat(device_, fd_);
      offers_ = Candidates(all_);
      started = StartStreaming(Choose(offers_, Size{width_, height_}));
    }
    if (started.ok()) return Found::kCamera;
    // The camera, but not streaming (another program holds it): again later.
    const Failure& failure = started.failure();
    if (!comeBackFailure_ || comeBackFailure_->text != failure.text) Note("camera back, but: " + failure.text);
    comeBackFailure_ = failure;
    Release();
    path_ = before;
    return Found::kBusy;
  }

  // The size and depth of the frames handed out, and their format block.
  void SetFrameFormat(int width, int height, int bitCount) {
    width_ = width, height_ = height, bitCount_ = bitCount;
    format_ = MakeFormat(width, height, bitCount, bitCount == 8 ? std::span<const RGBQUAD>(kColours332)
                                                                : std::span<const RGBQUAD>());
  }

  Failure Lost(const std::string& what, int error) {
    Failure failure = Fail(what, error);
    if (error == ENODEV || error == ENXIO) {
      MarkGone();
      Release();
    }
    return failure;
  }

  void MarkGone() {
    if (gone_) return;
    gone_ = true;
    ++unplugs_;
    unpluggedAt_ = Clock::now();
    Note("camera " + path_ + " was unplugged after " + std::to_string(delivered_) +
         " frames delivered; watching for its return");
  }

  // A frame that is no picture: this grab shows nothing new, the next may.
  Failure Damaged(const std::string& why) const {
    return Failure{"The camera " + path_ + " sent a damaged frame: " + why};
  }

  void Requeue(v4l2_buffer b) {
    if (device_.Ioctl(fd_, VIDIOC_QBUF, &b) != 0 && (errno == ENODEV || errno == ENXIO)) MarkGone();
  }

  Result<> StartStreaming(Mode mode) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = std::uint32_t(mode.size.width);
    f.fmt.pix.height = std::uint32_t(mode.size.height);
    f.fmt.pix.pixelformat = mode.fourcc;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (device_.Ioctl(fd_, VIDIOC_S_FMT, &f) != 0) return Fail("take the frame size", errno);
    if (!Converts(f.fmt.pix.pixelformat))
      return Failure{"The camera " + path_ + " offers no frames this driver can convert"};
    if (f.fmt.pix.width == 0 || f.fmt.pix.height == 0 || f.fmt.pix.width > kMaxSide ||
        f.fmt.pix.height > kMaxSide)
      return Failure{"The camera " + path_ + " reports an unusable frame size"};

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (device_.Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0) return Fail("set up its buffers", errno);
    if (req.count == 0) return Failure{"The camera " + path_ + " gave no buffers"};
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (device_.Ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return Cleanup(Fail("describe its buffers", errno));
      void* p = device_.Mmap(fd_, b.length, off_t(b.m.offset));
      if (p == MAP_FAILED) return Cleanup(Fail("map its buffers", errno));
      buffers_.push_back({static_cast<BYTE*>(p), b.length});
      if (device_.Ioctl(fd_, VIDIOC_QBUF, &b) != 0) return Cleanup(Fail("queue its buffers", errno));
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_.Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return Cleanup(Fail("start streaming", errno));
    // Only a camera that streams has a mode: a failure above leaves none,
    // so that the next request starts afresh.
    streaming_ = true;
    waited_ = false;
    asked_ = mode;
    fourcc_ = f.fmt.pix.pixelformat;
    camera_ = {int(f.fmt.pix.width), int(f.fmt.pix.height)};
    stride_ = f.fmt.pix.bytesperline;
    return {};
  }

  Failure Cleanup(Failure failure) {
    StopStreaming();
    return failure;
  }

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

  struct Mapped {
    BYTE* data;
    std::size_t length;
  };

  const std::string entry_;  // the path the driver table names
  std::string path_;         // the node streamed from, named in messages
  V4l2Device& device_;
  DeviceNodes& nodes_;
  int fd_;  // -1 while the camera is away
  Identity identity_;
  // While away: the watch on the nodes (made at the first grab that looks),
  // or why it could not be made; nodes that held the camera busy, and what
  // kept it from streaming.
  std::unique_ptr<DeviceNodes::Watch> watch_;
  std::optional<std::string> watchFailure_;
  std::set<std::string> busy_;
  std::optional<Failure> comeBackFailure_;
  Clock::time_point lastRetry_{}, unpluggedAt_{};
  std::vector<Offer> all_;  // every format the camera lists, for the notes
  // For the notes: frames handed out, frames that were no picture, unplugs, returns.
  std::uint64_t delivered_ = 0, damaged_ = 0, unplugs_ = 0, returns_ = 0;
  std::vector<Offer> offers_;
  Mode asked_{0, {0, 0}};     // what the streaming camera was asked for
  std::uint32_t fourcc_ = 0;  // what it delivers
  Size camera_{0, 0};
  std::size_t stride_ = 0;
  std::vector<Mapped> buffers_;
  FrameConverter converter_;
  bool streaming_ = false;
  bool waited_ = false;  // the first frame has come: later waits are shorter
  bool gone_ = false;
  int width_ = 0, height_ = 0, bitCount_ = 24;
  std::vector<BYTE> format_;  // the format block of the frames handed out
};

}  // namespace

Result<std::unique_ptr<Driver>> OpenV4l2(const std::string& path, V4l2Device& device, DeviceNodes& nodes) {
  int fd = device.Open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    Failure failure{Why(path, "open", errno)};
    Note("camera " + path + " cannot be used: " + failure.text);
    return failure;
  }
  auto driver = std::make_unique<V4l2Driver>(path, device, nodes, fd);
  if (auto started = driver->Start(); !started.ok()) {
    Note("camera " + path + " cannot be used: " + started.failure().text);
    return started.failure();
  }
  return std::unique_ptr<Driver>(std::move(driver));
}

}  // namespace capture
