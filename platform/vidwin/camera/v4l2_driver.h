// The V4L2 camera driver, through libv4l2. It takes the camera's own format
// where this layer converts it (libv4l2 then passes buffers through), else
// libv4l2's conversion to BGR24. The device calls go through V4l2Device, so
// tests can stand in for a camera.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/driver.h"

namespace camera {

// The device calls, with the meaning of libv4l2's: -1 and errno on failure.
class V4l2Device {
 public:
  virtual ~V4l2Device() = default;
  virtual int Open(const std::string& path, int flags) = 0;
  virtual int Close(int fd) = 0;
  // Retries on EINTR.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* Mmap(int fd, std::size_t length, off_t offset) = 0;  // MAP_FAILED on failure
  virtual int Munmap(void* address, std::size_t length) = 0;
  enum class Wait { kReady, kTimedOut, kGone, kFailed };  // kFailed: see errno
  // Waits at most timeoutMs for a frame; kGone when the device reports an
  // error or hang-up.
  virtual Wait Poll(int fd, int timeoutMs) = 0;
  // The same calls straight to the kernel, on a descriptor opened here:
  // for what libv4l2 hides (a camera that speaks only the multi-planar
  // API). A stand-in that is the kernel itself is its own.
  virtual V4l2Device& Kernel() { return *this; }
};

// libv4l2 and poll(2).
V4l2Device& RealV4l2Device();

// The video device nodes of /dev, and word of them coming and changing: how
// the driver finds its camera again after an unplug.
class DeviceNodes {
 public:
  virtual ~DeviceNodes() = default;
  // Nodes named in events since the watch began or was last asked; never waits.
  class Watch {
   public:
    virtual ~Watch() = default;  // releases the watch
    virtual std::vector<std::string> Changed() = 0;
  };
  // A watch for video nodes created in /dev or changed there (the attribute
  // change that gives a new node its permissions).
  virtual Result<std::unique_ptr<Watch>> WatchVideoNodes() = 0;
  // The video nodes present now, /dev/video0 ..., in number order.
  virtual std::vector<std::string> VideoNodes() = 0;
};

// inotify and readdir on /dev.
DeviceNodes& RealDeviceNodes();
// The same on another folder's nodes videoN (tests make their own).
std::unique_ptr<DeviceNodes> DeviceNodesIn(const std::string& dir);

// Whether `path` is a node /dev/videoN, whose number the kernel gives out
// again to whatever is plugged in next.
bool IsVideoNode(const std::string& path);

// Device nodes /dev/video0 ... that offer video capture, in number order.
std::vector<std::string> V4l2CaptureDevices(V4l2Device& device,
                                            DeviceNodes& nodes = RealDeviceNodes());

// How long a grab waits for a frame before it calls the camera stalled.
constexpr int kFirstFrameTimeoutMs = 3000;
constexpr int kFrameTimeoutMs = 1000;

// A grab while the camera is away looks again at most this often, besides
// whenever a node changes: for a camera that came back busy.
constexpr int kRetryBusyMs = 1000;

// The camera at `path`. When it is unplugged, the driver lets go of it and
// takes it back where it returns: a node with the same card and bus info,
// or `path` itself when that names the camera or its port rather than a
// node number (udev's /dev/v4l/by-id/..., by-path/...).
Result<std::unique_ptr<Driver>> OpenV4l2(const std::string& path, V4l2Device& device,
                                         DeviceNodes& nodes = RealDeviceNodes());

}  // namespace camera
