// End-to-end harness: a private X server, programs run on it (or headless),
// their windows found, measured, photographed and closed as a user would.
//
// Everything waits with a bound. Every process the harness starts dies with
// the test process (also when ctest kills it on a timeout), so no server or
// program outlives a test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display, kept out of this header: its macros clash with tests

namespace e2e {

using Window = unsigned long;  // an X window id

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Polls `ready` every few milliseconds until it answers true or `timeout` passes.
bool WaitUntil(const std::function<bool()>& ready, Millis timeout);

// A private Xvfb on a display number it picks itself (never a fixed one, never
// the user's). The constructor returns once the server answers; the destructor
// stops it and waits until it is gone.
class XServer {
 public:
  // `options` go to Xvfb after the screen's (e.g. {"-extension", "RENDER"} to leave one out).
  explicit XServer(int width = 1280, int height = 1024, int depth = 24,
                   const std::vector<std::string>& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  _XDisplay* x() const { return x_; }                      // the harness's own connection
  pid_t pid() const { return pid_; }

 private:
  std::string display_;
  pid_t pid_ = -1;
  _XDisplay* x_ = nullptr;
};

// Stops the server's process while it lives: connections are still taken
// (the kernel queues them) but none is answered, as with a hung server.
class FrozenServer {
 public:
  explicit FrozenServer(const XServer& server);
  ~FrozenServer();
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;

 private:
  pid_t pid_;
};

// Options for starting a program.
struct Launch {
  std::vector<std::string> argv = {};           // argv[0] is the program path
  const XServer* server = nullptr;              // null: headless, DISPLAY and WAYLAND_DISPLAY unset
  std::map<std::string, std::string> env = {};  // added to (or replacing) the inherited environment
  std::vector<std::string> unset = {};          // removed from the environment before `env` applies
  std::optional<std::string> cwd = {};
  std::optional<std::string> stdin_text = {};  // fed on standard input, then end of file
};

// A running program. Standard output and error go to files, so a chatty
// program never blocks on a full pipe.
class Process {
 public:
  explicit Process(const Launch& launch);
  ~Process();  // kills the program if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status (0..255, or 128 + signal number), or nothing if the
  // program still runs when `timeout` has passed.
  std::optional<int> wait(Millis timeout);
  void kill();
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string dir_;
};

struct RunResult {
  bool timed_out = false;
  int status = -1;
  std::string out, err;
};

// Runs a program to its end with a bounded wait; on timeout it is killed.
RunResult RunProgram(const Launch& launch, Millis timeout = 20s);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;  // the window's client area, in root coordinates
  bool operator==(const Geometry&) const = default;
};

// Visible windows whose title is exactly `title` (any title when empty),
// optionally only those of one process. Waits until at least one shows up.
std::vector<Window> FindWindows(const XServer& server, const std::string& title,
                                std::optional<pid_t> pid = std::nullopt, Millis timeout = 10s);
std::optional<Window> FindWindow(const XServer& server, const std::string& title,
                                 std::optional<pid_t> pid = std::nullopt, Millis timeout = 10s);
// All visible top-level windows of one process, with their titles.
std::vector<std::pair<Window, std::string>> TopLevelWindows(
    const XServer& server, std::optional<pid_t> pid = std::nullopt);

// A run of a program on each kind of display that it must not touch: none,
// one that answers, and one that takes connections and never answers (a run
// that connected would wait for it). `windows`: the top-level windows the run
// left on the answering display.
struct DisplayRun {
  std::string kind;
  RunResult result;
  std::size_t windows = 0;
};
std::vector<DisplayRun> RunOnEveryDisplayKind(Launch launch, Millis timeout);

// The process that made the window, as its _NET_WM_PID says.
std::optional<pid_t> WindowPidOf(const XServer& server, Window window);

Geometry GetGeometry(const XServer& server, Window window);
std::string GetTitle(const XServer& server, Window window);
// Whether the window still exists and is mapped.
bool IsVisible(const XServer& server, Window window);

// 24-bit colour as 0xRRGGBB.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // rows top-down
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
  bool SavePpm(const std::string& path) const;
};

// The screen, or one window's area of it, as the server shows it now.
Image Screenshot(const XServer& server, std::optional<Window> window = std::nullopt);

// Asks the window to close, as a window manager does when the user clicks its close box.
void CloseWindow(const XServer& server, Window window);

// A fresh temporary directory, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace e2e
