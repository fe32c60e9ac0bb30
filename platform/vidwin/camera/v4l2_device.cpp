// The real device calls: libv4l2 for the device, poll(2) for the wait.
#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "camera/v4l2_driver.h"

namespace camera {

namespace {

// Gives the camera driver its real devices and its list of camera nodes. One implementation of
// V4l2Device goes through libv4l2 and hands out a second that calls the kernel directly; both work
// on the same descriptor, share one poll helper and repeat an ioctl that a signal cut short. The
// nodes side lists the videoN entries of a folder and watches it with inotify, so a returning
// camera can be found without a thread. The functions at the end hand these objects out and filter
// the nodes down to those that capture video.
V4l2Device::Wait PollFor(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, timeoutMs);
  while (r == -1 && errno == EINTR);
  if (r < 0) return V4l2Device::Wait::kFailed;
  if (r == 0) return V4l2Device::Wait::kTimedOut;
  // poll reports these three flags unasked. They outrank POLLIN, so a descriptor with both a frame
  // and an error counts as gone.
  return p.revents & (POLLERR | POLLHUP | POLLNVAL) ? V4l2Device::Wait::kGone
                                                    : V4l2Device::Wait::kReady;
}

// An ioctl through `call` (the kernel's or libv4l2's), again after a signal.
int Retrying(int (*call)(int, unsigned long, ...), int fd, unsigned long request, void* arg) {
  int r;
  do r = call(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

// ioctl(2) and mmap(2) themselves, on a descriptor libv4l2 opened (closed
// by libv4l2 too).
class KernelDevice final : public V4l2Device {
 public:
  int Open(const std::string& path, int flags) override {
    return open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  }
  int Close(int fd) override { return close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    return Retrying(ioctl, fd, request, arg);
  }
  void* Mmap(int fd, std::size_t length, off_t offset) override {
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int Munmap(void* address, std::size_t length) override { return munmap(address, length); }
  Wait Poll(int fd, int timeoutMs) override { return PollFor(fd, timeoutMs); }
};

class RealDevice final : public V4l2Device {
 public:
  // The descriptor from v4l2_open is also valid for plain ioctl and mmap, so the driver can switch
  // to this object without opening the node again.
  V4l2Device& Kernel() override {
    static KernelDevice kernel;
    return kernel;
  }
  // Never taking a terminal named as a camera as the controlling one.
  int Open(const std::string& path, int flags) override {
    return v4l2_open(path.c_str(), flags | O_NOCTTY);
  }
  int Close(int fd) override { return v4l2_close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    return Retrying(v4l2_ioctl, fd, request, arg);
  }
  void* Mmap(int fd, std::size_t length, off_t offset) override {
    return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int Munmap(void* address, std::size_t length) override { return v4l2_munmap(address, length); }
  Wait Poll(int fd, int timeoutMs) override { return PollFor(fd, timeoutMs); }
};

// The number of a name "videoN", or -1.
int VideoNumber(const char* name) {
  char* end = nullptr;
  // The digit test comes before strtol, which would also accept a sign or leading spaces, as in
  // "video-1" or "video 3".
  if (std::strncmp(name, "video", 5) != 0 || !name[5] || name[5] < '0' || name[5] > '9') return -1;
  long n = std::strtol(name + 5, &end, 10);
  // "video12" gives 12; "video1a" stops at the 'a' and gives -1, as does "video1024". An
  // overflowing number becomes LONG_MAX and fails the range test.
  return *end == '\0' && n >= 0 && n < 1024 ? int(n) : -1;
}

// Owns the inotify descriptor but only borrows `nodes`, which must outlive the watch.
class InotifyWatch final : public DeviceNodes::Watch {
 public:
  InotifyWatch(int fd, DeviceNodes& nodes, std::string dir)
      : fd_(fd), nodes_(nodes), dir_(std::move(dir)) {}
  ~InotifyWatch() override { close(fd_); }

  std::vector<std::string> Changed() override {
    std::vector<std::string> changed;
    // Aligned for the cast below, and far larger than one event with the longest file name, as
    // read fails when the next event does not fit.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EAGAIN: nothing more now
      for (char* at = buffer; at < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(at);
        // Records vary in size: `len` counts the name with its padding, and is 0 without a name.
        at += sizeof(inotify_event) + e->len;
        if (e->mask & IN_Q_OVERFLOW) {
          // Events were lost: every node may have changed.
          for (const std::string& node : nodes_.VideoNodes()) changed.push_back(node);
        } else if (e->len && VideoNumber(e->name) >= 0) {
          changed.push_back(dir_ + "/" + e->name);
        }
      }
    }
    // One arrival can raise several events, such as a create and an attribute change; unique drops
    // only neighbours, hence the sort.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
  }

 private:
  int fd_;
  DeviceNodes& nodes_;
  std::string dir_;
};

class RealNodes final : public DeviceNodes {
 public:
  explicit RealNodes(std::string dir) : dir_(std::move(dir)) {}

  Result<std::unique_ptr<Watch>> WatchVideoNodes() override {
    // Non-blocking, so that Changed() ends at EAGAIN instead of holding up a grab.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return Failure{"cannot watch " + dir_ + ": " + std::strerror(errno)};
    // IN_ATTRIB catches a node whose permissions are granted after it was created. Removals are
    // not reported.
    if (inotify_add_watch(fd, dir_.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
      // The text is built before close(), which may overwrite errno.
      Failure failure{"cannot watch " + dir_ + ": " + std::strerror(errno)};
      close(fd);
      return failure;
    }
    return std::unique_ptr<Watch>(std::make_unique<InotifyWatch>(fd, *this, dir_));
  }

  std::vector<std::string> VideoNodes() override {
    // Sorted as numbers, video2 comes before video10; as text it would come after. A folder that
    // cannot be opened gives an empty list.
    std::vector<int> numbers;
    if (DIR* dir = opendir(dir_.c_str())) {
      while (dirent* e = readdir(dir))
        if (int n = VideoNumber(e->d_name); n >= 0) numbers.push_back(n);
      closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> nodes;
    for (int n : numbers) nodes.push_back(dir_ + "/video" + std::to_string(n));
    return nodes;
  }

 private:
  std::string dir_;
};
}  // namespace

V4l2Device& RealV4l2Device() {
  static RealDevice device;
  return device;
}

bool IsVideoNode(const std::string& path) {
  // "/dev/video3" passes; a link such as "/dev/v4l/by-id/..." does not, and the driver then takes
  // it as naming the camera itself rather than a node number.
  return path.starts_with("/dev/") && VideoNumber(path.c_str() + 5) >= 0;
}

DeviceNodes& RealDeviceNodes() {
  static RealNodes nodes("/dev");
  return nodes;
}

std::unique_ptr<DeviceNodes> DeviceNodesIn(const std::string& dir) {
  return std::make_unique<RealNodes>(dir);
}

std::vector<std::string> V4l2CaptureDevices(V4l2Device& device, DeviceNodes& nodes) {
  std::vector<std::string> devices;
  for (const std::string& path : nodes.VideoNodes()) {
    int fd = device.Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (device.Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // `capabilities` covers the whole physical device, `device_caps` this node alone. A webcam's
      // metadata node may show capture in the first but not in the second, and is left out.
      std::uint32_t caps =
          cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
      if (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) devices.push_back(path);
    }
    device.Close(fd);
  }
  return devices;
}

}  // namespace camera
