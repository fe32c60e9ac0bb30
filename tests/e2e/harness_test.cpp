/*
 * Exercises the end-to-end harness against running X servers and small child processes: server
 * start and teardown, window lookup, geometry, screenshots, closing, captured output, time limits
 * and temporary folders. Where teardown is tested, the object lives in an inner block and its pid
 * or path is copied outside, so that the checks after the block see what its destructor left. The
 * window test starts the program named by XWINDOW_FIXTURE and compares what the harness reports
 * with the arguments it passed.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace e2e;

TEST(Harness, ServerAnswersOnItsOwnDisplayAndIsGoneAfterwards) {
  std::string display;
  pid_t pid = -1;
  {
    XServer server(640, 480);
    display = server.display();
    pid = server.pid();
    ASSERT_EQ(display[0], ':');
    const char* users = std::getenv("DISPLAY");
    if (users) {
      EXPECT_NE(display, users);
    }
    Display* other = XOpenDisplay(display.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(DisplayWidth(other, 0), 640);
    EXPECT_EQ(DisplayHeight(other, 0), 480);
    XCloseDisplay(other);
  }
  // Signal 0 delivers nothing and only looks the process up. A process that had ended but was not
  // yet reaped would still be found, so ESRCH also shows that the server's exit was collected.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // Not asked by connecting: a test running beside this one may already have
  // a new server on the freed number. The lock file says whose it is.
  const std::string lock = ReadFile("/tmp/.X" + display.substr(1) + "-lock");
  if (!lock.empty()) {
    EXPECT_NE(std::atoi(lock.c_str()), pid);
  }
}

TEST(Harness, TwoServersGetDifferentDisplays) {
  XServer a, b;
  EXPECT_NE(a.display(), b.display());
}

TEST(Harness, FindsMeasuresPhotographsAndClosesAWindow) {
  XServer server(800, 600);
  Process fixture({.argv = {XWINDOW_FIXTURE, "fixture window", "30", "40", "200", "100", "ff0000"},
                   .server = &server});
  const auto window = FindWindow(server, "fixture window", fixture.pid());
  ASSERT_TRUE(window) << fixture.err();
  EXPECT_EQ(GetTitle(server, *window), "fixture window");
  EXPECT_EQ(GetGeometry(server, *window), (Geometry{30, 40, 200, 100}));
  EXPECT_TRUE(FindWindows(server, "another title", std::nullopt, 100ms).empty());

  const Image whole = Screenshot(server);
  EXPECT_EQ(whole.width, 800);
  // The window covers x 30 to 229 and y 40 to 139, so (130, 90) is its centre and (10, 10) lies on
  // the bare root.
  EXPECT_EQ(whole.at(130, 90), 0xff0000u);
  EXPECT_EQ(whole.at(10, 10), 0x000000u);
  const Image inside = Screenshot(server, *window);
  ASSERT_EQ(inside.width, 200);
  ASSERT_EQ(inside.height, 100);
  EXPECT_EQ(inside.at(0, 0), 0xff0000u);
  EXPECT_EQ(inside.at(199, 99), 0xff0000u);

  CloseWindow(server, *window);
  // The fixture returns 7 only after a WM_DELETE_WINDOW message, so this status tells a polite
  // close from a kill.
  EXPECT_EQ(fixture.wait(5s), 7);
  EXPECT_FALSE(IsVisible(server, *window));
}

TEST(Harness, RunsHeadlessAndCapturesOutputAndStatus) {
  const RunResult r = RunProgram({.argv = {"/bin/sh", "-c",
                                           "echo out; read line; echo \"$line\" >&2; "
                                           "[ -z \"$DISPLAY$WAYLAND_DISPLAY\" ] && exit 3"},
                                  .env = {{"WAYLAND_DISPLAY", "wayland-9"}},
                                  .unset = {"WAYLAND_DISPLAY"},
                                  .stdin_text = "in\n"});
  // env entries win over unset ones: WAYLAND_DISPLAY is set, so the script exits 1.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "in\n");

  const RunResult bare =
      RunProgram({.argv = {"/bin/sh", "-c", "[ -z \"$DISPLAY$WAYLAND_DISPLAY\" ] && exit 3"}});
  EXPECT_EQ(bare.status, 3);
}

TEST(Harness, BoundedWaitKillsAProgramThatHangs) {
  const RunResult r = RunProgram({.argv = {"/bin/sleep", "30"}}, 200ms);
  EXPECT_TRUE(r.timed_out);
  Process p({.argv = {"/bin/sleep", "30"}});
  EXPECT_TRUE(p.running());
  p.kill();
  EXPECT_FALSE(p.running());
}

TEST(Harness, TempDirGoesWithEverythingInIt) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    // The explicit length keeps the zero byte and the y; built from the literal alone, the string
    // would end after x.
    WriteFile(dir / "a.bin", std::string("x\0y", 3));
    EXPECT_EQ(ReadFile(dir / "a.bin"), std::string("x\0y", 3));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
