// Xlib's handler of a broken connection, kept in a file of its own: Xlib's
// macros clash with Qt's headers.
#pragma once

namespace qtlog {

// Xlib's own handler ends the process with 1 and its own words when the
// connection breaks; `broken` (which must end the process) takes its place.
void OnXConnectionBroken(void (*broken)());
// Whether another handler (Qt's, once it has its connection) took the place
// of that one since.
bool XConnectionHandlerReplaced();

}  // namespace qtlog
