// The V4L2 camera driver, through libv4l2. It takes the camera's own format
// where this layer converts it (libv4l2 then passes buffers through), else
// libv4l2's conversion to BGR24. The device calls go through V4l2Device, so
// tests can stand in for a camera.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "capture/driver.h"

namespace capture {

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
};

// libv4l2 and poll(2).
V4l2Device& RealV4l2Device();

// Device nodes /dev/video0 ... that offer video capture, in number order.
std::vector<std::string> V4l2CaptureDevices(V4l2Device& device);

// How long a grab waits for a frame before it calls the camera stalled.
constexpr int kFirstFrameTimeoutMs = 3000;
constexpr int kFrameTimeoutMs = 1000;

Result<std::unique_ptr<Driver>> OpenV4l2(const std::string& path, V4l2Device& device);

}  // namespace capture
