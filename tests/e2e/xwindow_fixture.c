/* A plain X window for the harness's own tests: title, place, size and colour
   from the command line; exits with status 7 when asked to close. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  Display* x = XOpenDisplay(NULL);
  if (!x) return 3;
  int screen = DefaultScreen(x);
  unsigned long colour = strtoul(argv[6], NULL, 16);
  Window w = XCreateSimpleWindow(x, RootWindow(x, screen), atoi(argv[2]), atoi(argv[3]),
                                 (unsigned)atoi(argv[4]), (unsigned)atoi(argv[5]), 0, 0, colour);
  XStoreName(x, w, argv[1]);
  unsigned long pid = (unsigned long)getpid();
  XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  (unsigned char*)&pid, 1);
  /* Without a window manager the server keeps the requested place; say so anyway. */
  XSizeHints hints = {0};
  hints.flags = USPosition | USSize;
  XSetWMNormalHints(x, w, &hints);
  Atom wm_delete = XInternAtom(x, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(x, w, &wm_delete, 1);
  XMapWindow(x, w);
  for (;;) {
    XEvent e;
    XNextEvent(x, &e);
    if (e.type == ClientMessage && (Atom)e.xclient.data.l[0] == wm_delete) break;
  }
  XCloseDisplay(x);
  return 7;
}
