#include "camera/v4l2_driver.h"

#include "camera/frame_convert.h"
#include "camera/negotiation.h"
#include "camera/notes.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

namespace camera {

namespace {

constexpr unsigned kBufferCount = 4;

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

std::string Text(const __u8* field, std::size_t size) {
  return {reinterpret_cast<const char*>(field),
          strnlen(reinterpret_cast<const char*>(field), size)};
}

// Who a camera is: what it says of itself, the same under any node number.
struct Identity {
  std::string card, bus;
  bool operator==(const Identity&) const = default;
};

using Clock = std::chrono::steady_clock;

// The intervals the camera lists for frames of `size` in `fourcc`.
void ReadIntervals(V4l2Device& device, int fd, std::uint32_t fourcc, FrameSize size,
                   SizeOffer& offer) {
  for (std::uint32_t k = 0; k < 64; ++k) {
    v4l2_frmivalenum e{};
    e.index = k;
    e.pixel_format = fourcc;
    e.width = std::uint32_t(size.width), e.height = std::uint32_t(size.height);
    if (device.Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
    if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      offer.intervals.push_back({e.discrete.numerator, e.discrete.denominator});
      continue;
    }
    offer.intervals = {{e.stepwise.min.numerator, e.stepwise.min.denominator},
                       {e.stepwise.max.numerator, e.stepwise.max.denominator},
                       {e.stepwise.step.numerator, e.stepwise.step.denominator}};
    offer.intervalRange = true;
    break;
  }
}

// Every format the camera lists (libv4l2's conversions among them, marked
// emulated), each with the sizes it offers and, for discrete sizes, their
// intervals. A range's intervals depend on the size taken from it: see
// WithRangeIntervals.
std::vector<FormatOffer> EveryFormat(V4l2Device& device, int fd, v4l2_buf_type type) {
  std::vector<FormatOffer> all;
  for (std::uint32_t i = 0; i < 256; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = type;
    if (device.Ioctl(fd, VIDIOC_ENUM_FMT, &d) != 0) break;
    FormatOffer offer{d.pixelformat, (d.flags & V4L2_FMT_FLAG_EMULATED) != 0, {}};
    for (std::uint32_t k = 0; k < 256; ++k) {
      v4l2_frmsizeenum e{};
      e.index = k;
      e.pixel_format = d.pixelformat;
      if (device.Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) != 0) break;
      SizeOffer size;
      if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        size.min = size.max = {int(e.discrete.width), int(e.discrete.height)};
        if (size.min.width < 1 || size.min.height < 1) continue;
        // The same size listed twice counts once.
        if (std::any_of(offer.sizes.begin(), offer.sizes.end(),
                        [&](const SizeOffer& s) { return s.min == size.min && !s.stepwise(); }))
          continue;
        ReadIntervals(device, fd, d.pixelformat, size.min, size);
        offer.sizes.push_back(std::move(size));
      } else {
        const v4l2_frmsize_stepwise& w = e.stepwise;
        size.min = {int(w.min_width), int(w.min_height)},
        size.max = {int(w.max_width), int(w.max_height)};
        size.step =
            e.type == V4L2_FRMSIZE_TYPE_CONTINUOUS
                ? FrameSize{1, 1}
                : FrameSize{int(std::max(1u, w.step_width)), int(std::max(1u, w.step_height))};
        offer.sizes.push_back(std::move(size));
        break;
      }
    }
    all.push_back(std::move(offer));
  }
  return all;
}

// `all` with the intervals of each range's size for frames of `want`.
std::vector<FormatOffer> WithRangeIntervals(V4l2Device& device, int fd,
                                            std::vector<FormatOffer> all, FrameSize want) {
  for (FormatOffer& o : all)
    for (SizeOffer& s : o.sizes)
      if (s.stepwise() && s.intervals.empty()) ReadIntervals(device, fd, o.fourcc, Fit(s, want), s);
  return all;
}

std::string SizeText(FrameSize s) {
  return std::to_string(s.width) + " x " + std::to_string(s.height);
}

std::string FpsText(const Interval& i) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::round(i.fps() * 1000) / 1000);
  return text;
}

