/*
 * Watches the root window for MapNotify, then kills the client of the next window shown or grabs
 * the server; WatchShownWindows must run before that window is mapped.
 */
#include "cut_client.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

void WatchShownWindows(_XDisplay* x) {
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
}

namespace {

// The next window shown, once it is; false when none was within `timeoutMs`.
bool NextShownWindow(_XDisplay* x, int timeoutMs, XEvent& e) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!XCheckTypedWindowEvent(x, DefaultRootWindow(x), MapNotify, &e)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    // Sleeps at most 50 ms a turn: with 120 ms left and no events, 50, 50, then 20.
    poll(&p, 1, int(std::min<long long>(left.count(), 50)));
  }
  // Later windows go unreported until WatchShownWindows is called again.
  XSelectInput(x, DefaultRootWindow(x), NoEventMask);
  return true;
}

}  // namespace

bool CutClientOfNextShownWindow(_XDisplay* x, int timeoutMs) {
  XEvent e;
  if (!NextShownWindow(x, timeoutMs, e)) return false;
  // The root is in xmap.event; xmap.window is the window shown.
  XKillClient(x, e.xmap.window);
  XSync(x, False);
  return true;
}

bool GrabServerAtNextShownWindow(_XDisplay* x, int timeoutMs) {
  XEvent e;
  if (!NextShownWindow(x, timeoutMs, e)) return false;
  XGrabServer(x);
  // Returns only once the server has processed the grab.
  XSync(x, False);
  return true;
}

void UngrabServer(_XDisplay* x) {
  XUngrabServer(x);
  XSync(x, False);
}
