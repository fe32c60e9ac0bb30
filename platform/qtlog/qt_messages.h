// Qt writes warnings of its own (a missing XDG_RUNTIME_DIR, an unknown
// session manager, ...) straight to standard error. They say nothing about
// the program's work, so they are dropped unless a debug setting asks.
#pragma once

namespace qtlog {

// Unless the environment variable `setting` is set to a non-empty value,
// Qt's debug, info and warning messages are dropped from now on; critical
// and fatal ones still reach standard error. Call before Qt starts.
void QuietUnless(const char* setting);

}  // namespace qtlog
