/* An owner of the CLIPBOARD selection that goes away in mid-transfer, or
 * answers only once.
 *
 *   vanishing_owner die    answers TARGETS (image/bmp), and when asked for
 *                          image/bmp ends without answering
 *   vanishing_owner incr   answers image/bmp with an incremental transfer of
 *                          a 99 kB bitmap, sends its first 4 kB and ends
 *   vanishing_owner once   answers image/bmp with the 99 kB bitmap the first
 *                          time, refuses it after that and prints "again"
 *   vanishing_owner takedown PID
 *                          answers TARGETS (image/bmp), and when asked for
 *                          image/bmp kills process PID (the X server) with
 *                          SIGKILL, in mid-transfer
 *   vanishing_owner flood  answers image/bmp with an incremental transfer of
 *                          600 MiB, far more than any bitmap, in pieces of
 *                          256 kB, and prints "stopped after N MiB" when the
 *                          requestor stops asking for pieces before the end
 *
 * Prints "owned" once it owns the selection. Every wait is bounded: it ends
 * by itself after 30 seconds. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static unsigned char bitmap[14 + 40 + 1024 + 256 * 384];

static void make_bitmap(void) {
  unsigned char *p = bitmap;
  unsigned size = sizeof bitmap, off = 14 + 40 + 1024;
  memset(bitmap, 0, sizeof bitmap);
  p[0] = 'B', p[1] = 'M';
  memcpy(p + 2, &size, 4);
  memcpy(p + 10, &off, 4);
  unsigned header = 40, bits = 8 << 16 | 1; /* planes 1, 8 bits */
  int width = 256, height = 384;
  memcpy(p + 14, &header, 4);
  memcpy(p + 18, &width, 4);
  memcpy(p + 22, &height, 4);
  memcpy(p + 26, &bits, 4);
  for (int i = 0; i < 256; ++i) p[54 + 4 * i] = p[55 + 4 * i] = p[56 + 4 * i] = (unsigned char)i;
}

static void notify(Display *d, XSelectionRequestEvent *r, Atom property) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xselection.type = SelectionNotify;
  e.xselection.requestor = r->requestor;
  e.xselection.selection = r->selection;
  e.xselection.target = r->target;
  e.xselection.property = property;
  e.xselection.time = r->time;
  XSendEvent(d, r->requestor, False, 0, &e);
  XFlush(d);
}

/* The next event, or 0 when none comes before the deadline. */
static int next_event(Display *d, XEvent *e, time_t deadline) {
  while (!XPending(d)) {
    if (time(NULL) >= deadline) return 0;
    struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  XNextEvent(d, e);
  return 1;
}

/* Answers with an incremental transfer that announces `total` bytes: each
 * time the requestor deletes the property (asking for the next piece) it
 * gets `piece`, up to `count` pieces, and then, when `finish`, the empty
 * piece that ends the transfer. Returns the pieces sent; gives up when no
 * request comes for 3 s. */
static long send_incr(Display *d, XSelectionRequestEvent *r, Atom incr_type, long total, const unsigned char *piece,
                      int size, long count, int finish, time_t deadline) {
  Window requestor = r->requestor;
  Atom property = r->property, type = r->target;
  XSelectInput(d, requestor, PropertyChangeMask);
  XChangeProperty(d, requestor, property, incr_type, 32, PropModeReplace, (unsigned char *)&total, 1);
  notify(d, r, property);
  long sent = 0;
  time_t quiet = time(NULL) + 3;
  XEvent p;
  while (next_event(d, &p, quiet < deadline ? quiet : deadline)) {
    if (p.type != PropertyNotify || p.xproperty.window != requestor || p.xproperty.atom != property ||
        p.xproperty.state != PropertyDelete)
      continue;
    quiet = time(NULL) + 3;
    int last = sent == count;
    XChangeProperty(d, requestor, property, type, 8, PropModeReplace, piece, last ? 0 : size);
    XFlush(d);
    if (last || (++sent == count && !finish)) break;
  }
  return sent;
}

int main(int argc, char **argv) {
  int incr = argc > 1 && strcmp(argv[1], "incr") == 0, once = argc > 1 && strcmp(argv[1], "once") == 0;
  int flood = argc > 1 && strcmp(argv[1], "flood") == 0;
  pid_t takedown = argc > 2 && strcmp(argv[1], "takedown") == 0 ? (pid_t)atol(argv[2]) : 0;
  int served = 0;
  Display *d = XOpenDisplay(NULL);
  if (!d) return 2;
  make_bitmap();
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False),
       bmp = XInternAtom(d, "image/bmp", False), incr_type = XInternAtom(d, "INCR", False);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  if (XGetSelectionOwner(d, clipboard) != w) return 3;
  printf("owned\n");
  fflush(stdout);
  time_t deadline = time(NULL) + 30;
  XEvent e;
  while (next_event(d, &e, deadline)) {
    if (e.type != SelectionRequest) continue;
    XSelectionRequestEvent *r = &e.xselectionrequest;
    if (r->target == targets) {
      Atom offered[2] = {targets, bmp};
      XChangeProperty(d, r->requestor, r->property, XA_ATOM, 32, PropModeReplace, (unsigned char *)offered, 2);
      notify(d, r, r->property);
    } else if (r->target == bmp && once) {
      if (served++ == 0) {
        XChangeProperty(d, r->requestor, r->property, bmp, 8, PropModeReplace, bitmap, sizeof bitmap);
        notify(d, r, r->property);
      } else {
        printf("again\n");
        fflush(stdout);
        notify(d, r, None);
      }
    } else if (r->target == bmp && takedown) {
      kill(takedown, SIGKILL);
      _exit(0); /* its connection went with the server */
    } else if (r->target == bmp && flood) {
      static unsigned char piece[256 * 1024];
      const long pieces = 600 * 4; /* 600 MiB */
      memcpy(piece, bitmap, 54);
      long sent = send_incr(d, r, incr_type, pieces * (long)sizeof piece, piece, sizeof piece, pieces, 1, deadline);
      if (sent < pieces) printf("stopped after %ld MiB\n", sent / 4);
      fflush(stdout);
      return 0;
    } else if (r->target == bmp && !incr) {
      _exit(0); /* asked for the bitmap: gone without a word */
    } else if (r->target == bmp) {
      send_incr(d, r, incr_type, sizeof bitmap, bitmap, 4096, 1, 0, deadline);
      _exit(0); /* gone after the first piece */
    } else {
      notify(d, r, None);
    }
  }
  return 5;
}
