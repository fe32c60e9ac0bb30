// A camera replayed from its listing, as libv4l2 itself: preloaded
// (LD_PRELOAD) into a whole program, it answers v4l2_open, v4l2_ioctl,
// v4l2_mmap, ... as the camera of CAMERA_REPLAY (a listing file) would
// through libv4l2. Its nodes are the listing's; each lists its formats,
// sizes and frame intervals in order, and what libv4l2 adds to them; a
// node listed as Video Capture Multiplanar answers the multi-planar API,
// and the single-planar one for formats in one buffer, as libv4l2's
// multi-planar plugin does. Frames come at the interval set, made from the
// test pattern in the format streaming; a format the table gives no
// layout for (H264, depth, Bayer) is listed but never streams. A program
// that passes libv4l2 by (ioctl(2), mmap(2) on the descriptor v4l2_open
// gave, as to a multi-planar camera) meets the camera as the kernel shows
// it: no emulated formats, and multi-planar calls alone. Each start
// of streaming is told on standard error ("camera replay: /dev/video0
// streams YUYV 640 x 480 at 30 fps"), so that a report shows what ran.
//
// CAMERA_REPLAY_QUIRKS sends the frames as real cameras do, its words
// separated by commas or spaces:
//   padding=N    each row N bytes longer than its pixels (bytesperline)
//   sizeimage=N  sizeimage and the buffers N bytes above the frame; an
//                uncompressed frame fills its buffer, as drivers do
//   no-huffman   JPEG without Huffman tables, as most UVC cameras send it
//   trailing=N   N bytes after each frame (after a JPEG's end marker)
//   short=K      every K-th frame cut short: half its bytes missing
//   garbage=N    the first N frames after each start are noise
// The streaming line names them ("... at 30 fps, frames with padding=64").
// A word it cannot read leaves the camera without nodes, and says why.
#include "camera_frames.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "frames.h"
#include "listing.h"

