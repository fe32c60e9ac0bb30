// Whether anyone owns the CLIPBOARD selection; Xlib stays in its own file,
// away from the macros it would bring into the tests.
#pragma once

struct _XDisplay;

bool ClipboardOwned(_XDisplay* x);
