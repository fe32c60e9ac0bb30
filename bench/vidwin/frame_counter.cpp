// Counts the frames vidwin shows on the synthetic driver, from the screen:
// the pattern's bottom strip carries the frame number in 16 blocks, of which
// the last five (the number modulo 32) stay visible beside the form's
// controls. Sampled every 100 ms, the count is unwrapped into a total.
//
//   frame_counter LEFT TOP WIDTH HEIGHT SECONDS     (DISPLAY names the server)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: frame_counter LEFT TOP WIDTH HEIGHT SECONDS\n");
    return 2;
  }
  int left = std::atoi(argv[1]), top = std::atoi(argv[2]), width = std::atoi(argv[3]),
      height = std::atoi(argv[4]);
  double seconds = std::atof(argv[5]);
  Display* x = XOpenDisplay(nullptr);
  if (!x) {
    std::fprintf(stderr, "frame_counter: cannot open display\n");
    return 1;
  }
  Window root = DefaultRootWindow(x);
  // The strip is the bottom 16th of the frame; sample its middle row.
  int y = top + height - std::max(1, height * 300 / 300 / 32);
  auto read = [&]() -> int {
    XImage* image = XGetImage(x, root, left, y, unsigned(width), 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    int n = 0;
    for (int block = 11; block < 16; ++block) {
      unsigned long p = XGetPixel(image, block * width / 16 + width / 32, 0);
      n = n << 1 | ((p >> 8 & 0xff) > 0x80);
    }
    XDestroyImage(image);
    return n;
  };
  long total = 0;
  int last = read();
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int now = read();
    if (now < 0 || last < 0) {
      last = now;
      continue;
    }
    total += (now - last + 32) % 32;
    last = now;
  }
  XCloseDisplay(x);
  std::printf("%ld\n", total);
  return 0;
}