namespace camera_replay {

namespace {

constexpr std::uint32_t kPage = 4096;
constexpr std::uint32_t kMaxBuffers = 8;
// Frames kept for reuse, at most: few enough that a large size's frames are
// soon all made (each is made in the program's process, on its first
// dequeue; 1920 x 1080 makes two), even under an emulator.
constexpr std::size_t kCycleBytes = 8 << 20;

// The formats libv4l2's converter takes from a camera, and what it then
// offers besides, marked emulated, when the camera does not offer them: a
// fact of libv4l2's (these are among the formats vidwin converts itself,
// beside the table's libv4l2 family), not a format of vidwin's.
bool Libv4l2Converts(std::uint32_t fourcc) {
  static constexpr std::uint32_t kSources[] = {
      V4L2_PIX_FMT_YUYV,  V4L2_PIX_FMT_YVYU,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,
      V4L2_PIX_FMT_NV16,  V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_RGB24,
      V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB565, V4L2_PIX_FMT_GREY,   V4L2_PIX_FMT_Y10,
      V4L2_PIX_FMT_Y16,   V4L2_PIX_FMT_MJPEG,  V4L2_PIX_FMT_JPEG};
  if (std::find(std::begin(kSources), std::end(kSources), fourcc) != std::end(kSources))
    return true;
  const camera::PixelFormat* f = camera::FindPixelFormat(fourcc);
  return f && f->family == camera::Family::kLibv4l2;
}
constexpr std::uint32_t kLibv4l2Adds[] = {V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24,
                                          V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420};

void AddLibv4l2Formats(Node& node) {
  if (node.multiplanar) return;  // its converter works on single-planar formats
  for (const Format& f : node.formats)
    if (f.emulated) return;  // a listing made through libv4l2 has them already
  std::vector<FrameSize> sizes;
  for (const Format& f : node.formats) {
    if (!Libv4l2Converts(f.fourcc)) continue;
    for (const FrameSize& s : f.sizes) {
      bool known = std::any_of(sizes.begin(), sizes.end(), [&](const FrameSize& z) {
        return z.type == s.type && z.width == s.width && z.height == s.height;
      });
      if (!known && (sizes.empty() || s.type == V4L2_FRMSIZE_TYPE_DISCRETE)) sizes.push_back(s);
    }
  }
  if (sizes.empty()) return;
  for (std::uint32_t fourcc : kLibv4l2Adds) {
    if (std::any_of(node.formats.begin(), node.formats.end(),
                    [&](const Format& f) { return f.fourcc == fourcc; }))
      continue;
    const camera::PixelFormat* table = camera::FindPixelFormat(fourcc);
    node.formats.push_back(Format{.fourcc = fourcc,
                                  .description = std::string(table->name),
                                  .emulated = true,
                                  .sizes = sizes});
  }
}

struct Buffer {
  std::vector<std::vector<std::uint8_t>> planes;  // one, or one a plane of the format
  std::vector<std::uint32_t> used;
  std::uint32_t sequence = 0;
};

// One open descriptor: a timer, so that poll(2) waits for the next frame as
// on a camera.
// What a node is set to: its format, size and interval, and the buffer
// type they were set for.
struct Mode {
  const Node* node;
  std::uint32_t type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const Format* format = nullptr;
  std::uint32_t width = 0, height = 0;
  Fraction interval{1, 30};
};

struct Session : Mode {
  bool kernel = false;  // the call at hand came past libv4l2
  std::vector<Buffer> buffers;
  std::deque<std::uint32_t> queued, done;
  bool streaming = false;
  std::uint32_t sequence = 0;
  std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>>
      cycle;  // frame k % cycle -> its planes
};

std::uint32_t Distance(std::uint32_t a, std::uint32_t b) {
  return a > b ? a - b : b - a;
}

std::uint32_t Fit(std::uint32_t v, std::uint32_t lo, std::uint32_t hi, std::uint32_t step) {
  v = std::clamp(v, lo, std::max(lo, hi));
  if (step > 1) v = lo + (v - lo + step / 2) / step * step;
  return std::min(v, std::max(lo, hi));
}

class StandIn {
 public:
  StandIn() {
    const char* file = std::getenv("CAMERA_REPLAY");
    std::ifstream in(file ? file : "");
    if (!in) {
      std::fprintf(stderr, "camera replay: cannot read the listing CAMERA_REPLAY=%s\n",
                   file ? file : "");
      return;
    }
    std::string why;
    const char* words = std::getenv("CAMERA_REPLAY_QUIRKS");
    std::optional<Quirks> quirks = ReadQuirks(words ? words : "", why);
    if (!quirks) {
      std::fprintf(stderr, "camera replay: CAMERA_REPLAY_QUIRKS %s; no camera is there\n",
                   why.c_str());
      return;
    }
    quirks_ = *quirks;
    std::stringstream text;
    text << in.rdbuf();
    std::string name = file;
    name = name.substr(name.rfind('/') + 1);
    nodes_ = ReadListing(text.str(), name);
    for (Node& n : nodes_) AddLibv4l2Formats(n);
  }

  int Open(const char* path) {
    std::lock_guard lock(mutex_);
    auto node =
        std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& n) { return n.path == path; });
    if (node == nodes_.end()) return errno = ENOENT, -1;
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return -1;
    Session& s = sessions_[fd];
    s.node = &*node;
    if (!node->formats.empty()) {
      // What --all said it was set to, else its first format at its first size.
      const Format* f = Find(s, node->currentFourcc);
      SetFormat(s, f ? f : &node->formats.front(), node->currentWidth, node->currentHeight);
      if (node->currentInterval) SetInterval(s, *node->currentInterval);
    }
    return fd;
  }

  int Close(int fd) {
    std::lock_guard lock(mutex_);
    sessions_.erase(fd);
    return close(fd);
  }

