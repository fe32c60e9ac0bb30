/*
 * Asks the X server whether the CLIPBOARD selection has an owner now.
 */
#include "x_selection.h"

#include <X11/Xlib.h>

bool ClipboardOwned(_XDisplay* x) {
  return XGetSelectionOwner(x, XInternAtom(x, "CLIPBOARD", False)) != None;
}
