// Whether the X display that DISPLAY names can be used, asked before Qt
// connects: Qt ends the process when it cannot reach the display, and Xlib
// waits without a bound for a server that takes the connection but never
// replies (a stopped one).
#pragma once

#include <chrono>

namespace x11 {

enum class DisplayProbe {
  kAnswers,
  kCannotOpen,  // refused, no such server, or not allowed
  kNoAnswer,    // connected, but no reply within the bound
  kNoScreen,    // connected, but the server has no screen of the number DISPLAY names
};

// How long a display may take to answer the connection.
constexpr std::chrono::seconds kDisplayAnswerBound{5};

DisplayProbe ProbeDisplay(std::chrono::milliseconds bound = kDisplayAnswerBound);

}  // namespace x11
