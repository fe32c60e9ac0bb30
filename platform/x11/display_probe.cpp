#include "x11/display_probe.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace x11 {

DisplayProbe ProbeDisplay(std::chrono::milliseconds bound) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> opened;
  };
  auto answer = std::make_shared<Answer>();
  // Xlib offers no bound of its own, so the connection is made on a thread of
  // its own. A thread that never hears back is left waiting; it holds
  // nothing else and ends with the process.
  std::thread([answer] {
    Display* display = XOpenDisplay(nullptr);
    if (display) XCloseDisplay(display);
    std::lock_guard lock(answer->mutex);
    answer->opened = display != nullptr;
    answer->done.notify_one();
  }).detach();
  std::unique_lock lock(answer->mutex);
  if (!answer->done.wait_for(lock, bound, [&] { return answer->opened.has_value(); }))
    return DisplayProbe::kNoAnswer;
  return *answer->opened ? DisplayProbe::kAnswers : DisplayProbe::kCannotOpen;
}

}  // namespace x11
