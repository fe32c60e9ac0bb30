/* An owner of the CLIPBOARD selection that goes away in mid-transfer,
 * answers only once, or is hostile.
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
 *   vanishing_owner wide   as flood, in pieces of 32-bit items (24 Ki of them,
 *                          96 kB on the wire, twice that as Xlib stores
 *                          them), up to 1500 MiB on the wire
 *   vanishing_owner events when asked for image/bmp, sends the requestor's
 *                          window events without end (10 s of them) instead
 *                          of an answer, and prints "sent N events"
 *   vanishing_owner grab   when asked for image/bmp, grabs the server and
 *                          holds it for 150 s without answering
 *   vanishing_owner drip   offers the four bitmap types and image/png, and
 *                          answers each with an incremental transfer that
 *                          sends a byte every 4.5 s
 *   vanishing_owner cutqt  when asked for image/bmp, cuts the connection of
 *                          every client that shows a Qt clipboard window
 *                          ("Qt Selection Owner for huekeep"), prints "cut N",
 *                          and refuses
 *   vanishing_owner big    offers image/bmp and image/png: the bitmap is a
 *                          valid 8-bit one of 250 MiB of pixels, sent
 *                          incrementally in pieces of a MiB; prints "png
 *                          asked" when asked for image/png
 *   vanishing_owner bigpng offers image/png alone: 255 MiB that start as a PNG
 *                          file does, in pieces of a MiB, and prints "sent N
 *                          MiB" at the end
 *
 * Prints "owned" once it owns the selection. Every wait is bounded: it ends
 * by itself after 30 seconds (150 for grab). */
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

/* Puts v at p, low byte first, as a bitmap file holds it on every machine. */
static void put16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8);
}
static void put32(unsigned char* p, unsigned v) {
  put16(p, v & 0xFFFF), put16(p + 2, v >> 16);
}

/* The headers and colour table of an 8-bit bitmap, width x height. */
static void make_bitmap(int width, int height) {
  unsigned char* p = bitmap;
  unsigned off = 14 + 40 + 1024, size = off + (unsigned)width * (unsigned)height;
  memset(bitmap, 0, sizeof bitmap);
  p[0] = 'B', p[1] = 'M';
  put32(p + 2, size);
  put32(p + 10, off);
  put32(p + 14, 40);
  put32(p + 18, (unsigned)width);
  put32(p + 22, (unsigned)height);
  put16(p + 26, 1); /* planes */
  put16(p + 28, 8); /* bits per pixel */
  for (int i = 0; i < 256; ++i) p[54 + 4 * i] = p[55 + 4 * i] = p[56 + 4 * i] = (unsigned char)i;
}

static int ignore_error(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0;
}

