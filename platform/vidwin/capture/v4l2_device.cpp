// The real device calls: libv4l2 for the device, poll(2) for the wait.
#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "capture/v4l2_driver.h"

namespace capture {

namespace {
// Keeps no state of its own, so one instance can serve several cameras; failures leave errno for
// the caller to read.
class RealDevice final : public V4l2Device {
 public:
  int Open(const std::string& path, int flags) override { return v4l2_open(path.c_str(), flags); }
  int Close(int fd) override { return v4l2_close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    int r;
    // Only an interrupting signal is retried; other errors pass through, such as the EAGAIN by
    // which Grab knows that no frame is ready.
    do r = v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
  }
  void* Mmap(int fd, std::size_t length, off_t offset) override {
    return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int Munmap(void* address, std::size_t length) override { return v4l2_munmap(address, length); }
  Wait Poll(int fd, int timeoutMs) override {
    pollfd p{fd, POLLIN, 0};
    int r;
    // Each retry waits the full timeout again, so signals can stretch the wait beyond timeoutMs.
    do r = poll(&p, 1, timeoutMs);
    while (r == -1 && errno == EINTR);
    if (r < 0) return Wait::kFailed;
    if (r == 0) return Wait::kTimedOut;
    // Error bits win over readable data: POLLIN with POLLHUP gives kGone, which Grab treats as an
    // unplugged camera.
    return p.revents & (POLLERR | POLLHUP | POLLNVAL) ? Wait::kGone : Wait::kReady;
  }
};
}  // namespace

V4l2Device& RealV4l2Device() {
  static RealDevice device;
  return device;
}

std::vector<std::string> V4l2CaptureDevices(V4l2Device& device) {
  std::vector<int> numbers;
  if (DIR* dir = opendir("/dev")) {
    while (dirent* e = readdir(dir)) {
      char* end = nullptr;
      // A bare "video" must be skipped here, as strtol would read its empty rest as 0.
      if (std::strncmp(e->d_name, "video", 5) != 0 || !e->d_name[5]) continue;
      long n = std::strtol(e->d_name + 5, &end, 10);
      // "video10" gives 10; "video1x" stops at the x and is dropped.
      if (*end == '\0' && n >= 0 && n < 1024) numbers.push_back(int(n));
    }
    closedir(dir);
  }
  // readdir promises no order; sorting numbers puts video2 before video10.
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::string> devices;
  for (int n : numbers) {
    std::string path = "/dev/video" + std::to_string(n);
    int fd = device.Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (device.Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // capabilities describes the whole device, device_caps this node alone, so a camera's
      // non-capture nodes stay out.
      std::uint32_t caps = cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
      if (caps & V4L2_CAP_VIDEO_CAPTURE) devices.push_back(path);
    }
    device.Close(fd);
  }
  return devices;
}

}  // namespace capture