// For a user's report: the formats offered, one line each.
std::vector<std::string> DescribeOffers(const std::vector<FormatOffer>& all) {
  std::vector<std::string> lines;
  for (const FormatOffer& o : all) {
    const PixelFormat* format = FindPixelFormat(o.fourcc);
    std::string line = "offers " + FourCcText(o.fourcc);
    if (o.emulated)
      line += " (libv4l2's conversion)";
    else if (!format || format->family == Family::kUnusable)
      line += " (which vidwin cannot use)";
    else if (format->family == Family::kLibv4l2)
      line += " (converted by libv4l2)";
    line += ":";
    for (std::size_t i = 0; i < o.sizes.size(); ++i) {
      const SizeOffer& s = o.sizes[i];
      line += i ? ", " : " ";
      if (s.stepwise()) {
        line += SizeText(s.min) + " to " + SizeText(s.max) + " in steps of " + SizeText(s.step);
        continue;
      }
      line += SizeText(s.min);
      std::optional<double> best;
      for (const Interval& v : s.intervals)
        if (v.numerator) best = std::max(best.value_or(0), v.fps());
      if (best) line += " at " + FpsText({1000, std::uint32_t(std::lround(*best * 1000))}) + " fps";
    }
    if (o.sizes.empty()) line += " no sizes listed";
    lines.push_back(line);
  }
  return lines;
}

class V4l2Driver final : public Driver {
 public:
  V4l2Driver(std::string path, V4l2Device& device, DeviceNodes& nodes, int fd)
      : entry_(path), path_(std::move(path)), device_(device), nodes_(nodes), fd_(fd) {}

  ~V4l2Driver() override {
    Release();
    Note("camera " + path_ + ": " + std::to_string(delivered_) + " frames delivered, " +
         std::to_string(damaged_) + " damaged, unplugged " + std::to_string(unplugs_) +
         " times, back " + std::to_string(returns_) + " times");
  }

  // Reads what the camera offers and starts streaming at its current size.
  Result<> Start() {
    v4l2_capability cap{};
    if (device_.Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return Fail("identify itself", errno);
    TRY(UseDevice(cap));
    identity_ = {Text(cap.card, sizeof cap.card), Text(cap.bus_info, sizeof cap.bus_info)};
    all_ = Offers();
    Note("camera " + path_ + ": card \"" + identity_.card + "\", bus \"" + identity_.bus +
         "\", driver \"" + Text(cap.driver, sizeof cap.driver) + "\"" +
         (multiPlanar_ ? ", multi-planar" : ""));
    for (const std::string& line : DescribeOffers(all_)) Note("camera " + path_ + " " + line);
    v4l2_format current{};
    current.type = type_;
    if (io_->Ioctl(fd_, VIDIOC_G_FMT, &current) != 0) return Fail("report its format", errno);
    FrameSize size{int(current.fmt.pix.width), int(current.fmt.pix.height)};
    if (multiPlanar_) size = {int(current.fmt.pix_mp.width), int(current.fmt.pix_mp.height)};
    if (size.width <= 0 || size.height <= 0) size = {640, 480};
    auto choice = Choose(size);
    if (!choice.ok()) return choice.failure();
    TRY(StartStreaming(choice.value(), size));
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
      return Failure{"The camera driver offers bottom-up frames of 1 x 1 to " +
                     std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) + ", not " +
                     std::to_string(r.biWidth) + " x " + std::to_string(r.biHeight)};
    const FrameSize want{r.biWidth, r.biHeight};
    auto choice = Choose(want);
    if (!choice.ok()) return choice.failure();
    // After a failed restart nothing streams: the same request tries again.
    if (!streaming_ || !SameMode(choice.value(), asked_) || !(want == askedFor_)) {
      StopStreaming();
      TRY(StartStreaming(choice.value(), want));
    }
    Note("camera " + path_ + " " + DescribeChoice(asked_, want));
    SetFrameFormat(r.biWidth, r.biHeight, r.biBitCount);
    return {};
  }

