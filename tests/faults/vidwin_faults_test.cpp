// vidwin on every fault the synthetic driver can show, on a private X
// server: no device, a refused format, no format or a short one, failing
// grabs, an unplug in mid-stream, short frames, a picture that changes size
// between frames, frames that fail by turns; and a display that never
// answers, stops while Qt starts or is cut then, and a Qt platform that
// cannot start. The window keeps running; an error box comes where the
// control raises one, with its text; and the program ends cleanly when its
// window is closed (in the sanitizer build, any memory error or leak makes
// that fail).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <string>
#include <vector>

#include "display_proxy.h"
#include "harness.h"

namespace {

using namespace e2e;

const std::string kVidwin = VIDWIN_PATH;
const std::string kXdotool = "/usr/bin/xdotool";

struct FaultCase {
  const char* name;
  std::string drivers;
  std::vector<std::string> boxes;  // the error boxes that come, in order
  bool video;                      // a picture is shown when they are closed
  bool frozen;                     // and it stops moving (no more frames)
};

class VidwinFaults : public testing::Test {
 protected:
  void Tool(const std::vector<std::string>& argv) {
    RunResult r = RunProgram(Launch{argv, &server}, 10s);
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << ": " << r.err;
  }

  // The text of an error box, copied with Ctrl+C as from any message box;
  // then the box is closed with Return.
  std::string ReadAndClose(Window box) {
    Tool({kXdotool, "windowfocus", "--sync", std::to_string(box)});
    Tool({kXdotool, "key", "ctrl+c"});
    std::string copied;
    WaitUntil(
        [&] {
          copied =
              RunProgram(Launch{{"/usr/bin/xclip", "-o", "-selection", "clipboard"}, &server}, 5s)
                  .out;
          return copied.find("OK") != std::string::npos;
        },
        5s);
    Tool({kXdotool, "key", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return !IsVisible(server, box); }, 5s)) << "the box stays";
    // Between the rules: title, text, button.
    const std::string rule = "---------------------------\n";
    std::size_t start = copied.find(rule + "vidwin\n" + rule);
    if (start == std::string::npos) return copied;
    start += 2 * rule.size() + 7;
    std::size_t end = copied.find("\n" + rule, start);
    return copied.substr(start, end - start);
  }

  static bool Uniform(const Image& shot) {
    for (std::uint32_t px : shot.pixels)
      if (px != shot.pixels[0]) return false;
    return true;
  }
  // The last 40 rows of a 640 x 480 window, where the pattern's frame number shows.
  static std::vector<std::uint32_t> BottomStrip(const Image& shot) {
    if (shot.width != 640 || shot.height != 480) return {};
    return {shot.pixels.end() - 40 * 640, shot.pixels.end()};
  }
  // The first and last colour bars of the pattern, stretched over 640 pixels.
  static bool ShowsBars(const Image& shot) {
    return shot.width == 640 && shot.at(40, 100) == 0xffffff && shot.at(600, 100) == 0x000000 &&
           shot.at(120, 100) == 0x00ffff;
  }

  XServer server{1024, 768};
};

