// A fake camera for the V4L2 driver, behind its device seams: in the
// driver's tests, and as libv4l2 itself in a whole vidwin (fake_libv4l2.cpp).
#pragma once

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camera/v4l2_driver.h"
#include "camera_frames.h"

namespace fake {

using camera::V4l2Device;

constexpr off_t kPage = 4096;

// The driver's tests run twice, the second time (FAKE_CAMERA_MULTIPLANAR
// set) on cameras that speak only the multi-planar API.
inline bool MultiPlanarRun() {
  return std::getenv("FAKE_CAMERA_MULTIPLANAR") != nullptr;
}

// A camera behind libv4l2: the formats it offers (libv4l2's own conversions
// among them, marked emulated), each at a few discrete sizes or in steps.
// With `multiPlanar` it speaks only the multi-planar API, each plane of a
// format whose planes lie apart in a buffer of its own, as the kernel
// itself presents such a camera (it is its own Kernel()). Frame k is
// camera_frames::Picture in the format streaming, real bytes (JPEG encoded
// here). It is also /dev's nodes: the camera's, and others plugged in; a
// node unplugged fails every call on its descriptors, and nodes plugged in
// are announced to the watches that live.
class FakeCamera : public V4l2Device, public camera::DeviceNodes {
 public:
  struct Node {
    std::string card = "Fake Camera", bus = "usb-0000:00:14.0-1";
    bool busy = false;  // another program streams from it
  };
  std::map<std::string, Node> nodes = {{"/dev/video9", {}}};
  std::set<int> open;  // descriptors not closed
  std::set<int> dead;  // descriptors of unplugged nodes
  std::map<int, std::string> nodeOf;
  std::vector<std::string> opened;  // every path opened, in order
  int nextFd = 7, mapped = 0, watchesMade = 0, watchesLive = 0;
  std::vector<std::string> announced;
  bool watchFails = false;

  void Unplug(const std::string& path) {
    nodes.erase(path);
    for (auto [fd, node] : nodeOf)
      if (node == path) dead.insert(fd);
    streaming = false;
    queued.clear();
  }
  void Plug(const std::string& path) { Plug(path, Node()); }
  void Plug(const std::string& path, Node node) {
    nodes[path] = node;
    if (watchesLive) announced.push_back(path);
  }
  // A change to a node that stays (its permissions, its owner).
  void Touch(const std::string& path) {
    if (watchesLive) announced.push_back(path);
  }

  class FakeWatch : public Watch {
   public:
    explicit FakeWatch(FakeCamera& camera) : camera_(camera) { ++camera_.watchesLive; }
    ~FakeWatch() override { --camera_.watchesLive; }
    std::vector<std::string> Changed() override { return std::exchange(camera_.announced, {}); }

   private:
    FakeCamera& camera_;
  };
  camera::Result<std::unique_ptr<Watch>> WatchVideoNodes() override {
    if (watchFails) return camera::Failure{"cannot watch /dev: Too many open files"};
    ++watchesMade;
    return std::unique_ptr<Watch>(std::make_unique<FakeWatch>(*this));
  }
  std::vector<std::string> VideoNodes() override {
    std::vector<std::string> present;
    for (const auto& [path, node] : nodes) present.push_back(path);
    return present;
  }

