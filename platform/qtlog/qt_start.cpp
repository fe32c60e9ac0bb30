#include "qtlog/qt_start.h"

#include <QString>
#include <QtGlobal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "x11/display_probe.h"

namespace qtlog {
namespace {

// The longest Qt's start may take, even while the display answers others.
constexpr std::chrono::seconds kStartBound{60};

std::function<void(QtEnd)> onEnd;
bool AnXConnectionCut();
QtMessageHandler before = nullptr;
std::atomic<bool> starting{false};
std::atomic<bool> connectFailed{false};

void Watch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The connection broke: Qt would end the process with 1 after this warning.
  if (type == QtWarningMsg && message.startsWith("The X11 connection broke")) onEnd(QtEnd::kLost);
  if (starting && type == QtWarningMsg && message.startsWith("could not connect to display")) connectFailed = true;
  // Qt aborts after this message: its platform did not start.
  if (starting && type == QtFatalMsg) onEnd(connectFailed || AnXConnectionCut() ? QtEnd::kLost : QtEnd::kCannotStart);
  if (before) before(type, context, message);
}

// Whether one of this process's connections to a local X server has been
// cut (its peer hung up). Only calls that a signal handler may make.
bool AnXConnectionCut() {
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX) continue;
    // Abstract names start with a zero byte; the path follows either way.
    const char* path = peer.sun_path[0] ? peer.sun_path : peer.sun_path + 1;
    if (!std::strstr(path, "/.X11-unix/X")) continue;
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
  }
  return false;
}

// Qt's xcb platform reads replies it never got on a connection cut early in
// its start, and crashes. A crash while Qt starts with a cut connection is
// the display lost; any other is left to crash as it would.
struct sigaction crashBefore[2];
constexpr int kCrashSignals[2] = {SIGSEGV, SIGBUS};

void OnCrash(int signal) {
  if (starting && AnXConnectionCut()) onEnd(QtEnd::kLost);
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
      return "the Qt platform QT_QPA_PLATFORM=" + Setting("QT_QPA_PLATFORM") + " is not X; " + program +
             " needs X (XWayland on a Wayland desktop)";
    case QtEnd::kCannotStart:
      return "Qt's X platform (xcb) cannot start";
    case QtEnd::kNoAnswer:
      return "display " + Setting("DISPLAY") + " does not answer";
    case QtEnd::kLost:
      break;
  }
  return "the connection to display " + Setting("DISPLAY") + " was lost";
}

void StartQt(const std::function<void()>& start, std::function<void(QtEnd)> end) {
  if (!QtOnX()) end(QtEnd::kNotX);
  std::signal(SIGPIPE, SIG_IGN);
  onEnd = std::move(end);
  static bool watching = false;  // once: a second start keeps the first watch
  if (!watching) before = qInstallMessageHandler(Watch);
  watching = true;
  starting = true;
  std::mutex mutex;
  std::condition_variable started;
  bool done = false;
  // A server that answers new connections is working, and Qt is only slow;
  // but not for ever.
  std::thread watch([&] {
    const auto until = std::chrono::steady_clock::now() + kStartBound;
    std::unique_lock lock(mutex);
    while (!started.wait_for(lock, x11::kDisplayAnswerBound, [&] { return done; })) {
      lock.unlock();
      const bool answers = x11::ProbeDisplay() == x11::DisplayProbe::kAnswers;
      lock.lock();
      if ((!answers || std::chrono::steady_clock::now() >= until) && !done) onEnd(QtEnd::kNoAnswer);
    }
  });
  struct sigaction crash{};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  for (int i = 0; i < 2; ++i) sigaction(kCrashSignals[i], &crash, &crashBefore[i]);
  start();
  for (int i = 0; i < 2; ++i) sigaction(kCrashSignals[i], &crashBefore[i], nullptr);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  started.notify_one();
  watch.join();
  starting = false;
}

}  // namespace qtlog
