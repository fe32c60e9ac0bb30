// vidwin: the live video window. Only wires the application together.
#include <cstdio>
#include <cstring>

#include "mainform.h"

namespace {

constexpr const char kHelp[] =
    "Usage: vidwin SWITCH LEFT TOP WIDTH HEIGHT FPS\n"
    "       vidwin --help | --version\n"
    "\n"
    "Shows capture driver 0's frames stretched over a borderless window (title Form1).\n"
    "  SWITCH         /s burns the local date and time into the top left corner of\n"
    "                 every frame; any other word leaves it off\n"
    "  LEFT TOP       the window's position, screen pixels\n"
    "  WIDTH HEIGHT   the window's size, pixels\n"
    "  FPS            frames per second: 1000 div FPS milliseconds between frames\n"
    "Numbers are decimal, or $ and hexadecimal digits. With any other number of\n"
    "arguments all are ignored: 191, 101, 400 x 300, 2 frames a second, no stamp.\n"
    "\n"
    "Capture drivers: driver N is entry N of the system's V4L2 capture devices\n"
    "(/dev/video0, /dev/video1, ...), or of CAPTURE_DRIVERS when it is set, a\n"
    "comma-separated list of device paths and synthetic drivers:\n"
    "  CAPTURE_DRIVERS=synthetic vidwin /s 0 0 480 360 15    the built-in test pattern\n"
    "\n"
    "It runs until its window is closed (Alt+F4, or Ctrl+C in this terminal).\n"
    "See vidwin(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // --help and --version, as the only argument, answer on standard output
  // before the application starts: no display, no window, status 0. Any other
  // single word is an ordinary argument count of one.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("vidwin " PROGRAM_VERSION);
    return 0;
  }
  TApplication application;
  Application->Initialize(argc, argv);
  Application->CreateForm(Form1);
  return Application->Run();
}
