// A fake camera for the V4L2 driver, behind its device seams: in the
// driver's tests, and as libv4l2 itself in a whole vidwin (fake_libv4l2.cpp).
#pragma once

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "camera_frames.h"
#include "capture/v4l2_driver.h"

namespace fake {

using capture::V4l2Device;

constexpr off_t kPage = 4096;

// A camera behind libv4l2: the formats it offers (libv4l2's own conversions
// among them, marked emulated), each at a few discrete sizes. Frame k is
// camera_frames::Picture in the format streaming, real bytes (JPEG encoded
// here). It is also /dev's nodes: the camera's, and others plugged in; a
// node unplugged fails every call on its descriptors, and nodes plugged in
// are announced to the watches that live.
class FakeCamera : public V4l2Device, public capture::DeviceNodes {
 public:
  struct Node {
    std::string card = "Fake Camera", bus = "usb-0000:00:14.0-1";
    bool busy = false;  // another program streams from it
  };
  std::map<std::string, Node> nodes = {{"/dev/video9", {}}};
  std::set<int> open;   // descriptors not closed
  std::set<int> dead;   // descriptors of unplugged nodes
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
  capture::Result<std::unique_ptr<Watch>> WatchVideoNodes() override {
    if (watchFails) return capture::Failure{"cannot watch /dev: Too many open files"};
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
  };
  std::vector<Offer> offers = {{V4L2_PIX_FMT_BGR24, 0, {{640, 480}, {320, 240}, {1280, 720}}}};
  enum class Damage { kErrorFlag, kEmpty, kCutShort, kUnknownIndex };
  std::map<int, Damage> damaged;  // frame number -> how it comes
  camera_frames::Options jpeg;
  int openErrno = 0;
  std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::map<unsigned long, int> failWith;  // ioctl request -> errno
  std::deque<int> frames;                 // frame numbers ready to dequeue, oldest first
  Wait pollAnswer = Wait::kTimedOut;
  std::vector<int> pollTimeouts;
  std::size_t shortBy = 0;  // bytes missing from each delivered frame
  int width = 640, height = 480;
  std::uint32_t format = V4L2_PIX_FMT_BGR24;  // what S_FMT took
  std::vector<std::vector<BYTE>> buffers;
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

  int Ioctl(int fd, unsigned long request, void* arg) override {
    if (dead.count(fd)) return errno = ENODEV, -1;
    if (auto it = failWith.find(request); it != failWith.end()) return errno = it->second, -1;
    static const Node kUnplugged;  // a node gone while its descriptor answers
    auto found = nodes.find(nodeOf[fd]);
    const Node& node = found != nodes.end() ? found->second : kUnplugged;
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        c->capabilities = caps | V4L2_CAP_DEVICE_CAPS;
        c->device_caps = caps;
        std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "%s", node.card.c_str());
        std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "%s", node.bus.c_str());
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (d->index >= offers.size()) return errno = EINVAL, -1;
        d->pixelformat = offers[d->index].fourcc;
        d->flags = offers[d->index].flags;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(arg);
        const Offer* o = Offered(e->pixel_format);
        if (!o || e->index >= o->sizes.size()) return errno = EINVAL, -1;
        e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e->discrete = {std::uint32_t(o->sizes[e->index].first), std::uint32_t(o->sizes[e->index].second)};
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (request == VIDIOC_S_FMT && node.busy) return errno = EBUSY, -1;
        if (request == VIDIOC_S_FMT) {
          width = int(f->fmt.pix.width), height = int(f->fmt.pix.height);
          // A format not offered: the camera answers with its first.
          format = Offered(f->fmt.pix.pixelformat) ? f->fmt.pix.pixelformat : offers.front().fourcc;
        }
        f->fmt.pix.width = std::uint32_t(width);
        f->fmt.pix.height = std::uint32_t(height);
        f->fmt.pix.pixelformat = format;
        f->fmt.pix.bytesperline = std::uint32_t(format == V4L2_PIX_FMT_YUYV ? width * 2 : format == V4L2_PIX_FMT_MJPEG ? 0 : width * 3);
        f->fmt.pix.sizeimage = std::uint32_t(width * height * 3);
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        r->count = std::min(r->count, 4u);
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
        if (endless && unplugAfter && nextFrame >= *unplugAfter) {
          Unplug(nodeOf[fd]);
          return errno = ENODEV, -1;
        }
        if (endless && frames.empty() && !(gaveOne = !gaveOne)) return errno = EAGAIN, -1;
        if (endless && frames.empty()) frames.push_back(nextFrame++);
        if (frames.empty() || queued.empty()) return errno = EAGAIN, -1;
        auto* b = static_cast<v4l2_buffer*>(arg);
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
        std::vector<BYTE>& data = buffers[b->index];
        std::vector<BYTE> bytes = camera_frames::Make(format, k, width, height, jpeg);
        std::size_t n = std::min(bytes.size(), data.size());
        std::copy(bytes.begin(), bytes.begin() + long(n), data.begin());
        b->bytesused = std::uint32_t(n - std::min(n, shortBy));
        b->flags = 0;
        if (damage != damaged.end()) {
          if (damage->second == Damage::kErrorFlag) b->flags = V4L2_BUF_FLAG_ERROR;
          if (damage->second == Damage::kEmpty) b->bytesused = 0;
          if (damage->second == Damage::kCutShort) b->bytesused /= 2;
        }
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

}  // namespace fake