static void notify(Display* d, XSelectionRequestEvent* r, Atom property) {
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
static int next_event(Display* d, XEvent* e, time_t deadline) {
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
 * gets `piece` (`size` items of `format` bits), up to `count` pieces, and
 * then, when `finish`, the empty piece that ends the transfer. Returns the
 * pieces sent; gives up when no request comes for 3 s. */
static long send_incr_as(Display* d, XSelectionRequestEvent* r, Atom incr_type, long total,
                         const unsigned char* piece, int size, int format, long count, int finish,
                         time_t deadline) {
  Window requestor = r->requestor;
  Atom property = r->property, type = r->target;
  XSelectInput(d, requestor, PropertyChangeMask);
  XChangeProperty(d, requestor, property, incr_type, 32, PropModeReplace, (unsigned char*)&total,
                  1);
  notify(d, r, property);
  long sent = 0;
  time_t quiet = time(NULL) + 3;
  XEvent p;
  while (next_event(d, &p, quiet < deadline ? quiet : deadline)) {
    if (p.type != PropertyNotify || p.xproperty.window != requestor ||
        p.xproperty.atom != property || p.xproperty.state != PropertyDelete)
      continue;
    quiet = time(NULL) + 3;
    int last = sent == count;
    XChangeProperty(d, requestor, property, type, format, PropModeReplace, piece, last ? 0 : size);
    XFlush(d);
    if (last || (++sent == count && !finish)) break;
  }
  return sent;
}

static long send_incr(Display* d, XSelectionRequestEvent* r, Atom incr_type, long total,
                      const unsigned char* piece, int size, long count, int finish,
                      time_t deadline) {
  return send_incr_as(d, r, incr_type, total, piece, size, 8, count, finish, deadline);
}

/* Answers every request for one of `types` with an incremental transfer
 * that sends one byte every 4.5 s, a new request taking the place of the
 * one before. */
static void drip(Display* d, Atom incr_type, Atom targets, const Atom* types, int ntypes,
                 time_t deadline) {
  Window requestor = None;
  Atom property = None, type = None;
  int asked = 0; /* the requestor deleted the property: it waits for a byte */
  struct timespec next = {0, 0};
  XEvent e;
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (time(NULL) >= deadline) return;
    if (asked &&
        (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec >= next.tv_nsec))) {
      XChangeProperty(d, requestor, property, type, 8, PropModeReplace, bitmap, 1);
      XFlush(d);
      asked = 0;
    }
    if (!XPending(d)) {
      struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    XNextEvent(d, &e);
    if (e.type == PropertyNotify && e.xproperty.window == requestor &&
        e.xproperty.atom == property && e.xproperty.state == PropertyDelete && !asked) {
      asked = 1;
      clock_gettime(CLOCK_MONOTONIC, &next);
      next.tv_nsec += 500000000L;
      next.tv_sec += 4 + next.tv_nsec / 1000000000L;
      next.tv_nsec %= 1000000000L;
    }
    if (e.type != SelectionRequest) continue;
    XSelectionRequestEvent* r = &e.xselectionrequest;
    if (r->target == targets) {
      XChangeProperty(d, r->requestor, r->property, XA_ATOM, 32, PropModeReplace,
                      (unsigned char*)types, ntypes);
      notify(d, r, r->property);
      continue;
    }
    int known = 0;
    for (int i = 0; i < ntypes; ++i) known |= r->target == types[i];
    if (!known) {
      notify(d, r, None);
      continue;
    }
    long total = 1000;
    requestor = r->requestor, property = r->property, type = r->target, asked = 0;
    XSelectInput(d, requestor, PropertyChangeMask);
    XChangeProperty(d, requestor, property, incr_type, 32, PropModeReplace, (unsigned char*)&total,
                    1);
    notify(d, r, property);
  }
}

int main(int argc, char** argv) {
  int incr = argc > 1 && strcmp(argv[1], "incr") == 0,
      once = argc > 1 && strcmp(argv[1], "once") == 0;
  int flood = argc > 1 && strcmp(argv[1], "flood") == 0;
  const char* mode = argc > 1 ? argv[1] : "";
  pid_t takedown = argc > 2 && strcmp(argv[1], "takedown") == 0 ? (pid_t)atol(argv[2]) : 0;
  int served = 0;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(ignore_error); /* a requestor's window gone is no end */
  int big = strcmp(mode, "big") == 0, bigpng = strcmp(mode, "bigpng") == 0;
  make_bitmap(big ? 16384 : 256, big ? 16000 : 384);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False),
       bmp = XInternAtom(d, "image/bmp", False), incr_type = XInternAtom(d, "INCR", False);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  if (XGetSelectionOwner(d, clipboard) != w) return 3;
  printf("owned\n");
  fflush(stdout);
  time_t deadline = time(NULL) + 30;
  if (strcmp(mode, "drip") == 0) {
    const char* names[] = {"TARGETS",        "image/bmp",          "image/x-bmp",
                           "image/x-MS-bmp", "image/x-win-bitmap", "image/png"};
    Atom types[6];
    for (int i = 0; i < 6; ++i) types[i] = XInternAtom(d, names[i], False);
    drip(d, incr_type, targets, types, 6, time(NULL) + 200);
    return 0;
  }
  Atom png = XInternAtom(d, "image/png", False);
  XEvent e;
  while (next_event(d, &e, deadline)) {
    if (e.type != SelectionRequest) continue;
    XSelectionRequestEvent* r = &e.xselectionrequest;
    if (r->target == targets) {
      Atom offered[3] = {targets, bigpng ? png : bmp, png};
      XChangeProperty(d, r->requestor, r->property, XA_ATOM, 32, PropModeReplace,
                      (unsigned char*)offered, big ? 3 : 2);
      notify(d, r, r->property);
    } else if (r->target == bmp && once) {
      if (served++ == 0) {
        XChangeProperty(d, r->requestor, r->property, bmp, 8, PropModeReplace, bitmap,
                        sizeof bitmap);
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
      long sent = send_incr(d, r, incr_type, pieces * (long)sizeof piece, piece, sizeof piece,
                            pieces, 1, deadline);
      if (sent < pieces) printf("stopped after %ld MiB\n", sent / 4);
      fflush(stdout);
      return 0;
    } else if (r->target == bmp && strcmp(mode, "wide") == 0) {
      /* 24 Ki items, 96 kB on the wire: the limit is no whole number of
       * pieces, either as sent or as Xlib stores them, and what is left of it
       * before the last piece holds that piece as sent but not as stored. */
      static long items[24 * 1024];
      const long piece = 96 * 1024, pieces = (1500L << 20) / piece; /* 1500 MiB on the wire */
      long sent = send_incr_as(d, r, incr_type, pieces * piece, (unsigned char*)items, 24 * 1024,
                               32, pieces, 1, deadline);
      if (sent < pieces) printf("stopped after %ld MiB\n", (sent * piece) >> 20);
      fflush(stdout);
      return 0;
    } else if (r->target == bmp && strcmp(mode, "events") == 0) {
      XEvent m;
      memset(&m, 0, sizeof m);
      m.xclient.type = ClientMessage;
      m.xclient.window = r->requestor;
      m.xclient.message_type = bmp;
      m.xclient.format = 32;
      long events = 0;
      for (time_t until = time(NULL) + 10; time(NULL) < until;) {
        for (int i = 0; i < 1000; ++i, ++events) XSendEvent(d, r->requestor, False, 0, &m);
        XFlush(d);
      }
      printf("sent %ld events\n", events);
      fflush(stdout);
      return 0;
    } else if (r->target == bmp && strcmp(mode, "grab") == 0) {
      XGrabServer(d);
      XSync(d, False);
      sleep(150);
      return 0;
    } else if (r->target == bmp && strcmp(mode, "cutqt") == 0) {
      Window root, parent, *children = NULL;
      unsigned n = 0, cut = 0;
      XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
      for (unsigned i = 0; i < n; ++i) {
        char* name = NULL;
        if (XFetchName(d, children[i], &name) && name &&
            strcmp(name, "Qt Selection Owner for huekeep") == 0) {
          XKillClient(d, children[i]);
          ++cut;
        }
        if (name) XFree(name);
      }
      if (children) XFree(children);
      XSync(d, False);
      printf("cut %u\n", cut);
      fflush(stdout);
      notify(d, r, None);
    } else if (r->target == bmp && big) {
      /* Every piece starts with the headers and colour table; the pixels'
       * values do not count. One piece more than the pixels need. */
      static unsigned char piece[1 << 20];
      memcpy(piece, bitmap, 14 + 40 + 1024);
      send_incr(d, r, incr_type, 251L << 20, piece, sizeof piece, 251, 1, deadline);
    } else if (r->target == png && bigpng) {
      static unsigned char piece[1 << 20] = "\x89PNG\r\n\x1a\n";
      long sent = send_incr(d, r, incr_type, 255L << 20, piece, sizeof piece, 255, 1, deadline);
      printf("sent %ld MiB\n", sent);
      fflush(stdout);
      return 0;
    } else if (r->target == png && big) {
      printf("png asked\n");
      fflush(stdout);
      notify(d, r, None);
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
