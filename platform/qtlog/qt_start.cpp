#include "qtlog/qt_start.h"

#include <QGuiApplication>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <atomic>
#include <bitset>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "qtlog/x_io_error.h"
#include "x11/display_probe.h"

namespace qtlog {
namespace {

// The longest Qt's start may take, even while the display answers others.
constexpr std::chrono::seconds kStartBound{60};
// The pause between one answer of the display and the next question.
constexpr std::chrono::seconds kProbePause{1};

std::function<void(QtEnd)> onEnd;
QtMessageHandler before = nullptr;
std::atomic<bool> starting{false};
std::atomic<bool> connectFailed{false};

// The descriptors that were sockets before Qt's start: any other socket
// was opened by it.
constexpr int kDescriptors = 1024;
std::bitset<kDescriptors> socketsBefore;

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether a socket that Qt's start opened, local or over TCP, has been cut
// (its peer hung up). Only calls that a signal handler may make.
bool AConnectionOfTheStartCut() {
  for (int fd = 0; fd < kDescriptors; ++fd) {
    if (socketsBefore[fd] || !IsSocket(fd)) continue;
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
  }
  return false;
}

void Watch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The connection broke: Qt would end the process with 1 after this warning.
  if (type == QtWarningMsg && message.startsWith("The X11 connection broke")) onEnd(QtEnd::kLost);
  if (starting && type == QtWarningMsg && message.startsWith("could not connect to display"))
    connectFailed = true;
  // Qt aborts after this message: its platform did not start. The display
  // answered, so unless the plugin failed before it connected (Qt's handler
  // of a broken connection comes with the connection), its connection failed.
  if (starting && type == QtFatalMsg)
    onEnd(connectFailed || XConnectionHandlerReplaced() || AConnectionOfTheStartCut()
              ? QtEnd::kLost
              : QtEnd::kCannotStart);
  if (before) before(type, context, message);
}

// Qt's xcb platform reads replies it never got on a connection cut early in
// its start, and crashes. A crash while Qt starts with a cut connection is
// the display lost; any other is left to crash as it would.
struct sigaction crashBefore[2];
constexpr int kCrashSignals[2] = {SIGSEGV, SIGBUS};

void OnCrash(int signal) {
  if (starting && AConnectionOfTheStartCut()) onEnd(QtEnd::kLost);
  for (int i = 0; i < 2; ++i) sigaction(kCrashSignals[i], &crashBefore[i], nullptr);
  std::raise(signal);
}

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

bool QtOnX() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return !platform || !*platform || std::strcmp(platform, "xcb") == 0;
}

std::string EndReason(QtEnd end, const std::string& program) {
  switch (end) {
    case QtEnd::kNotX:
      return "the Qt platform QT_QPA_PLATFORM=" + Setting("QT_QPA_PLATFORM") + " is not X; " +
             program + " needs X (XWayland on a Wayland desktop)";
    case QtEnd::kCannotStart:
      return "Qt's X platform (xcb) cannot start";
    case QtEnd::kNoAnswer:
      return "display " + Setting("DISPLAY") + " does not answer";
    case QtEnd::kLost:
      break;
  }
  return "the connection to display " + Setting("DISPLAY") + " was lost";
}

DisplayWatch::DisplayWatch(std::chrono::seconds bound, bool endAtBound,
                           std::function<void()> noAnswer)
    : thread_([this, bound, endAtBound, noAnswer = std::move(noAnswer)] {
        const auto until = std::chrono::steady_clock::now() + bound;
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, kProbePause, [this] { return done_; })) {
          const bool late = std::chrono::steady_clock::now() >= until;
          if (late && !endAtBound) return;
          lock.unlock();
          const bool answers = late || x11::ProbeDisplay() == x11::DisplayProbe::kAnswers;
          lock.lock();
          if ((!answers || late) && !done_) noAnswer();
        }
      }) {}

DisplayWatch::~DisplayWatch() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

// How long putting a window up is watched while the display answers.
constexpr std::chrono::seconds kShowBound{60};

ShowWatch::ShowWatch(std::function<void()> noAnswer)
    : watch_(std::make_unique<DisplayWatch>(kShowBound, false, std::move(noAnswer))) {}

ShowWatch::~ShowWatch() = default;

void ShowWatch::Follow(QWindow* window) {
  window->installEventFilter(this);
}

bool ShowWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Expose || exposed_ || !static_cast<QWindow*>(watched)->isExposed())
    return false;
  exposed_ = true;
  // Once Qt has handled the exposure (the paint and its flush), one round
  // trip: then the server has taken all of it.
  QTimer::singleShot(0, this, [this] {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      xcb_connection_t* c = x11->connection();
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    onScreen_ = true;
    watch_.reset();
  });
  return false;
}

void StartQt(const std::function<void()>& start, std::function<void(QtEnd)> end) {
  if (!QtOnX()) end(QtEnd::kNotX);
  std::signal(SIGPIPE, SIG_IGN);
  onEnd = std::move(end);
  static bool watching = false;  // once: a second start keeps the first watch
  if (!watching) before = qInstallMessageHandler(Watch);
  watching = true;
  for (int fd = 0; fd < kDescriptors; ++fd) socketsBefore[fd] = IsSocket(fd);
  // Before Qt opens its connection: Qt puts its own handler in place only
  // once the connection is set up.
  OnXConnectionBroken([] { onEnd(QtEnd::kLost); });
  starting = true;
  {
    // A server that answers new connections is working, and Qt is only
    // slow; but not for ever.
    DisplayWatch watch(kStartBound, true, [] { onEnd(QtEnd::kNoAnswer); });
    struct sigaction crash {};
    crash.sa_handler = OnCrash;
    sigemptyset(&crash.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kCrashSignals[i], &crash, &crashBefore[i]);
    start();
    for (int i = 0; i < 2; ++i) sigaction(kCrashSignals[i], &crashBefore[i], nullptr);
  }
  starting = false;
}

}  // namespace qtlog