TEST_F(VidwinFaults, EveryDriverFaultLeavesTheWindowRunning) {
  const FaultCase cases[] = {
      {"no device",
       "synthetic:fault=connect",
       {"Can't connect to DeviceId: 0\nSynthetic driver: told to have no device."},
       false,
       false},
      {"refused format",
       "synthetic:fault=format",
       {"Synthetic driver: told to refuse every format."},
       false,
       false},
      {"no format",
       "synthetic:fault=noformat",
       {"The capture driver reports no video format."},
       false,
       false},
      {"a format short of its header",
       "synthetic:fault=tinyformat",
       {"The capture driver's video format holds 20 bytes, fewer than the 40 of its header."},
       false,
       false},
      // A terminal is no camera, whether it opens (a line behind it) or not
      // (/dev/tty without a controlling terminal).
      {"a terminal",
       "/dev/tty",
       {"Can't connect to DeviceId: 0\n/dev/tty is a terminal, not a camera."},
       false,
       false},
      // The capture window only records a failed grab; the control shows nothing.
      {"failing grabs", "synthetic:fault=grab", {}, false, false},
      {"unplugged after 8 frames", "synthetic:unplug=8", {}, true, true},
      // A short frame is an error inside a frame: a box, and the next tick
      // comes when it is closed. The same error on the frames after it is not
      // shown again, so the window can still be closed.
      {"short frames",
       "synthetic:fault=short",
       {"The capture driver delivered 120000 bytes of a frame that needs 240000."},
       false,
       false},
      // 400 x 300, five frames at 200 x 150 from frame 5, and at frame 10 the
      // full size again in a buffer the window sized by the smaller one.
      {"size changes between frames",
       "synthetic:resize=5:unplug=14",
       {"The capture driver delivered 60000 bytes of a frame that needs 240000."},
       true,
       true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch{{kVidwin, "/s", "0", "0", "640", "480", "15"}, &server};
    launch.env = {{"CAPTURE_DRIVERS", c.drivers}, {"LC_ALL", "C"}};
    Process p(launch);
    std::optional<Window> form = FindWindow(server, "Form1", p.pid());
    ASSERT_TRUE(form) << "no window; stderr: " << p.err();
    for (const std::string& text : c.boxes) {
      std::optional<Window> box = FindWindow(server, "vidwin", p.pid());
      ASSERT_TRUE(box) << "no error box for: " << text << "; stderr: " << p.err();
      EXPECT_EQ(ReadAndClose(*box), text);
    }
    EXPECT_FALSE(FindWindow(server, "vidwin", p.pid(), 1500ms)) << "an error box too many";
    ASSERT_TRUE(p.running()) << p.err();
    Image shot = Screenshot(server, *form);
    if (c.video) {
      EXPECT_TRUE(ShowsBars(shot)) << "no video";
    } else {
      EXPECT_TRUE(Uniform(shot)) << "a picture without frames";
    }
    if (c.frozen) {
      // The window holds its last frame: the marker has stopped.
      EXPECT_EQ(Screenshot(server, *form).pixels, shot.pixels);
    }
    CloseWindow(server, *form);
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status) << "vidwin did not end when its window was closed";
    EXPECT_EQ(*status, 0) << p.err();
  }
}

// A pseudo-terminal named as the camera, opened by vidwin as a session
// leader with no controlling terminal: it is refused as no camera and does
// not become vidwin's controlling terminal (whose hang-up would end it).
TEST_F(VidwinFaults, ATerminalNamedAsTheCameraIsNotTaken) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // setsid runs vidwin in a new session of its own, without a terminal.
  Launch launch{{"/usr/bin/setsid", "--fork", kVidwin, "x", "0", "0", "64", "48", "15"}, &server};
  launch.env = {{"CAPTURE_DRIVERS", terminal}, {"LC_ALL", "C"}};
  Process p(launch);
  std::optional<Window> box = FindWindow(server, "vidwin");
  ASSERT_TRUE(box) << "no error box";
  EXPECT_EQ(ReadAndClose(*box),
            "Can't connect to DeviceId: 0\n" + terminal + " is a terminal, not a camera.");
  std::optional<Window> form = FindWindow(server, "Form1");
  ASSERT_TRUE(form);
  // The session's leader is vidwin; its terminal, field 7 of its stat, none.
  const std::optional<pid_t> vidwin = WindowPidOf(server, *form);
  ASSERT_TRUE(vidwin);
  const std::string stat = ReadFile("/proc/" + std::to_string(*vidwin) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group, session, tty;
  fields >> state >> parent >> group >> session >> tty;
  EXPECT_EQ(tty, "0") << "vidwin took the terminal as its own";
  CloseWindow(server, *form);
  close(master);
}

// Frames keep coming while the size goes back and forth, the smaller ones
// stretched over the same window; no error box while it shrinks.
TEST_F(VidwinFaults, APictureThatShrinksIsStretchedLikeTheFullOne) {
  Launch launch{{kVidwin, "x", "0", "0", "640", "480", "15"}, &server};
  launch.env = {{"CAPTURE_DRIVERS", "synthetic:resize=3:unplug=5"}, {"LC_ALL", "C"}};
  Process p(launch);
  std::optional<Window> form = FindWindow(server, "Form1", p.pid());
  ASSERT_TRUE(form) << p.err();
  // Frames 3 and 4 are 200 x 150; then the device is gone, the last shown.
  EXPECT_TRUE(WaitUntil([&] { return ShowsBars(Screenshot(server, *form)); }, 5s));
  EXPECT_FALSE(FindWindow(server, "vidwin", p.pid(), 1500ms)) << "an error box";
  EXPECT_TRUE(ShowsBars(Screenshot(server, *form)));
  CloseWindow(server, *form);
  EXPECT_EQ(p.wait(10s), std::optional<int>(0)) << p.err();
}