  void* Mmap(int fd, std::size_t length, std::int64_t offset) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(fd);
    if (it == sessions_.end()) return errno = EBADF, MAP_FAILED;
    std::size_t b = std::size_t(offset / kPage / 8), p = std::size_t(offset / kPage % 8);
    if (b >= it->second.buffers.size() || p >= it->second.buffers[b].planes.size() ||
        length > it->second.buffers[b].planes[p].size())
      return errno = EINVAL, MAP_FAILED;
    return it->second.buffers[b].planes[p].data();
  }

  bool Owns(int fd) {
    std::lock_guard lock(mutex_);
    return sessions_.count(fd) > 0;
  }
  bool Owns(const void* address) {
    std::lock_guard lock(mutex_);
    for (const auto& [fd, s] : sessions_)
      for (const Buffer& b : s.buffers)
        for (const auto& plane : b.planes)
          if (plane.data() == address) return true;
    return false;
  }

  // `kernel`: the call came past libv4l2, straight to the device.
  int Ioctl(int fd, unsigned long request, void* arg, bool kernel = false) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(fd);
    if (it == sessions_.end()) return errno = EBADF, -1;
    Session& s = it->second;
    s.kernel = kernel;
    const Node& node = *s.node;
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        *c = {};
        Copy(c->driver, node.driver.empty() ? "camera-replay" : node.driver);
        Copy(c->card, node.card);
        Copy(c->bus_info, node.bus);
        c->version = 0x060100;
        c->device_caps = node.Caps();
        // libv4l2's multi-planar plugin offers such a camera single-planar too.
        if (!kernel && c->device_caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE)
          c->device_caps |= V4L2_CAP_VIDEO_CAPTURE;
        c->capabilities =
            node.capabilities.value_or(c->device_caps) | c->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (!TypeServed(s, d->type) || d->index >= node.formats.size()) return errno = EINVAL, -1;
        const Format& f = node.formats[d->index];
        if (kernel && f.emulated) return errno = EINVAL, -1;  // libv4l2's come last
        std::uint32_t index = d->index, type = d->type;
        *d = {};
        d->index = index, d->type = type;
        d->pixelformat = f.fourcc;
        d->flags = (f.compressed ? V4L2_FMT_FLAG_COMPRESSED : 0) |
                   (f.emulated ? V4L2_FMT_FLAG_EMULATED : 0);
        Copy(d->description, f.description);
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(arg);
        const Format* f = Find(s, e->pixel_format);
        if (!f || e->index >= f->sizes.size()) return errno = EINVAL, -1;
        const FrameSize& z = f->sizes[e->index];
        e->type = z.type;
        if (z.type == V4L2_FRMSIZE_TYPE_DISCRETE)
          e->discrete = {z.width, z.height};
        else
          e->stepwise = {z.minWidth,  z.maxWidth,  z.stepWidth,
                         z.minHeight, z.maxHeight, z.stepHeight};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* e = static_cast<v4l2_frmivalenum*>(arg);
        const Format* f = Find(s, e->pixel_format);
        const Intervals* i = f ? IntervalsOf(*f, e->width, e->height) : nullptr;
        if (!i || !i->type) return errno = EINVAL, -1;
        if (i->type == V4L2_FRMIVAL_TYPE_DISCRETE) {
          if (e->index >= i->discrete.size()) return errno = EINVAL, -1;
          e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          e->discrete = {i->discrete[e->index].num, i->discrete[e->index].den};
          return 0;
        }
        if (e->index > 0) return errno = EINVAL, -1;
        e->type = i->type;
        e->stepwise = {
            {i->min.num, i->min.den}, {i->max.num, i->max.den}, {i->step.num, i->step.den}};
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT:
      case VIDIOC_TRY_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (!TypeServed(s, f->type) || !s.format) return errno = EINVAL, -1;
        if (request != VIDIOC_G_FMT && s.streaming) return errno = EBUSY, -1;
        const bool mplane = f->type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
        Mode asked = s;
        asked.type = f->type;
        if (request != VIDIOC_G_FMT) {
          const Format* wanted =
              Find(s, mplane ? f->fmt.pix_mp.pixelformat : f->fmt.pix.pixelformat);
          // A format not offered: the camera answers with its first.
          SetFormat(asked, wanted ? wanted : &node.formats.front(),
                    mplane ? f->fmt.pix_mp.width : f->fmt.pix.width,
                    mplane ? f->fmt.pix_mp.height : f->fmt.pix.height);
          // One buffer for the planes that lie apart is beyond the plugin.
          if (!mplane && Table(asked) && Table(asked)->separatePlanes) return errno = EINVAL, -1;
        }
        Describe(asked, *f);
        if (request == VIDIOC_S_FMT) static_cast<Mode&>(s) = asked;
        return 0;
      }
      case VIDIOC_G_PARM:
      case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        if (!TypeServed(s, p->type)) return errno = EINVAL, -1;
        if (request == VIDIOC_S_PARM && p->parm.capture.timeperframe.denominator &&
            p->parm.capture.timeperframe.numerator)
          SetInterval(s, {p->parm.capture.timeperframe.numerator,
                          p->parm.capture.timeperframe.denominator});
        std::uint32_t type = p->type;
        *p = {};
        p->type = type;
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe = {s.interval.num, s.interval.den};
        if (s.streaming) Arm(fd, s);
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (!TypeServed(s, r->type) || r->memory != V4L2_MEMORY_MMAP) return errno = EINVAL, -1;
        if (s.streaming) return errno = EBUSY, -1;
        r->count = std::min(r->count, kMaxBuffers);
        s.type = r->type;
        s.buffers.assign(r->count, Buffer{});
        s.queued.clear(), s.done.clear();
        std::vector<std::size_t> lengths = PlaneLengths(s);
        for (Buffer& b : s.buffers)
          for (std::size_t length : lengths) b.planes.emplace_back(length), b.used.push_back(0);
        return 0;
      }
      case VIDIOC_QUERYBUF:
      case VIDIOC_QBUF:
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != s.type || s.buffers.empty()) return errno = EINVAL, -1;
        if (request == VIDIOC_DQBUF) {
          if (!s.streaming) return errno = EINVAL, -1;
          Produce(fd, s);
          if (s.done.empty()) return errno = EAGAIN, -1;
          b->index = s.done.front();
          s.done.pop_front();
        } else if (b->index >= s.buffers.size()) {
          return errno = EINVAL, -1;
        }
        if (request == VIDIOC_QBUF) {
          if (std::find(s.queued.begin(), s.queued.end(), b->index) != s.queued.end())
            return errno = EINVAL, -1;
          s.queued.push_back(b->index);
        }
        return Fill(s, *b, request == VIDIOC_DQBUF);
      }
      case VIDIOC_STREAMON: {
        if (!TypeServed(s, *static_cast<std::uint32_t*>(arg)) || s.buffers.empty())
          return errno = EINVAL, -1;
        const camera::PixelFormat* table = Table(s);
        if (!table || !MakeFrame(*table, 0, 2, 2)) {
          // Listed, as the camera lists it, but no frames of it can be made here.
          std::fprintf(stderr, "camera replay: %s streams no %s: no frames of it are made here\n",
                       node.path.c_str(), camera::FourCcText(s.format->fourcc).c_str());
          return errno = EIO, -1;
        }
        s.streaming = true;
        s.sequence = 0;  // counted afresh at each start, as the kernel's buffers count
        s.cycle.clear();
        std::fprintf(stderr, "camera replay: %s streams %s %u x %u at %g fps%s%s\n",
                     node.path.c_str(), camera::FourCcText(s.format->fourcc).c_str(), s.width,
                     s.height, double(s.interval.den) / s.interval.num,
                     quirks_.text.empty() ? "" : ", frames with ", quirks_.text.c_str());
        Arm(fd, s);
        return 0;
      }
      case VIDIOC_STREAMOFF: {
        s.streaming = false;
        s.queued.clear(), s.done.clear();  // every buffer leaves the queue, as the kernel's do
        itimerspec off{};
        timerfd_settime(fd, 0, &off, nullptr);
        return 0;
      }
      default:
        return errno = ENOTTY, -1;
    }
  }

 private:
  template <std::size_t N>
  static void Copy(__u8 (&field)[N], const std::string& text) {
    std::snprintf(reinterpret_cast<char*>(field), N, "%s", text.c_str());
  }
  template <std::size_t N>
  static void Copy(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
  }

  static bool TypeServed(const Session& s, std::uint32_t type) {
    if (s.node->formats.empty()) return false;
    if (s.node->multiplanar && type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) return true;
    // The single-planar calls of a multi-planar camera are libv4l2's plugin's.
    return type == V4L2_BUF_TYPE_VIDEO_CAPTURE && !(s.kernel && s.node->multiplanar);
  }

  static const Format* Find(const Mode& s, std::uint32_t fourcc) {
    for (const Format& f : s.node->formats)
      if (f.fourcc == fourcc) return &f;
    return nullptr;
  }

  static const camera::PixelFormat* Table(const Mode& s) {
    return s.format ? camera::FindPixelFormat(s.format->fourcc) : nullptr;
  }

  static const Intervals* IntervalsOf(const Format& f, std::uint32_t w, std::uint32_t h) {
    for (const FrameSize& z : f.sizes) {
      if (z.type == V4L2_FRMSIZE_TYPE_DISCRETE
              ? z.width == w && z.height == h
              : w >= z.minWidth && w <= z.maxWidth && h >= z.minHeight && h <= z.maxHeight)
        return &z.intervals;
    }
    return nullptr;
  }

  // The offered size nearest to w x h (a driver's answer to any size), and
  // the first interval it lists.
  static void SetFormat(Mode& s, const Format* f, std::uint32_t w, std::uint32_t h) {
    s.format = f;
    if (!w || !h) w = 640, h = 480;
    if (!f->sizes.empty()) {
      const FrameSize& first = f->sizes.front();
      if (first.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        const FrameSize* best = &first;
        for (const FrameSize& z : f->sizes)
          if (Distance(z.width, w) + Distance(z.height, h) <
              Distance(best->width, w) + Distance(best->height, h))
            best = &z;
        w = best->width, h = best->height;
      } else {
        w = Fit(w, first.minWidth, first.maxWidth, first.stepWidth);
        h = Fit(h, first.minHeight, first.maxHeight, first.stepHeight);
      }
    }
    s.width = w, s.height = h;
    const Intervals* i = IntervalsOf(*f, w, h);
    s.interval = i && i->type == V4L2_FRMIVAL_TYPE_DISCRETE ? i->discrete.front()
                 : i && i->type                             ? i->min
                                : Fraction{1, 30};  // none listed: a camera's usual pace
  }

  // The listed interval nearest to the one asked for, by frame rate.
  static void SetInterval(Mode& s, Fraction asked) {
    const Intervals* i = s.format ? IntervalsOf(*s.format, s.width, s.height) : nullptr;
    if (!i || !i->type) return;
    auto rate = [](Fraction f) { return double(f.den) / f.num; };
    if (i->type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      Fraction best = i->discrete.front();
      for (Fraction f : i->discrete)
        if (std::abs(rate(f) - rate(asked)) < std::abs(rate(best) - rate(asked))) best = f;
      s.interval = best;
    } else {
      double seconds = std::clamp(double(asked.num) / asked.den, double(i->min.num) / i->min.den,
                                  double(i->max.num) / i->max.den);
      s.interval = {std::uint32_t(std::lround(seconds * 1000000)), 1000000};
    }
  }

  // A row's bytes in the format's first plane: its pixels' and any padding
  // (none in a compressed format).
  std::size_t BytesPerLine(const Mode& s) const {
    const camera::PixelFormat* t = Table(s);
    if (!t || !t->bytesPerPixel) return 0;
    return camera::MinBytesPerLine(*t, int(s.width)) +
           (t->family == camera::Family::kJpeg ? 0 : quirks_.padding);
  }

  std::vector<std::size_t> PlaneLengths(const Mode& s) const {
    const camera::PixelFormat* t = Table(s);
    const std::size_t more = quirks_.sizeimage + quirks_.trailing;
    if (!t || t->family == camera::Family::kJpeg || !t->bytesPerPixel)
      return {std::size_t(s.width) * s.height * 2 + 65536 + more};  // room for a picture
    std::vector<camera::PlaneSize> planes =
        camera::Planes(*t, int(s.width), int(s.height), BytesPerLine(s));
    if (!t->separatePlanes || s.type != V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE)
      return {camera::FrameBytes(*t, int(s.width), int(s.height), BytesPerLine(s)) + more};
    std::vector<std::size_t> lengths;
    for (const camera::PlaneSize& p : planes) lengths.push_back(p.bytes() + more);
    return lengths;
  }

  void Describe(const Mode& s, v4l2_format& f) const {
    const camera::PixelFormat* t = Table(s);
    std::uint32_t line = t ? std::uint32_t(BytesPerLine(s)) : 0;
    std::vector<std::size_t> lengths = PlaneLengths(s);
    if (f.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
      v4l2_pix_format_mplane& p = f.fmt.pix_mp;
      p = {};
      p.width = s.width, p.height = s.height, p.pixelformat = s.format->fourcc,
      p.field = V4L2_FIELD_NONE;
      p.colorspace = V4L2_COLORSPACE_SRGB;
      p.num_planes = std::uint8_t(lengths.size());
      std::vector<camera::PlaneSize> planes =
          t ? camera::Planes(*t, int(s.width), int(s.height), line)
            : std::vector<camera::PlaneSize>{};
      for (std::size_t i = 0; i < lengths.size(); ++i) {
        p.plane_fmt[i].sizeimage = std::uint32_t(lengths[i]);
        p.plane_fmt[i].bytesperline =
            i < planes.size() ? std::uint32_t(planes[i].bytesPerLine) : line;
      }
      if (lengths.size() == 1) p.plane_fmt[0].bytesperline = line;
    } else {
      v4l2_pix_format& p = f.fmt.pix;
      p = {};
      p.width = s.width, p.height = s.height, p.pixelformat = s.format->fourcc,
      p.field = V4L2_FIELD_NONE;
      p.colorspace = V4L2_COLORSPACE_SRGB;
      p.bytesperline = line;
      p.sizeimage = std::uint32_t(lengths.front());
    }
  }

  // The timer runs at the interval; the first frame is due at once.
  static void Arm(int fd, const Mode& s) {
    std::uint64_t ns = std::uint64_t(s.interval.num) * 1000000000ull / s.interval.den;
    itimerspec t{};
    t.it_interval = {time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
    t.it_value = {0, 1};
    timerfd_settime(fd, 0, &t, nullptr);
  }

  // The frames due since the last look, each into the next queued buffer;
  // a frame that finds none is dropped, as a camera drops it.
  void Produce(int fd, Session& s) {
    std::uint64_t due = 0;
    if (read(fd, &due, sizeof due) != sizeof due) return;
    const camera::PixelFormat& t = *Table(s);
    const bool jpeg = t.family == camera::Family::kJpeg;
    for (std::uint64_t i = 0; i < due; ++i) {
      std::uint32_t k = s.sequence++;
      if (s.queued.empty()) continue;
      std::uint32_t index = s.queued.front();
      s.queued.pop_front();
      Buffer& b = s.buffers[index];
      const auto* planes = &Frame(s, t, k);
      std::vector<std::vector<std::uint8_t>> noise;
      if (k < quirks_.garbage) {
        noise = *planes;
        Garble(noise, int(k), jpeg);
        planes = &noise;
      }
      std::fill(b.used.begin(), b.used.end(), 0);
      for (std::size_t p = 0; p < planes->size(); ++p) {
        // Each plane in a buffer of its own, or all of them one after another.
        std::size_t into = b.planes.size() > 1 ? p : 0, at = b.used[into];
        std::size_t n = std::min((*planes)[p].size(), b.planes[into].size() - at);
        std::memcpy(b.planes[into].data() + at, (*planes)[p].data(), n);
        b.used[into] = std::uint32_t(at + n);
      }
      std::size_t frameBytes = 0;
      for (std::uint32_t& used : b.used) {
        std::vector<std::uint8_t>& buffer = b.planes[std::size_t(&used - b.used.data())];
        // Bytes past the frame's own: a JPEG's after its end marker, and an
        // uncompressed frame's to the end of its buffer, as sizeimage says.
        std::size_t end = std::min(buffer.size(), used + std::size_t(quirks_.trailing));
        if (!jpeg) end = buffer.size();
        std::fill(buffer.begin() + used, buffer.begin() + long(end), std::uint8_t(0));
        frameBytes += used;
        used = std::uint32_t(end);
      }
      if (quirks_.shortEvery && k % quirks_.shortEvery == quirks_.shortEvery - 1) {
        // Cut short: the first half of the frame's bytes came, in order.
        std::size_t left = frameBytes / 2;
        for (std::uint32_t& used : b.used)
          used = std::uint32_t(std::min<std::size_t>(used, left)), left -= used;
      }
      b.sequence = k;
      s.done.push_back(index);
    }
  }

  // Frame k, made once for each place in a cycle that fits kCycleBytes.
  const std::vector<std::vector<std::uint8_t>>& Frame(Session& s, const camera::PixelFormat& t,
                                                      std::uint32_t k) const {
    std::size_t bytes =
        std::max<std::size_t>({1, camera::FrameBytes(t, int(s.width), int(s.height)),
                               std::size_t(s.width) * s.height / 4});
    std::uint32_t cycle = std::uint32_t(std::clamp<std::size_t>(kCycleBytes / bytes, 2, 32));
    auto& planes = s.cycle[k % cycle];
    if (planes.empty()) {
      planes = *MakeFrame(t, int(k % cycle), int(s.width), int(s.height), BytesPerLine(s));
      if (quirks_.noHuffman && t.family == camera::Family::kJpeg)
        planes.front() = camera_frames::WithoutHuffmanTables(planes.front());
    }
    return planes;
  }

  static int Fill(const Session& s, v4l2_buffer& b, bool dequeued) {
    const Buffer& buffer = s.buffers[b.index];
    b.flags = dequeued ? V4L2_BUF_FLAG_MAPPED : V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_QUEUED;
    b.field = V4L2_FIELD_NONE;
    b.memory = V4L2_MEMORY_MMAP;
    b.sequence = buffer.sequence;
    if (b.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
      if (!b.m.planes || b.length < buffer.planes.size()) return errno = EINVAL, -1;
      b.length = std::uint32_t(buffer.planes.size());
      for (std::size_t p = 0; p < buffer.planes.size(); ++p) {
        b.m.planes[p].length = std::uint32_t(buffer.planes[p].size());
        b.m.planes[p].m.mem_offset = (b.index * 8 + std::uint32_t(p)) * kPage;
        b.m.planes[p].bytesused = dequeued ? buffer.used[p] : 0;
        b.m.planes[p].data_offset = 0;
      }
    } else {
      b.length = std::uint32_t(buffer.planes.front().size());
      b.m.offset = b.index * 8 * kPage;
      b.bytesused = dequeued ? buffer.used.front() : 0;
    }
    return 0;
  }

  std::recursive_mutex mutex_;
  Quirks quirks_;
  std::vector<Node> nodes_;
  std::map<int, Session> sessions_;
};

