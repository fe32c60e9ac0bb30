// Qt's connection cut, or its server stopped, after every 100 bytes of the
// server's through the first 45 kB of the connection (the connection setup,
// Qt's start, the window put up and a little after), on a local display and
// over TCP. Each point runs the program on a private server behind a proxy
// of its own, many points at once: a point is mostly waiting, for the
// program to find out that the server stopped.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "display_proxy.h"
#include "harness.h"

struct SweepOutcome {
  int status;
  std::string out, err;
  bool operator==(const SweepOutcome&) const = default;
};

struct SweepProgram {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  // What a run may end with by itself once the fault came, for the display
  // `display`: the documented line and status, before or after its window
  // was up.
  std::vector<SweepOutcome> (*ends)(DisplayProxy::Fault fault, const std::string& display);
  // The status once its window is closed.
  int closedStatus;
};

constexpr std::size_t kSweepStep = 100, kSweepEnd = 45000;

// The step between points: kSweepStep, or SWEEP_STEP's bytes (a multiple of
// 100) where a slow build (the sanitizers') takes every Nth point only.
std::size_t SweepStep();

// Runs `program` with the fault after each multiple of SweepStep() in
// [from, to); returns what went wrong, one line a point (none: all right).
// A run must end by itself in one of the program's ends once the fault came,
// but for a server stopped once its window was up (nothing bounds a window
// on a server that stops): such a run and one the fault never reached must
// close with its window.
std::vector<std::string> SweepStart(const SweepProgram& program, DisplayProxy::Transport transport,
                                    DisplayProxy::Fault fault, std::size_t from, std::size_t to);