  Result<std::size_t> Grab(std::span<BYTE> frame) override {
    if (gone_) {
      Release();
      if (!LookForTheCamera()) return Away();
    }
    if (!streaming_) return Failure{"The camera " + path_ + " is not streaming"};
    std::optional<Dequeued> newest;
    const char* damaged = nullptr;  // why the last frame skipped is no picture
    for (int attempt = 0; !newest; ++attempt) {
      // Take every frame that is ready and keep only the newest good one;
      // the others go straight back, their pixels untouched.
      for (;;) {
        Dequeued d(type_);
        v4l2_buffer& b = d.buffer;
        if (io_->Ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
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
        if (b.flags & V4L2_BUF_FLAG_ERROR || d.Used(0) == 0) {
          damaged =
              b.flags & V4L2_BUF_FLAG_ERROR ? "its driver marked it as failed" : "it was empty";
          ++damaged_;
          Requeue(d);
          continue;
        }
        if (newest) Requeue(*newest);
        newest = d;
      }
      if (newest) break;
      if (damaged) return Damaged(damaged);
      if (attempt > 0) {
        // A driver that hangs on its way out leaves no node behind.
        if (IsVideoNode(path_) && !NodePresent()) return Lost("wait for a frame", ENODEV);
        return Failure{"The camera " + path_ + " stalled: no frame within " +
                       std::to_string(waited_ ? kFrameTimeoutMs : kFirstFrameTimeoutMs) + " ms"};
      }
      auto wait = io_->Poll(fd_, waited_ ? kFrameTimeoutMs : kFirstFrameTimeoutMs);
      if (wait == V4l2Device::Wait::kFailed) return Lost("wait for a frame", errno);
      if (wait == V4l2Device::Wait::kGone) return Lost("wait for a frame", ENODEV);
    }
    waited_ = true;
    const Buffer& buffer = buffers_[newest->buffer.index];
    // The bytes the camera filled, past any offset it put before them.
    auto filled = [&](int p) {
      const Mapped& m = buffer.planes[std::size_t(p)];
      const std::size_t offset = std::min<std::size_t>(newest->Offset(p), m.length);
      return std::span<const BYTE>(m.data + offset,
                                   std::min<std::size_t>(newest->Used(p), m.length) -
                                       std::min<std::size_t>(offset, newest->Used(p)));
    };
    CameraFrame from{fourcc_, camera_.width, camera_.height, strides_[0], filled(0)};
    for (int p = 1; p < buffer.count && p < 3; ++p)
      from.apart[std::size_t(p - 1)] = {filled(p), strides_[std::size_t(p)]};
    from.crop = crop_;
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
  // A buffer taken from the camera, with its planes.
  struct Dequeued {
    explicit Dequeued(v4l2_buf_type type) {
      buffer.type = type;
      buffer.memory = V4L2_MEMORY_MMAP;
      Fix();
    }
    Dequeued(const Dequeued& other) : buffer(other.buffer) {
      std::copy(std::begin(other.planes), std::end(other.planes), planes);
      Fix();
    }
    Dequeued& operator=(const Dequeued& other) {
      buffer = other.buffer;
      std::copy(std::begin(other.planes), std::end(other.planes), planes);
      Fix();
      return *this;
    }
    void Fix() {
      if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) return;
      buffer.m.planes = planes;
      if (!buffer.length || buffer.length > VIDEO_MAX_PLANES) buffer.length = VIDEO_MAX_PLANES;
    }
    bool planar() const { return buffer.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE; }
    std::size_t Used(int p) const {
      if (!planar()) return p ? 0 : buffer.bytesused;
      return std::size_t(p) < buffer.length ? planes[p].bytesused : 0;
    }
    std::size_t Offset(int p) const {
      return planar() && std::size_t(p) < buffer.length ? planes[p].data_offset : 0;
    }
    v4l2_buffer buffer{};
    v4l2_plane planes[VIDEO_MAX_PLANES] = {};
  };

  Failure Fail(const std::string& what, int error) const {
    return Failure{Why(path_, what, error)};
  }

  bool NodePresent() {
    std::vector<std::string> present = nodes_.VideoNodes();
    return std::find(present.begin(), present.end(), path_) != present.end();
  }

  static std::uint32_t Caps(const v4l2_capability& cap) {
    return cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
  }

  // Whether the camera can stream, and which way to speak to it. libv4l2's
  // multi-planar plugin passes only formats whose planes share one buffer,
  // and gives a format with planes apart (NM12, YM24, ...) its first plane
  // alone: a camera that speaks only the multi-planar API is spoken to
  // straight, in that API, as the kernel itself presents it.
  Result<> UseDevice(const v4l2_capability& libv4l2) {
    v4l2_capability cap{};
    V4l2Device& kernel = device_.Kernel();
    const bool known = kernel.Ioctl(fd_, VIDIOC_QUERYCAP, &cap) == 0;
    const std::uint32_t caps = Caps(known ? cap : libv4l2);
    multiPlanar_ = !(caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE);
    io_ = multiPlanar_ ? &kernel : &device_;
    type_ = multiPlanar_ ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
      return Failure{path_ + " is not a video capture device"};
    if (!(caps & V4L2_CAP_STREAMING))
      return Failure{"The camera " + path_ + " cannot stream frames"};
    return {};
  }

  // What the camera lists; spoken to straight, without libv4l2, its
  // formats that only libv4l2 converts are of no use.
  std::vector<FormatOffer> Offers() {
    std::vector<FormatOffer> all = EveryFormat(*io_, fd_, type_);
    return all;
  }

  Result<Choice> Choose(FrameSize want) {
    std::vector<FormatOffer> offers = WithRangeIntervals(*io_, fd_, all_, want);
    if (multiPlanar_)
      std::erase_if(offers, [](const FormatOffer& o) {
        const PixelFormat* f = FindPixelFormat(o.fourcc);
        return f && f->family == Family::kLibv4l2;
      });
    auto choice = Negotiate(offers, want);
    if (!choice.ok())
      return Failure{"The camera " + path_ +
                     " offers nothing vidwin can show: " + choice.failure().text};
    return choice;
  }

  static bool SameMode(const Choice& a, const Choice& b) {
    return a.request == b.request && a.size == b.size && a.interval == b.interval;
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
    io_ = &device_;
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
               std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(now - unpluggedAt_)
                       .count()) +
               " ms, " + DescribeChoice(asked_, {width_, height_}));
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
    Result<> started = UseDevice(cap);
    if (started.ok()) {
      all_ = Offers();
      auto choice = Choose({width_, height_});
      started = choice.ok() ? StartStreaming(choice.value(), {width_, height_})
                            : Result<>(choice.failure());
    }
    if (started.ok()) return Found::kCamera;
    // The camera, but not streaming (another program holds it): again later.
    const Failure& failure = started.failure();
    if (!comeBackFailure_ || comeBackFailure_->text != failure.text)
      Note("camera back, but: " + failure.text);
    comeBackFailure_ = failure;
    Release();
    path_ = before;
    return Found::kBusy;
  }

  // The size and depth of the frames handed out, and their format block.
  void SetFrameFormat(int width, int height, int bitCount) {
    width_ = width, height_ = height, bitCount_ = bitCount;
    format_ = MakeFormat(
        width, height, bitCount,
        bitCount == 8 ? std::span<const RGBQUAD>(kColours332) : std::span<const RGBQUAD>());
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

  void Requeue(Dequeued& d) {
    d.Fix();
    if (io_->Ioctl(fd_, VIDIOC_QBUF, &d.buffer) != 0 && (errno == ENODEV || errno == ENXIO))
      MarkGone();
  }

  Result<> StartStreaming(const Choice& choice, FrameSize want) {
    v4l2_format f{};
    f.type = type_;
    if (multiPlanar_) {
      f.fmt.pix_mp.width = std::uint32_t(choice.size.width);
      f.fmt.pix_mp.height = std::uint32_t(choice.size.height);
      f.fmt.pix_mp.pixelformat = choice.request;
      f.fmt.pix_mp.field = V4L2_FIELD_ANY;
    } else {
      f.fmt.pix.width = std::uint32_t(choice.size.width);
      f.fmt.pix.height = std::uint32_t(choice.size.height);
      f.fmt.pix.pixelformat = choice.request;
      f.fmt.pix.field = V4L2_FIELD_ANY;
    }
    if (io_->Ioctl(fd_, VIDIOC_S_FMT, &f) != 0) return Fail("take the frame size", errno);
    const std::uint32_t fourcc = multiPlanar_ ? f.fmt.pix_mp.pixelformat : f.fmt.pix.pixelformat;
    const FrameSize size = multiPlanar_
                               ? FrameSize{int(f.fmt.pix_mp.width), int(f.fmt.pix_mp.height)}
                               : FrameSize{int(f.fmt.pix.width), int(f.fmt.pix.height)};
    if (!Converts(fourcc))
      return Failure{"The camera " + path_ + " offers no frames this driver can convert"};
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxSide || size.height > kMaxSide)
      return Failure{"The camera " + path_ + " reports an unusable frame size"};
    std::array<std::size_t, 3> strides{};
    const int planes = multiPlanar_ ? std::clamp<int>(f.fmt.pix_mp.num_planes, 1, 3) : 1;
    if (multiPlanar_)
      for (int p = 0; p < planes; ++p)
        strides[std::size_t(p)] = f.fmt.pix_mp.plane_fmt[p].bytesperline;
    else
      strides[0] = f.fmt.pix.bytesperline;
    if (FindPixelFormat(fourcc)->separatePlanes != (planes > 1))
      return Failure{"The camera " + path_ + " gives " + FourCcText(fourcc) + " in " +
                     std::to_string(planes) + (planes > 1 ? " buffers" : " buffer") +
                     ", not as that format lies"};

    // The pace nearest 30 fps of those it lists; a camera that will not
    // take it keeps its own.
    if (choice.interval) {
      v4l2_streamparm parm{};
      parm.type = type_;
      parm.parm.capture.timeperframe = {choice.interval->numerator, choice.interval->denominator};
      if (io_->Ioctl(fd_, VIDIOC_S_PARM, &parm) != 0)
        Note("camera " + path_ +
             " keeps its own frame rate: " + Why(path_, "take a frame rate", errno));
    }

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = type_;
    req.memory = V4L2_MEMORY_MMAP;
    if (io_->Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0) return Fail("set up its buffers", errno);
    if (req.count == 0) return Failure{"The camera " + path_ + " gave no buffers"};
    for (std::uint32_t i = 0; i < req.count; ++i) {
      Dequeued d(type_);
      d.buffer.index = i;
      if (multiPlanar_) d.buffer.length = std::uint32_t(planes);
      if (io_->Ioctl(fd_, VIDIOC_QUERYBUF, &d.buffer) != 0)
        return Cleanup(Fail("describe its buffers", errno));
      Buffer buffer;
      buffer.count = multiPlanar_ ? std::clamp<int>(int(d.buffer.length), 1, 3) : 1;
      buffers_.push_back(buffer);
      for (int p = 0; p < buffer.count; ++p) {
        const std::size_t length = multiPlanar_ ? d.planes[p].length : d.buffer.length;
        const off_t offset = off_t(multiPlanar_ ? d.planes[p].m.mem_offset : d.buffer.m.offset);
        void* at = io_->Mmap(fd_, length, offset);
        if (at == MAP_FAILED) return Cleanup(Fail("map its buffers", errno));
        buffers_.back().planes[std::size_t(p)] = {static_cast<BYTE*>(at), length};
        buffers_.back().mapped = p + 1;
      }
      d.Fix();
      if (io_->Ioctl(fd_, VIDIOC_QBUF, &d.buffer) != 0)
        return Cleanup(Fail("queue its buffers", errno));
    }
    v4l2_buf_type type = type_;
    if (io_->Ioctl(fd_, VIDIOC_STREAMON, &type) != 0)
      return Cleanup(Fail("start streaming", errno));
    // Only a camera that streams has a mode: a failure above leaves none,
    // so that the next request starts afresh.
    streaming_ = true;
    waited_ = false;
    asked_ = choice;
    askedFor_ = want;
    fourcc_ = fourcc;
    camera_ = size;
    strides_ = strides;
    // What it gave may differ from what was asked: its centre is cut anew.
    crop_ = CentreCrop(size, want);
    return {};
  }

  Failure Cleanup(Failure failure) {
    StopStreaming();
    return failure;
  }

  void StopStreaming() {
    if (streaming_) {
      v4l2_buf_type type = type_;
      io_->Ioctl(fd_, VIDIOC_STREAMOFF, &type);
      streaming_ = false;
    }
    for (const Buffer& b : buffers_)
      for (int p = 0; p < b.mapped; ++p)
        io_->Munmap(b.planes[std::size_t(p)].data, b.planes[std::size_t(p)].length);
    if (!buffers_.empty()) {
      v4l2_requestbuffers req{};
      req.type = type_;
      req.memory = V4L2_MEMORY_MMAP;
      io_->Ioctl(fd_, VIDIOC_REQBUFS, &req);
      buffers_.clear();
    }
  }

  struct Mapped {
    BYTE* data = nullptr;
    std::size_t length = 0;
  };
  struct Buffer {
    std::array<Mapped, 3> planes{};
    int count = 1, mapped = 0;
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
  std::vector<FormatOffer> all_;  // every format the camera lists
  // For the notes: frames handed out, frames that were no picture, unplugs, returns.
  std::uint64_t delivered_ = 0, damaged_ = 0, unplugs_ = 0, returns_ = 0;
  // The way to the camera: libv4l2, or the kernel straight for a camera
  // that speaks only the multi-planar API.
  V4l2Device* io_ = &device_;
  bool multiPlanar_ = false;
  v4l2_buf_type type_ = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Choice asked_;              // what the streaming camera was asked for
  FrameSize askedFor_;        // and for frames of which size
  std::uint32_t fourcc_ = 0;  // what it delivers
  FrameSize camera_;
  std::array<std::size_t, 3> strides_{};  // bytes per row of each plane
  Crop crop_;
  std::vector<Buffer> buffers_;
  FrameConverter converter_;
  bool streaming_ = false;
  bool waited_ = false;  // the first frame has come: later waits are shorter
  bool gone_ = false;
  int width_ = 0, height_ = 0, bitCount_ = 24;
  std::vector<BYTE> format_;  // the format block of the frames handed out
};

}  // namespace

Result<std::unique_ptr<Driver>> OpenV4l2(const std::string& path, V4l2Device& device,
                                         DeviceNodes& nodes) {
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

}  // namespace camera