// Frames that fail and succeed by turns (each frame changes size, every
// other one grows into a buffer sized for the smaller): one box, and once it
// is closed the window closes at the first request, at every frame rate.
TEST_F(VidwinFaults, FramesFailingByTurnsGiveOneBoxAndTheWindowStillCloses) {
  for (const char* fps : {"15", "250", "1000"}) {
    SCOPED_TRACE(fps);
    Launch launch{{kVidwin, "x", "0", "0", "640", "480", fps}, &server};
    launch.env = {{"CAPTURE_DRIVERS", "synthetic:resize=1"}, {"LC_ALL", "C"}};
    Process p(launch);
    std::optional<Window> form = FindWindow(server, "Form1", p.pid());
    ASSERT_TRUE(form) << p.err();
    std::optional<Window> box = FindWindow(server, "vidwin", p.pid());
    ASSERT_TRUE(box) << "no error box; stderr: " << p.err();
    Tool({kXdotool, "windowfocus", "--sync", std::to_string(*box)});
    Tool({kXdotool, "key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return !IsVisible(server, *box); }, 5s));
    CloseWindow(server, *form);
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status) << "the close request was lost behind another box";
    EXPECT_EQ(*status, 0) << p.err();
  }
}

// Failures that come apart, with good frames between them for longer than
// the quiet interval (the picture grows every 150 frames, about 3 s at this
// rate): each gets its box.
TEST_F(VidwinFaults, FailuresApartEachGetTheirBox) {
  Launch launch{{kVidwin, "x", "0", "0", "640", "480", "50"}, &server};
  launch.env = {{"CAPTURE_DRIVERS", "synthetic:resize=75"}, {"LC_ALL", "C"}};
  Process p(launch);
  std::optional<Window> form = FindWindow(server, "Form1", p.pid());
  ASSERT_TRUE(form) << p.err();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::optional<Window> box = FindWindow(server, "vidwin", p.pid(), 20s);
    ASSERT_TRUE(box) << "no error box; stderr: " << p.err();
    EXPECT_EQ(ReadAndClose(*box),
              "The capture driver delivered 60000 bytes of a frame that needs 240000.");
  }
  CloseWindow(server, *form);
  EXPECT_EQ(p.wait(10s), std::optional<int>(0)) << p.err();
}

