#include "qtlog/window_gone.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

namespace qtlog {

WindowGoneCloses::WindowGoneCloses() {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

bool WindowGoneCloses::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  const xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Only a window that has its X window now: winId() would create one, and
    // a window Qt itself replaced has another id by the time the notice comes.
    if (!window->handle() || window->winId() != gone) continue;
    // After the event at hand: the close may end a modal loop or the program.
    QTimer::singleShot(0, window, [window] { window->close(); });
  }
  return false;
}

}  // namespace qtlog
