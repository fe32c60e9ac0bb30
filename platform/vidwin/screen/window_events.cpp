/*
 * Picks X destroy notices out of native events; `window` is written only on a match.
 */
#include "screen/window_events.h"

#include <xcb/xcb.h>

namespace screen {

bool IsWindowDestroyed(const QByteArray& type, void* message, WId* window) {
  if (type != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The mask drops the bit that marks events sent with SendEvent.
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  *window = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
  return true;
}

}  // namespace screen