std::atomic<StandIn*> made{nullptr};

StandIn& Camera() {
  static StandIn* camera = made =
      new StandIn;  // lives as long as the process: no order of destruction to mind
  return *camera;
}

// The camera, once a v4l2_open made it: until then no descriptor or
// buffer is its, and the calls past libv4l2 need not make it.
StandIn* Made() {
  return made.load();
}

}  // namespace

}  // namespace camera_replay

extern "C" {

__attribute__((visibility("default"))) int v4l2_open(const char* file, int, ...) {
  return camera_replay::Camera().Open(file);
}

__attribute__((visibility("default"))) int v4l2_close(int fd) {
  return camera_replay::Camera().Close(fd);
}

__attribute__((visibility("default"))) int v4l2_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  return camera_replay::Camera().Ioctl(fd, request, arg);
}

__attribute__((visibility("default"))) void* v4l2_mmap(void*, size_t length, int, int, int fd,
                                                       std::int64_t offset) {
  return camera_replay::Camera().Mmap(fd, length, offset);
}

__attribute__((visibility("default"))) int v4l2_munmap(void*, size_t) {
  return 0;
}

// The calls past libv4l2: the stand-in's descriptors and buffers answered
// here, every other one passed on.
__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) __THROW {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (auto* camera = camera_replay::Made(); camera && camera->Owns(fd))
    return camera->Ioctl(fd, request, arg, true);
  static auto next =
      reinterpret_cast<int (*)(int, unsigned long, void*)>(dlsym(RTLD_NEXT, "ioctl"));
  return next(fd, request, arg);
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection,
                                                  int flags, int fd, off_t offset) __THROW {
  if (auto* camera = camera_replay::Made(); camera && camera->Owns(fd))
    return camera->Mmap(fd, length, offset);
  static auto next =
      reinterpret_cast<void* (*)(void*, size_t, int, int, int, off_t)>(dlsym(RTLD_NEXT, "mmap"));
  return next(address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) int munmap(void* address, size_t length) __THROW {
  if (auto* camera = camera_replay::Made(); camera && camera->Owns(address)) return 0;
  static auto next = reinterpret_cast<int (*)(void*, size_t)>(dlsym(RTLD_NEXT, "munmap"));
  return next(address, length);
}

}  // extern "C"
