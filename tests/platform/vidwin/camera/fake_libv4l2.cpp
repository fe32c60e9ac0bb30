// libv4l2's calls answered by the fake camera, for a whole program run with
// LD_PRELOAD: how the camera report is tested without a camera. The camera
// is /dev/video9, "Fake Camera" on bus "usb-fake-1", offering MJPEG and YUYV;
// frame 5 comes marked as failed, and with FAKE_CAMERA_UNPLUG=N the camera
// is unplugged after N frames. No other node exists.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>

#include "fake_camera.h"

namespace {

fake::FakeCamera& Camera() {
  static fake::FakeCamera* camera = [] {
    auto* c =
        new fake::FakeCamera;  // lives as long as the process: no order of destruction to mind
    c->nodes = {{"/dev/video9", {"Fake Camera", "usb-fake-1", false}}};
    c->offers = {{V4L2_PIX_FMT_MJPEG, 0, {{1280, 720}, {640, 480}}},
                 {V4L2_PIX_FMT_YUYV, 0, {{640, 480}, {320, 240}}}};
    c->format = V4L2_PIX_FMT_MJPEG;
    // Always readable, as a camera with a frame ready.
    c->newFd = [] { return eventfd(1, EFD_CLOEXEC); };
    c->endless = true;
    c->damaged = {{5, fake::FakeCamera::Damage::kErrorFlag}};
    if (const char* n = std::getenv("FAKE_CAMERA_UNPLUG")) c->unplugAfter = std::atoi(n);
    return c;
  }();
  return *camera;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int v4l2_open(const char* file, int oflag, ...) {
  return Camera().Open(file, oflag);
}

__attribute__((visibility("default"))) int v4l2_close(int fd) {
  Camera().Close(fd);
  return close(fd);
}

__attribute__((visibility("default"))) int v4l2_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  return Camera().Ioctl(fd, request, arg);
}

__attribute__((visibility("default"))) void* v4l2_mmap(void*, size_t length, int, int, int fd,
                                                       std::int64_t offset) {
  return Camera().Mmap(fd, length, off_t(offset));
}

__attribute__((visibility("default"))) int v4l2_munmap(void* start, size_t length) {
  return Camera().Munmap(start, length);
}

}  // extern "C"
