// Platform-internal: what the X server says about a program's windows that
// Qt does not act on itself.
#pragma once

#include <QByteArray>
#include <QWindow>

namespace screen {

// Whether a native event (as a QAbstractNativeEventFilter gets it) tells that
// a window was destroyed, by another client say; if so, which.
bool IsWindowDestroyed(const QByteArray& type, void* message, WId* window);

}  // namespace screen
