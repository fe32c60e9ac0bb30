// Windows that another client destroys, closed as the user closes them.
#pragma once

#include <QAbstractNativeEventFilter>

namespace qtlog {

// Qt's xcb platform takes no notice when another client destroys one of its
// top-level windows (XDestroyWindow, `xdotool windowclose`): the window lives
// on in Qt without one on the screen, and a modal loop on it never returns.
// While this lives, such a window gets the close its window manager's close
// box would give it: a form closes, a box ends as its one button does.
// Create it once Qt has started.
class WindowGoneCloses : public QAbstractNativeEventFilter {
 public:
  WindowGoneCloses();  // installs itself; the base's destructor removes it
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
};

}  // namespace qtlog
