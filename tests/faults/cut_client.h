// Cuts a client's connection to the display, as xkill does, or grabs the
// server, as soon as the client shows a window. Xlib stays in its own file, away from the macros
// it would bring into the tests.
#pragma once

struct _XDisplay;

// From now on, `x` hears of every top-level window shown.
void WatchShownWindows(_XDisplay* x);
// Waits up to `timeoutMs` for the next window to be shown and cuts the
// connection of the client that made it; false when none was shown.
bool CutClientOfNextShownWindow(_XDisplay* x, int timeoutMs);
// Waits as above and grabs the server for `x` alone: no other client is
// answered until UngrabServer.
bool GrabServerAtNextShownWindow(_XDisplay* x, int timeoutMs);
void UngrabServer(_XDisplay* x);