  struct Offer {
    std::uint32_t fourcc;
    std::uint32_t flags;
    std::vector<std::pair<int, int>> sizes;
    std::vector<double> fps = {};  // the rates listed for each size; none: no intervals
    std::optional<v4l2_frmsize_stepwise> stepwise = {};  // sizes in steps, in place of `sizes`
  };
  std::vector<Offer> offers = {{V4L2_PIX_FMT_BGR24, 0, {{640, 480}, {320, 240}, {1280, 720}}}};
  enum class Damage { kErrorFlag, kEmpty, kCutShort, kUnknownIndex, kGarbage };
  std::map<int, Damage> damaged;  // frame number -> how it comes
  camera_frames::Options jpeg;
  int openErrno = 0;
  std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::map<unsigned long, int> failWith;  // ioctl request -> errno
  std::deque<int> frames;                 // frame numbers ready to dequeue, oldest first
  Wait pollAnswer = Wait::kTimedOut;
  std::vector<int> pollTimeouts;
  std::size_t shortBy = 0;  // bytes missing from each delivered frame
  // As real cameras send frames: rows longer than their pixels, buffers
  // (sizeimage) larger than the frame, bytes after a JPEG's end marker.
  std::size_t padding = 0, extraImage = 0, trailing = 0;
  // Only the multi-planar API, each plane of NM12, YM24, ... in a buffer of its own.
  bool multiPlanar = MultiPlanarRun();
  std::optional<v4l2_fract> timePerFrame;  // what S_PARM set
  int width = 640, height = 480;
  std::uint32_t format = V4L2_PIX_FMT_BGR24;  // what S_FMT took
  std::vector<std::vector<BYTE>> buffers;     // buffer i's plane p is buffers[i * planes + p]
  int planes = 1;
  std::deque<int> queued;
  int requeued = 0, dequeueCalls = 0, unmapped = 0;
  bool streaming = false, closed = false, gaveOne = false;

  // Descriptors of its own, or from this (a whole program's fake needs
  // real ones, that poll(2) takes).
  std::function<int()> newFd;
  // Frames without end: at each dequeue that finds none, the next is ready,
  // and gone again after the one that takes it. Unplugged after unplugAfter.
  bool endless = false;
  int nextFrame = 0;
  std::optional<int> unplugAfter;

  int Open(const std::string& path, int) override {
    opened.push_back(path);
    if (openErrno) return errno = openErrno, -1;
    if (!nodes.count(path)) return errno = ENOENT, -1;
    int fd = newFd ? newFd() : nextFd++;
    open.insert(fd);
    nodeOf[fd] = path;
    return fd;
  }
  int Close(int fd) override { return closed = true, open.erase(fd), 0; }
  void* Mmap(int fd, std::size_t length, off_t offset) override {
    std::size_t i = std::size_t(offset / kPage);
    if (dead.count(fd)) return errno = ENODEV, MAP_FAILED;
    if (i >= buffers.size() || length != buffers[i].size()) return errno = EINVAL, MAP_FAILED;
    return ++mapped, buffers[i].data();
  }
  int Munmap(void*, std::size_t) override { return ++unmapped, 0; }
  Wait Poll(int fd, int timeoutMs) override {
    pollTimeouts.push_back(timeoutMs);
    return dead.count(fd) ? Wait::kGone : pollAnswer;
  }

  const Offer* Offered(std::uint32_t fourcc) const {
    for (const Offer& o : offers)
      if (o.fourcc == fourcc) return &o;
    return nullptr;
  }

