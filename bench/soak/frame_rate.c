/* Frames per second vidwin shows on the synthetic driver, read from the
 * screen: the pattern's bottom strip shows the frame number in binary, and
 * its last five blocks (the number modulo 32) stay visible beside the form's
 * controls. Sampled every 2 ms, far more often than 32 frames can pass, so
 * the count unwraps exactly.
 *
 *   frame_rate LEFT TOP WIDTH HEIGHT SECONDS    (DISPLAY names the server) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: frame_rate LEFT TOP WIDTH HEIGHT SECONDS\n");
    return 2;
  }
  int left = atoi(argv[1]), top = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
  double seconds = atof(argv[5]);
  Display* x = XOpenDisplay(NULL);
  if (!x) {
    fprintf(stderr, "frame_rate: cannot open display\n");
    return 1;
  }
  int y = top + height - height / 64; /* inside the strip, the bottom 16th */
  long total = 0;
  int last = -1;
  double start = now();
  while (now() - start < seconds) {
    XImage* image =
        XGetImage(x, DefaultRootWindow(x), left, y, (unsigned)width, 1, AllPlanes, ZPixmap);
    if (image) {
      int n = 0;
      for (int block = 11; block < 16; ++block)
        n = n << 1 | ((XGetPixel(image, block * width / 16 + width / 32, 0) >> 8 & 0xff) > 0x80);
      XDestroyImage(image);
      if (last >= 0) total += (n - last + 32) % 32;
      last = n;
    }
    struct timespec pause = {0, 2000000};
    nanosleep(&pause, NULL);
  }
  printf("%.0f\n", total / (now() - start));
  XCloseDisplay(x);
  return 0;
}
