#include "qtlog/qt_start.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "x11/display_probe.h"

namespace qtlog {
namespace {

std::function<void(QtEnd)> onEnd;
QtMessageHandler before = nullptr;
std::atomic<bool> starting{false};
std::atomic<bool> connectFailed{false};

void Watch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The connection broke: Qt would end the process with 1 after this warning.
  if (type == QtWarningMsg && message.startsWith("The X11 connection broke")) onEnd(QtEnd::kLost);
  if (starting && type == QtWarningMsg && message.startsWith("could not connect to display")) connectFailed = true;
  // Qt aborts after this message: its platform did not start.
  if (starting && type == QtFatalMsg) onEnd(connectFailed ? QtEnd::kLost : QtEnd::kCannotStart);
  if (before) before(type, context, message);
}

bool OnX() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return !platform || !*platform || QByteArray(platform).startsWith("xcb");
}

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string EndReason(QtEnd end, const std::string& program) {
  switch (end) {
    case QtEnd::kCannotStart:
      return "the Qt platform QT_QPA_PLATFORM=" + Setting("QT_QPA_PLATFORM") + " cannot start; " + program +
             " needs X (XWayland on a Wayland desktop)";
    case QtEnd::kNoAnswer:
      return "display " + Setting("DISPLAY") + " does not answer";
    case QtEnd::kLost:
      break;
  }
  return "the connection to display " + Setting("DISPLAY") + " was lost";
}

void StartQt(const std::function<void()>& start, std::function<void(QtEnd)> end) {
  std::signal(SIGPIPE, SIG_IGN);
  onEnd = std::move(end);
  static bool watching = false;  // once: a second start keeps the first watch
  if (!watching) before = qInstallMessageHandler(Watch);
  watching = true;
  starting = true;
  std::mutex mutex;
  std::condition_variable started;
  bool done = false;
  std::thread watch;
  if (OnX()) {
    // A server that answers new connections is working, and Qt is only slow.
    watch = std::thread([&] {
      std::unique_lock lock(mutex);
      while (!started.wait_for(lock, x11::kDisplayAnswerBound, [&] { return done; })) {
        lock.unlock();
        const bool answers = x11::ProbeDisplay() == x11::DisplayProbe::kAnswers;
        lock.lock();
        if (!answers && !done) onEnd(QtEnd::kNoAnswer);
      }
    });
  }
  start();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  started.notify_one();
  if (watch.joinable()) watch.join();
  starting = false;
}

}  // namespace qtlog