  v4l2_buf_type Type() const {
    return multiPlanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
  }
  bool Jpeg() const { return format == V4L2_PIX_FMT_MJPEG || format == V4L2_PIX_FMT_JPEG; }
  // The buffers of the format streaming (one, or one a plane) with the
  // row length of each, as a camera lays them.
  struct Layout {
    std::vector<std::size_t> bytes, bytesPerLine;
  };
  Layout BufferLayout() const {
    const camera::PixelFormat* f = camera::FindPixelFormat(format);
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    if (!f || Jpeg()) return {{w * h * 3 + extraImage}, {0}};
    std::vector<camera::PlaneSize> sizes =
        camera::Planes(*f, width, height, camera::MinBytesPerLine(*f, width) + padding);
    if (sizes.empty()) return {{w * h * 3 + extraImage}, {w * 3}};
    Layout layout;
    if (multiPlanar && f->separatePlanes) {
      for (const camera::PlaneSize& p : sizes)
        layout.bytes.push_back(p.bytes() + extraImage),
            layout.bytesPerLine.push_back(p.bytesPerLine);
      return layout;
    }
    std::size_t total = 0;
    for (const camera::PlaneSize& p : sizes) total += p.bytes();
    return {{total + extraImage}, {sizes[0].bytesPerLine}};
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    if (dead.count(fd)) return errno = ENODEV, -1;
    if (auto it = failWith.find(request); it != failWith.end()) return errno = it->second, -1;
    static const Node kUnplugged;  // a node gone while its descriptor answers
    auto found = nodes.find(nodeOf[fd]);
    const Node& node = found != nodes.end() ? found->second : kUnplugged;
    // The API it speaks, the other refused as a camera refuses it.
    auto wrongType = [&](std::uint32_t type) {
      return type != Type() ? (errno = EINVAL, true) : false;
    };
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        std::uint32_t own = multiPlanar && (caps & V4L2_CAP_VIDEO_CAPTURE)
                                ? (caps & ~V4L2_CAP_VIDEO_CAPTURE) | V4L2_CAP_VIDEO_CAPTURE_MPLANE
                                : caps;
        c->capabilities = own | V4L2_CAP_DEVICE_CAPS;
        c->device_caps = own;
        std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "%s", node.card.c_str());
        std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "%s",
                      node.bus.c_str());
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (wrongType(d->type)) return -1;
        if (d->index >= offers.size()) return errno = EINVAL, -1;
        d->pixelformat = offers[d->index].fourcc;
        d->flags = offers[d->index].flags;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(arg);
        const Offer* o = Offered(e->pixel_format);
        if (o && o->stepwise && e->index == 0) {
          e->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          e->stepwise = *o->stepwise;
          return 0;
        }
        if (!o || o->stepwise || e->index >= o->sizes.size()) return errno = EINVAL, -1;
        e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e->discrete = {std::uint32_t(o->sizes[e->index].first),
                       std::uint32_t(o->sizes[e->index].second)};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* e = static_cast<v4l2_frmivalenum*>(arg);
        const Offer* o = Offered(e->pixel_format);
        if (!o || e->index >= o->fps.size()) return errno = EINVAL, -1;
        e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        e->discrete = {1000, std::uint32_t(o->fps[e->index] * 1000)};
        return 0;
      }
      case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        if (wrongType(p->type)) return -1;
        timePerFrame = p->parm.capture.timeperframe;
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (wrongType(f->type)) return -1;
        if (request == VIDIOC_S_FMT && node.busy) return errno = EBUSY, -1;
        if (request == VIDIOC_S_FMT) {
          const std::uint32_t asked =
              multiPlanar ? f->fmt.pix_mp.pixelformat : f->fmt.pix.pixelformat;
          width = int(multiPlanar ? f->fmt.pix_mp.width : f->fmt.pix.width);
          height = int(multiPlanar ? f->fmt.pix_mp.height : f->fmt.pix.height);
          // A format not offered: the camera answers with its first.
          format = Offered(asked) ? asked : offers.front().fourcc;
        }
        const Layout layout = BufferLayout();
        if (multiPlanar) {
          auto& m = f->fmt.pix_mp;
          m.width = std::uint32_t(width), m.height = std::uint32_t(height), m.pixelformat = format;
          m.num_planes = BYTE(layout.bytes.size());
          for (std::size_t p = 0; p < layout.bytes.size(); ++p)
            m.plane_fmt[p].bytesperline = std::uint32_t(layout.bytesPerLine[p]),
            m.plane_fmt[p].sizeimage = std::uint32_t(layout.bytes[p]);
        } else {
          f->fmt.pix.width = std::uint32_t(width);
          f->fmt.pix.height = std::uint32_t(height);
          f->fmt.pix.pixelformat = format;
          f->fmt.pix.bytesperline = std::uint32_t(layout.bytesPerLine[0]);
          f->fmt.pix.sizeimage = std::uint32_t(layout.bytes[0]);
        }
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (wrongType(r->type)) return -1;
        r->count = std::min(r->count, 4u);
        const Layout layout = BufferLayout();
        planes = int(layout.bytes.size());
        buffers.clear();
        for (std::uint32_t i = 0; i < r->count; ++i)
          for (std::size_t bytes : layout.bytes) buffers.emplace_back(bytes);
        queued.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (wrongType(b->type)) return -1;
        if (multiPlanar) {
          if (b->length < std::uint32_t(planes) || !b->m.planes) return errno = EINVAL, -1;
          for (int p = 0; p < planes; ++p) {
            const std::size_t i = b->index * std::size_t(planes) + std::size_t(p);
            b->m.planes[p].length = std::uint32_t(buffers[i].size());
            b->m.planes[p].m.mem_offset = std::uint32_t(i * kPage);
          }
          b->length = std::uint32_t(planes);
          return 0;
        }
        b->length = std::uint32_t(buffers[b->index].size());
        b->m.offset = std::uint32_t(b->index * kPage);
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (wrongType(b->type) ||
            (multiPlanar && (b->length < std::uint32_t(planes) || !b->m.planes)))
          return -1;
        queued.push_back(int(b->index));
        ++requeued;
        return 0;
      }
      case VIDIOC_DQBUF: {
        ++dequeueCalls;
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (wrongType(b->type) ||
            (multiPlanar && (b->length < std::uint32_t(planes) || !b->m.planes)))
          return -1;
        if (endless && unplugAfter && nextFrame >= *unplugAfter) {
          Unplug(nodeOf[fd]);
          return errno = ENODEV, -1;
        }
        if (endless && frames.empty() && !(gaveOne = !gaveOne)) return errno = EAGAIN, -1;
        if (endless && frames.empty()) frames.push_back(nextFrame++);
        if (frames.empty() || queued.empty()) return errno = EAGAIN, -1;
        int k = frames.front();
        frames.pop_front();
        auto damage = damaged.find(k);
        if (damage != damaged.end() && damage->second == Damage::kUnknownIndex) {
          b->index = 99;  // a glitch: the buffer itself stays with the camera
          b->bytesused = 1000;
          return 0;
        }
        b->index = std::uint32_t(queued.front());
        queued.pop_front();
        std::vector<std::vector<BYTE>> made =
            camera_frames::MakePlanes(format, k, width, height, jpeg, padding);
        if (Jpeg()) made.front().insert(made.front().end(), trailing, BYTE(0x5a));
        if (planes == 1 && made.size() > 1) {
          for (std::size_t p = 1; p < made.size(); ++p)
            made[0].insert(made[0].end(), made[p].begin(), made[p].end());
          made.resize(1);
        }
        const bool garbage = damage != damaged.end() && damage->second == Damage::kGarbage;
        b->flags = 0;
        for (int p = 0; p < planes; ++p) {
          std::vector<BYTE>& data = buffers[b->index * std::size_t(planes) + std::size_t(p)];
          std::vector<BYTE>& bytes = made[std::size_t(p)];
          if (garbage)
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i * 7919u >> 3);
          std::size_t n = std::min(bytes.size(), data.size());
          std::copy(bytes.begin(), bytes.begin() + long(n), data.begin());
          std::uint32_t used = std::uint32_t(n - std::min(n, shortBy));
          if (damage != damaged.end()) {
            if (damage->second == Damage::kErrorFlag) b->flags = V4L2_BUF_FLAG_ERROR;
            if (damage->second == Damage::kEmpty) used = 0;
            if (damage->second == Damage::kCutShort) used /= 2;
          }
          if (multiPlanar)
            b->m.planes[p].bytesused = used, b->m.planes[p].data_offset = 0;
          else
            b->bytesused = used;
        }
        if (multiPlanar) b->length = std::uint32_t(planes);
        return 0;
      }
      case VIDIOC_STREAMON:
      case VIDIOC_STREAMOFF:
        if (wrongType(*static_cast<std::uint32_t*>(arg))) return -1;
        streaming = request == VIDIOC_STREAMON;
        return 0;
      default:
        return errno = ENOTTY, -1;
    }
  }
};

}  // namespace fake
