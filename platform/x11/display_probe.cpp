#include "x11/display_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>

namespace x11 {

DisplayProbe ProbeDisplay(std::chrono::milliseconds bound) {
  // Neither Xlib nor xcb bounds the wait for the server's first reply, so the
  // connection is made in a child process, which is ended and reaped when it
  // does not report in time: nothing of a probe that gave up is left to wake
  // later, when a stopped server goes on. The child uses xcb, which holds no
  // lock a thread of this process might have held at the fork.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return DisplayProbe::kCannotOpen;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return DisplayProbe::kCannotOpen;
  }
  if (child == 0) {
    close(report[0]);
    int screen = 0;  // asked for, so that xcb checks the server has it
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const int error = xcb_connection_has_error(connection);
    // DISPLAY=:N.7 on a server of one screen: xcb connects, then closes.
    const char opened = error == XCB_CONN_CLOSED_INVALID_SCREEN ? 's' : error ? 'n' : 'y';
    xcb_disconnect(connection);
    _exit(write(report[1], &opened, 1) == 1 ? 0 : 1);
  }
  close(report[1]);
  pollfd p{report[0], POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, int(bound.count()));
  } while (ready < 0 && errno == EINTR);
  char opened = 0;
  const bool answered = ready > 0 && read(report[0], &opened, 1) == 1;
  close(report[0]);
  if (!answered) kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!answered) return ready > 0 ? DisplayProbe::kCannotOpen : DisplayProbe::kNoAnswer;
  if (opened == 's') return DisplayProbe::kNoScreen;
  return opened == 'y' ? DisplayProbe::kAnswers : DisplayProbe::kCannotOpen;
}

}  // namespace x11
