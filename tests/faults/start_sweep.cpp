#include "start_sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;
using Fault = DisplayProxy::Fault;

// Longer than any program may take to find out, under load too.
constexpr auto kEndBound = 40s;
// A start that passes no byte for this long is over without the fault.
constexpr auto kQuiet = 1500ms;
// Every run's start takes more of the connection than this (some 40 kB up to
// the window), so a point below it that never saw its fault is not tested.
constexpr std::size_t kSureFault = 30000;
// Points run at once: a cut takes the processor for a start, a stop mostly waits.
constexpr int kCutsAtOnce = 6, kStopsAtOnce = 24;

std::string Show(const SweepOutcome& o) {
  return "status " + std::to_string(o.status) + ", out \"" + o.out + "\", err \"" + o.err + "\"";
}

std::string Judged(const SweepProgram& program, Fault fault, const std::string& display,
                   const SweepOutcome& o) {
  const std::vector<SweepOutcome> ends = program.ends(fault, display);
  return std::find(ends.begin(), ends.end(), o) != ends.end() ? "" : "ended with " + Show(o);
}

// Closes the program's window and judges what it ends with.
std::string Close(const SweepProgram& program, Fault fault, const XServer& server,
                  DisplayProxy& proxy, Process& p) {
  std::optional<Window> window = FindWindow(server, "", p.pid(), 20s);
  if (!window) return "no window, and running";
  CloseWindow(server, *window);
  std::optional<int> status = p.wait(kEndBound);
  if (!status) return "does not end when its window is closed";
  SweepOutcome o{*status, p.out(), p.err()};
  if (o == SweepOutcome{program.closedStatus, "", ""}) return "";
  // Closing it may have taken the connection to its fault.
  return proxy.faulted() ? Judged(program, fault, proxy.display(), o) : "closed with " + Show(o);
}

std::string RunPoint(const SweepProgram& program, DisplayProxy::Transport transport, Fault fault,
                     std::size_t bytes) {
  XServer server(320, 240);
  std::atomic<pid_t> pid{-1};
  std::atomic<bool> windowUp{false};
  DisplayProxy proxy(server, {1, fault, bytes}, transport,
                     [&] { windowUp = pid > 0 && !TopLevelWindows(server, pid.load()).empty(); });
  Launch launch{program.argv, &server};
  launch.env = program.env;
  launch.env["DISPLAY"] = proxy.display();
  Process p(launch);
  pid = p.pid();
  std::optional<int> status;
  std::size_t last = 0;
  auto quietSince = Clock::now();
  for (const auto until = Clock::now() + kEndBound;
       !(status = p.wait(100ms)) && Clock::now() < until;) {
    if (proxy.passed() != last) {
      last = proxy.passed();
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= kQuiet && proxy.Disarm()) {
      // The start is over and the fault never came: now it never will.
      if (bytes < kSureFault)
        return "the fault never came, after " + std::to_string(last) + " bytes";
      return Close(program, fault, server, proxy, p);
    }
  }
  if (status) {
    SweepOutcome o{*status, p.out(), p.err()};
    if (!proxy.faulted()) return "ended without the fault: " + Show(o);
    return Judged(program, fault, proxy.display(), o);
  }
  if (!proxy.faulted() || fault == Fault::kCut || !windowUp) return "still runs after the fault";
  proxy.Thaw();
  return Close(program, fault, server, proxy, p);
}

}  // namespace

std::size_t SweepStep() {
  const char* step = std::getenv("SWEEP_STEP");
  const long n = step ? std::atol(step) : 0;
  return n >= long(kSweepStep) && n % long(kSweepStep) == 0 ? std::size_t(n) : kSweepStep;
}

std::vector<std::string> SweepStart(const SweepProgram& program, DisplayProxy::Transport transport,
                                    Fault fault, std::size_t from, std::size_t to) {
  std::vector<std::size_t> points;
  for (std::size_t at = from; at < to; at += SweepStep()) points.push_back(at);
  std::vector<std::string> failures(points.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < (fault == Fault::kCut ? kCutsAtOnce : kStopsAtOnce); ++i) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < points.size();) {
        std::string failure;
        // A point that fails is run once more, and says so: now and then,
        // under load, a run through the proxy goes wrong of itself (the
        // program finds no display at all, a stopped server's connection
        // reads as lost), a fault of the proxy not yet found. A program's
        // fault fails both runs; the first run's failure stays in the log.
        for (int run = 0; run < 2 && (run == 0 || !failure.empty()); ++run) {
          if (run == 1) std::printf("%zu bytes: again, as %s\n", points[i], failure.c_str());
          try {
            failure = RunPoint(program, transport, fault, points[i]);
          } catch (const std::exception& e) {
            failure = e.what();
          }
        }
        if (!failure.empty()) failures[i] = std::to_string(points[i]) + " bytes: " + failure;
      }
    });
  }
  for (std::thread& t : workers) t.join();
  failures.erase(std::remove(failures.begin(), failures.end(), ""), failures.end());
  return failures;
}
