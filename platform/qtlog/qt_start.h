// Qt's start and its X connection, watched so that neither can hang the
// process or end it with Qt's own abort: Qt waits without a bound for a
// display that stopped answering, aborts when its platform plugin cannot
// start, and ends the process with a bare status when its connection breaks.
#pragma once

#include <functional>
#include <string>

namespace qtlog {

enum class QtEnd {
  kNotX,         // QT_QPA_PLATFORM names a Qt platform other than X
  kCannotStart,  // Qt's X platform plugin cannot start
  kNoAnswer,     // the X display stopped answering while Qt started
  kLost,         // the connection to the X display broke
};

// Whether QT_QPA_PLATFORM keeps Qt on X: unset, empty or exactly "xcb". Every
// other platform would run without a window on the user's display
// (offscreen, minimal), take the console (linuxfb, eglfs) or serve the
// window, the camera's picture included, on the network (vnc): never started.
bool QtOnX();

// One line that says why, e.g. "display :1 does not answer"; `program` is who
// needs X.
std::string EndReason(QtEnd end, const std::string& program);

// Runs `start`, which creates the application object, unless QtOnX() says
// no: then `end` is called with kNotX before anything of Qt runs. While it
// runs on X, each 5 s the display is asked again whether it answers, and
// `end` is called when it does not (or when the start takes a minute in
// all). `end` is also called when the platform
// cannot start (instead of Qt's abort) and, from then on until the process
// ends, when the connection to the display breaks. `end` must end the
// process; it may be called on any thread. SIGPIPE is ignored from here on:
// a connection cut while Qt writes to it is an error of the write, not the
// end of the process.
void StartQt(const std::function<void()>& start, std::function<void(QtEnd)> end);

}  // namespace qtlog
