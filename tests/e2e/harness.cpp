/*
 * Forks private X servers and test programs, then inspects and drives their windows through the
 * one Xlib connection that each XServer owns. The window functions are all requests on that
 * connection, so they block while a FrozenServer has the server stopped, and the FrozenServer must
 * end before its XServer does. Child processes share one pattern: fork, tie the child to the
 * parent, exec, and later collect the status by polling with WaitChild. A program's input and
 * output pass through files in a temporary directory that lives as long as its Process. Setup
 * failures throw, while queries on a window that has vanished give empty or zero results.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// Called in the parent only; a forked child leaves through _exit instead, so that it never unwinds
// the test's stack.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("e2e harness: " + what);
}

// Waits for a child with a bound; on timeout it is killed and reaped, so no zombie stays.
std::optional<int> WaitChild(pid_t pid, Millis timeout) {
  // The status is asked for before the deadline is checked, so a zero timeout still polls once. An
  // exit code of 3 gives 3, a death by SIGKILL gives 128 + 9 = 137, and -1 means that waitpid
  // failed, for instance because the child was already reaped. This function only waits; killing
  // is up to the caller.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// SIGTERM gives the child up to three seconds to clean up after itself; SIGKILL follows only if it
// is still there.
void KillAndReap(pid_t pid) {
  ::kill(pid, SIGTERM);
  if (WaitChild(pid, 3s)) return;
  ::kill(pid, SIGKILL);
  WaitChild(pid, 3s);
}

// In a forked child: die with the test process, even when ctest kills it outright.
void DieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died between fork and prctl, in which case no signal would ever come. A
  // changed parent pid reveals this.
  if (getppid() != parent) _exit(127);
}

// Windows can vanish between being listed and being queried, and Xlib's default handler would end
// the test process for it. With the error swallowed, the failing call returns zero, which the
// callers check.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

// A test may end its server from under the harness's connection (a server
// that dies is a fault to test): Xlib's default then ends the test process.
// The connection's loss is left to the end of the server's life instead;
// other connections of the test process still end it.
int ReturnFromIOError(Display*) {
  return 0;
}
void OutliveServer(Display*, void*) {}

std::string Property(Display* x, Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  // The length counts 32-bit units, so at most 4096 * 4 = 16384 bytes are read and a longer value
  // is cut. A missing property, another type or a format other than 8 bits leaves the result
  // empty.
  if (XGetWindowProperty(x, w, property, 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 8) value.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return value;
}

std::optional<pid_t> WindowPid(Display* x, Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  const Atom net_wm_pid = XInternAtom(x, "_NET_WM_PID", False);
  if (XGetWindowProperty(x, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    // Xlib hands out 32-bit items as an array of long, even where long has 64 bits, so the data
    // must be read through that type.
    if (format == 32 && count == 1) pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a zero timeout. A
// call to it is not interrupted: one that blocks delays the return past the timeout.
bool WaitUntil(const std::function<bool()>& ready, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

XServer::XServer(int width, int height, int depth, const std::vector<std::string>& options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe");
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    DieWithParent(parent);
    // Only the write end survives the exec, under a known number.
    dup2(fds[1], 3);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), options.begin(), options.end());
    // These pointers refer to the strings in args, which must be complete by now and stay
    // unchanged until the exec.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's copy of the write end closed, a child that dies early causes end of file on
  // the pipe. Otherwise the loop below would sit out its full 15 seconds.
  close(fds[1]);
  // Xvfb writes the display number it chose once it is ready for clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    // The remaining time is worked out anew on every pass, so a number that arrives in pieces
    // still shares one deadline.
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, std::size_t(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    KillAndReap(pid_);
    Fail("Xvfb did not start (is it installed?)");
  }
  // The trailing newline is gone by now, so "99\n" read from the pipe becomes ":99".
  display_ = ":" + number;
  WaitUntil([&] { return (x_ = XOpenDisplay(display_.c_str())) != nullptr; }, 10s);
  if (!x_) {
    KillAndReap(pid_);
    Fail("Xvfb on " + display_ + " does not answer");
  }
  // The two handlers set first apply to the whole process, the exit handler to this connection
  // only. It therefore has to be set again for each server.
  XSetErrorHandler(IgnoreXErrors);
  XSetIOErrorHandler(ReturnFromIOError);
  XSetIOErrorExitHandler(x_, OutliveServer, nullptr);
}

XServer::~XServer() {
  // Closing the connection still talks to the server, so it comes before the kill. On a stopped
  // server it would wait for an answer.
  if (x_) XCloseDisplay(x_);
  if (pid_ > 0) KillAndReap(pid_);
}

FrozenServer::FrozenServer(const XServer& server) : pid_(server.pid()) {
  XSync(server.x(), False);  // nothing of the harness's own left in flight
  if (::kill(pid_, SIGSTOP) != 0) Fail("SIGSTOP");
}

FrozenServer::~FrozenServer() {
  ::kill(pid_, SIGCONT);
}

Process::Process(const Launch& launch) {
  if (launch.argv.empty()) Fail("no program to run");
  char tmpl[] = "/tmp/e2e-proc-XXXXXX";
  if (!mkdtemp(tmpl)) Fail("mkdtemp");
  dir_ = tmpl;
  // Input comes from a file rather than a pipe, so the program meets end of file after the text
  // and the parent never has to feed it.
  WriteFile(dir_ + "/stdin", launch.stdin_text.value_or(""));

  // The environment is built before the fork: the child only execs.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first equals sign only: "A=b=c" gives the name A and the value "b=c". Entries
    // without one are dropped.
    if (eq) env[std::string(*e, std::size_t(eq - *e))] = eq + 1;
  }
  // The order sets the precedence: the inherited display goes first, then the server's is put in,
  // then `unset` removes names, and `env` has the last word. A test can thus override even
  // DISPLAY.
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  if (launch.server) env["DISPLAY"] = launch.server->display();
  for (const auto& name : launch.unset) env.erase(name);
  for (const auto& [name, value] : launch.env) env[name] = value;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = launch.argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string in = dir_ + "/stdin", out = dir_ + "/stdout", err = dir_ + "/stderr";

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    DieWithParent(parent);
    // The child leads a new process group whose id is its own pid, which is what lets kill() reach
    // its helpers through the negative pid.
    setpgid(0, 0);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0) _exit(127);
    dup2(i, 0), dup2(o, 1), dup2(e, 2);
    if (launch.cwd && chdir(launch.cwd->c_str()) != 0) _exit(127);
    // There is no PATH search, so argv[0] must be a path; a relative one is resolved after the
    // chdir above.
    execve(argv[0], argv.data(), envp.data());
    // Standard error is already the file at this point, so the message turns up in err(), along
    // with status 127.
    std::fprintf(stderr, "e2e harness: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
}

Process::~Process() {
  // The program has to be gone before its directory is removed, or it could still be writing
  // there.
  kill();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Not a pure query: if the program has just ended, this call reaps it and records its status.
bool Process::running() {
  return !wait(0ms).has_value();
}

std::optional<int> Process::wait(Millis timeout) {
  // A child can be reaped only once, so the first status is kept and later calls return it without
  // another waitpid.
  if (!status_) status_ = WaitChild(pid_, timeout);
  return status_;
}

// Does nothing once a status is recorded, because the pid may by then belong to another process.
// The second signal, to the pid itself, covers a child that has not yet reached setpgid and so has
// no group of its own.
void Process::kill() {
  if (status_) return;
  // The whole process group: helpers the program started go too.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  status_ = WaitChild(pid_, 5s);
}

std::string Process::out() const {
  return ReadFile(dir_ + "/stdout");
}
std::string Process::err() const {
  return ReadFile(dir_ + "/stderr");
}

RunResult RunProgram(const Launch& launch, Millis timeout) {
  Process p(launch);
  RunResult r;
  const auto status = p.wait(timeout);
  // The status is taken before the kill, so a timeout reports -1 rather than 137. The output read
  // afterwards holds whatever was written up to then.
  r.timed_out = !status;
  if (!status) p.kill();
  r.status = status.value_or(-1);
  r.out = p.out();
  r.err = p.err();
  return r;
}

std::vector<std::pair<Window, std::string>> TopLevelWindows(const XServer& server,
                                                            std::optional<pid_t> pid) {
  Display* x = server.x();
  std::vector<std::pair<Window, std::string>> found;
  // Only direct children of the root are looked at, in the server's stacking order from bottom to
  // top.
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned count = 0;
  XSync(x, False);
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    const Window w = children[i];
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) continue;
    // A window without a readable _NET_WM_PID compares unequal to any pid, so it is left out when
    // a process is asked for.
    if (pid && WindowPid(x, w) != pid) continue;
    found.emplace_back(w, GetTitle(server, w));
  }
  if (children) XFree(children);
  return found;
}

std::vector<Window> FindWindows(const XServer& server, const std::string& title,
                                std::optional<pid_t> pid, Millis timeout) {
  std::vector<Window> found;
  WaitUntil(
      [&] {
        // Each poll starts afresh, so the result shows a single look at the screen and not windows
        // gathered over time. After a timeout it is empty, which is no error here.
        found.clear();
        for (const auto& [w, t] : TopLevelWindows(server, pid))
          if (title.empty() || t == title) found.push_back(w);
        return !found.empty();
      },
      timeout);
  return found;
}

std::optional<Window> FindWindow(const XServer& server, const std::string& title,
                                 std::optional<pid_t> pid, Millis timeout) {
  const auto found = FindWindows(server, title, pid, timeout);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<pid_t> WindowPidOf(const XServer& server, Window window) {
  return WindowPid(server.x(), window);
}

Geometry GetGeometry(const XServer& server, Window window) {
  Display* x = server.x();
  XWindowAttributes a;
  Geometry g;
  // A window that no longer exists gives a geometry of all zeros.
  if (!XGetWindowAttributes(x, window, &a)) return g;
  Window child = 0;
  // The attributes hold a position relative to the parent window, so the window's own origin (0,
  // 0) is translated to root coordinates instead.
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &g.x, &g.y, &child);
  g.width = a.width;
  g.height = a.height;
  return g;
}

std::string GetTitle(const XServer& server, Window window) {
  Display* x = server.x();
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  std::string title = Property(x, window, XInternAtom(x, "_NET_WM_NAME", False), utf8);
  // Programs that set only the older property may store it in one of several encodings, hence any
  // type is accepted.
  if (title.empty()) title = Property(x, window, XA_WM_NAME, AnyPropertyType);
  return title;
}

bool IsVisible(const XServer& server, Window window) {
  XSync(server.x(), False);
  XWindowAttributes a;
  // IsViewable also requires every ancestor to be mapped. The attributes are filled in only if the
  // call succeeds, so the order of the two tests matters.
  return XGetWindowAttributes(server.x(), window, &a) && a.map_state == IsViewable;
}

Image Screenshot(const XServer& server, std::optional<Window> window) {
  Display* x = server.x();
  const Window root = DefaultRootWindow(x);
  XWindowAttributes ra;
  XGetWindowAttributes(x, root, &ra);
  Geometry area{0, 0, ra.width, ra.height};
  if (window) area = GetGeometry(server, *window);
  Image image;
  XSync(x, False);
  // Reading from the root shows the area as it is on screen, including other windows that cover
  // it. The area must lie wholly on the screen and not be empty; otherwise the request fails and
  // an image of size 0 x 0 is returned.
  XImage* xi = XGetImage(x, root, area.x, area.y, unsigned(area.width), unsigned(area.height),
                         AllPlanes, ZPixmap);
  if (!xi) return image;
  image.width = area.width;
  image.height = area.height;
  // Pixels are stored row by row without padding: at width 640, row 2 and column 5 land at index 2
  // * 640 + 5 = 1285.
  image.pixels.resize(std::size_t(area.width) * std::size_t(area.height));
  for (int row = 0; row < area.height; ++row)
    for (int col = 0; col < area.width; ++col)
      image.pixels[std::size_t(row) * area.width + col] = XGetPixel(xi, col, row) & 0xFFFFFF;
  XDestroyImage(xi);
  return image;
}

bool Image::SavePpm(const std::string& path) const {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << width << " " << height << "\n255\n";
  for (const auto p : pixels) {
    // Each cast keeps the low eight bits, so 0xFF8000 is written as the bytes FF, 80, 00.
    const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    f.write(rgb, 3);
  }
  return bool(f);
}

void CloseWindow(const XServer& server, Window window) {
  Display* x = server.x();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. The program
  // decides what to do with it, and this function does not wait for the window to go.
  XSendEvent(x, window, False, NoEventMask, &e);
  XSync(x, False);
}

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/e2e-XXXXXX";
  if (!mkdtemp(tmpl)) Fail("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload reports a failure without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that is missing or cannot be opened reads as an empty string, not as a failure.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) Fail("cannot write " + path);
}

// The timeout applies to each of the three runs separately. The launch options are taken by value
// because every round replaces their server.
std::vector<DisplayRun> RunOnEveryDisplayKind(Launch launch, Millis timeout) {
  std::vector<DisplayRun> runs;
  for (const char* kind : {"no display", "an answering display", "a frozen display"}) {
    std::unique_ptr<XServer> server;
    // Declared after the server so that it is destroyed first: the server is resumed before its
    // connection is closed.
    std::unique_ptr<FrozenServer> frozen;
    // The number of finished runs selects the setup: 0 has no server, 1 a fresh server, 2 a fresh
    // server that is then frozen.
    if (runs.size() > 0) server = std::make_unique<XServer>(640, 480);
    if (runs.size() == 2) frozen = std::make_unique<FrozenServer>(*server);
    launch.server = server.get();
    DisplayRun run{kind, RunProgram(launch, timeout)};
    // Counted after the program has ended, and never on the frozen server, where the query would
    // wait for an answer.
    if (server && !frozen) run.windows = TopLevelWindows(*server).size();
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace e2e