// Another client destroys the error box (as `xdotool windowclose` does): it
// ends as its OK does. A box raised by a frame (the growing picture's short
// frame) lets the video run on; one raised at the start leaves the window
// without video. Either way the program runs until its window is closed.
TEST_F(VidwinFaults, AnErrorBoxDestroyedFromOutsideEndsAsItsOk) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool video;
  } cases[] = {
      {"in a frame", {"x", "0", "0", "640", "480", "15"}, true},
      {"at the start", {"x", "abc", "0", "640", "480", "15"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch{{kVidwin}, &server};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.env = {{"CAPTURE_DRIVERS", "synthetic:resize=15"}, {"LC_ALL", "C"}};
    Process p(launch);
    std::optional<Window> form = FindWindow(server, "Form1", p.pid());
    ASSERT_TRUE(form) << p.err();
    std::optional<Window> box = FindWindow(server, "vidwin", p.pid());
    ASSERT_TRUE(box) << "no error box; stderr: " << p.err();
    Tool({kXdotool, "windowclose", std::to_string(*box)});
    ASSERT_TRUE(WaitUntil([&] { return !IsVisible(server, *box); }, 5s));
    if (c.video) {
      // The frames go on: the frame number in the pattern's bottom strip,
      // which no box covers, moves.
      const std::vector<std::uint32_t> strip = BottomStrip(Screenshot(server, *form));
      EXPECT_TRUE(WaitUntil([&] { return BottomStrip(Screenshot(server, *form)) != strip; }, 5s))
          << "the video stopped";
    } else {
      EXPECT_FALSE(FindWindow(server, "vidwin", p.pid(), 700ms)) << "a second box";
      EXPECT_TRUE(Uniform(Screenshot(server, *form))) << "video after a failed start";
    }
    ASSERT_TRUE(p.running()) << p.err();
    // A box that came meanwhile (the picture grows again every two seconds)
    // goes with its OK; then the window closes.
    for (int i = 0; i < 3; ++i) {
      std::optional<Window> next = FindWindow(server, "vidwin", p.pid(), 100ms);
      if (!next) break;
      Tool({kXdotool, "windowfocus", "--sync", std::to_string(*next)});
      Tool({kXdotool, "key", "Return"});
      ASSERT_TRUE(WaitUntil([&] { return !IsVisible(server, *next); }, 5s));
    }
    CloseWindow(server, *form);
    EXPECT_EQ(p.wait(10s), std::optional<int>(0)) << p.err();
  }
}

// A display that takes the connection and never answers (a stopped server):
// vidwin says so and ends as it does without a display, after a bounded wait.
TEST(VidwinDisplayFaults, ADisplayThatNeverAnswersEndsTheRun) {
  XServer server(320, 240);
  FrozenServer frozen(server);
  Launch launch{{kVidwin, "x", "0", "0", "64", "48", "15"}, &server};
  launch.env = {{"CAPTURE_DRIVERS", "synthetic"}};
  RunResult r = RunProgram(launch, 30s);
  ASSERT_FALSE(r.timed_out) << "vidwin waits for the display for ever";
  EXPECT_EQ(r.err, "vidwin: display " + server.display() + " does not answer\n");
  EXPECT_EQ(r.status, 1);
}

// The probe found the display answering, and then, as Qt connects, the
// server stops or Qt's connection is cut at points of its start (in the
// setup, after it, in the start's requests): vidwin ends with the no-display
// status and a line that says why, never hangs and never dies of a signal
// (SIGPIPE, Qt's abort).
TEST(VidwinDisplayFaults, AServerThatStopsOrIsCutWhileQtStartsEndsTheRun) {
  const struct {
    const char* name;
    DisplayProxy::Plan plan;
    std::string why;
  } cases[] = {
      {"stopped", {1, DisplayProxy::Fault::kStop, 0}, "does not answer"},
      {"cut at once", {1, DisplayProxy::Fault::kCut, 0}, "was lost"},
      {"cut in the setup", {1, DisplayProxy::Fault::kCut, 200}, "was lost"},
      {"cut after the setup", {1, DisplayProxy::Fault::kCut, 12000}, "was lost"},
      {"cut in the start's requests", {1, DisplayProxy::Fault::kCut, 20000}, "was lost"},
      // Late in the start, at a point every start reaches (x86-64's some 40 kB
      // up to the window, arm64's fewer).
      {"cut late in the start", {1, DisplayProxy::Fault::kCut, 30000}, "was lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XServer server(320, 240);
    DisplayProxy proxy(server, c.plan);
    Launch launch{{kVidwin, "x", "0", "0", "64", "48", "15"}, &server};
    launch.env = {{"CAPTURE_DRIVERS", "synthetic"}, {"DISPLAY", proxy.display()}};
    RunResult r = RunProgram(launch, 60s);
    ASSERT_FALSE(r.timed_out) << "vidwin hangs";
    EXPECT_TRUE(proxy.faulted()) << "the fault never came: " << proxy.connections()
                                 << " connections";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(
        r.err,
        "vidwin: " + std::string(c.why == "was lost" ? "the connection to display " : "display ") +
            proxy.display() + " " + c.why + "\n");
  }
}

// Every Qt platform but X, present here or not, one that would run without a
// window (offscreen, minimal), take the console (linuxfb, eglfs) or serve the
// camera's picture on the network (vnc), and a list that falls back to one of
// them: refused before Qt starts, with one line that names the setting and
// the no-display status, and no window.
TEST(VidwinDisplayFaults, EveryQtPlatformButXIsRefused) {
  XServer server(320, 240);
  for (const char* platform :
       {"wayland", "offscreen", "minimal", "minimalegl", "vnc", "vnc:size=64x48", "linuxfb",
        "eglfs", "vkkhrdisplay", "xcb;vnc", "xcbx", "nosuchplatform"}) {
    SCOPED_TRACE(platform);
    Launch launch{{kVidwin, "x", "0", "0", "64", "48", "15"}, &server};
    launch.env = {{"CAPTURE_DRIVERS", "synthetic"}, {"QT_QPA_PLATFORM", platform}};
    RunResult r = RunProgram(launch, 30s);
    ASSERT_FALSE(r.timed_out) << "vidwin runs on";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vidwin: the Qt platform QT_QPA_PLATFORM=" + std::string(platform) +
                         " is not X; vidwin needs X (XWayland on a Wayland desktop)\n");
    EXPECT_EQ(TopLevelWindows(server).size(), 0u);
  }
}

}  // namespace
