/*
 * Routes Xlib's I/O errors to one stored callback and detects a later replacement.
 */
#include "qtlog/x_io_error.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace qtlog {
namespace {

void (*onBroken)() = nullptr;

int Broken(Display*) {
  onBroken();
  std::_Exit(1);  // not reached: `onBroken` ends the process
}

}  // namespace

void OnXConnectionBroken(void (*broken)()) {
  onBroken = broken;
  XSetIOErrorHandler(Broken);
}

bool XConnectionHandlerReplaced() {
  // Xlib has no getter: setting a handler returns the current one, which is then put back.
  const XIOErrorHandler current = XSetIOErrorHandler(Broken);
  XSetIOErrorHandler(current);
  return current != Broken;
}

}  // namespace qtlog
