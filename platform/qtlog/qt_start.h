// Qt's start and its X connection, watched so that neither can hang the
// process or end it with Qt's or Xlib's own end: Qt waits without a bound for
// a display that stopped answering, aborts when its platform plugin cannot
// start, crashes on a connection cut early in its start, and ends the process
// with a bare status when its connection breaks.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QWindow;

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

// While it lives, asks the display DISPLAY names whether it answers a fresh
// connection, a second after each answer, each question bounded by
// x11::kDisplayAnswerBound: a server that stops, or that another client
// holds grabbed, answers nobody. `noAnswer` is called (on the watch's own
// thread) when it does not answer, and must end the process. After `bound`
// the watch calls `noAnswer` too when `endAtBound`, or else stops asking.
class DisplayWatch {
 public:
  DisplayWatch(std::chrono::seconds bound, bool endAtBound, std::function<void()> noAnswer);
  ~DisplayWatch();  // waits for the question in flight, if any
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is set
};

// Bounds putting a window up as StartQt bounds Qt's start, from its
// creation until it is on the screen: exposed, painted by Qt, and all of
// that taken by the server. Meanwhile a DisplayWatch (for a minute at most
// while the display answers: a window that is never on the screen, on
// another desktop, is not held for a stop) calls `noAnswer`. Create it once
// Qt has started, before the window; Follow the window once it has a handle.
class ShowWatch : public QObject {
 public:
  explicit ShowWatch(std::function<void()> noAnswer);
  ~ShowWatch() override;
  void Follow(QWindow* window);
  bool OnScreen() const { return onScreen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<DisplayWatch> watch_;
  bool exposed_ = false;
  std::atomic<bool> onScreen_{false};
};

// Runs `start`, which creates the application object, unless QtOnX() says
// no: then `end` is called with kNotX before anything of Qt runs. While it
// runs, a DisplayWatch bounds it (a minute in all, even while the display
// answers). `end` is also called when the platform cannot start (instead of
// Qt's abort) or its connection was cut while it started, and from then on
// until the process ends when the connection to the display breaks. `end`
// must end the process; it may be called on any thread. SIGPIPE is ignored
// from here on: a connection cut while Qt writes to it is an error of the
// write, not the end of the process.
void StartQt(const std::function<void()>& start, std::function<void(QtEnd)> end);

}  // namespace qtlog
