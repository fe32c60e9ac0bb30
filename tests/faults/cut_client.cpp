/*
 * Waits on an X connection for a top-level window to be mapped and disconnects its client;
 * WatchShownWindows must come first, since the wait sees only MapNotify events selected there.
 */
#include "cut_client.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

void WatchShownWindows(_XDisplay* x) {
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
}

bool CutClientOfNextShownWindow(_XDisplay* x, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  XEvent e;
  while (!XCheckTypedWindowEvent(x, DefaultRootWindow(x), MapNotify, &e)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Sleeps at most 50 ms at a time, so the event queue is checked again even when the socket
    // stays quiet.
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    poll(&p, 1, int(std::min<long long>(left.count(), 50)));
  }
  XKillClient(x, e.xmap.window);
  XSelectInput(x, DefaultRootWindow(x), NoEventMask);
  XSync(x, False);
  return true;
}
