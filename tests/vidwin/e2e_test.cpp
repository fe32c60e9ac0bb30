// The built vidwin on a private X server: where its window goes, what it
// shows, and its error box, read back as a user sees them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "harness.h"

namespace {

using namespace e2e;

const std::string kVidwin = VIDWIN_PATH;
const std::string kXdotool = "/usr/bin/xdotool";
const std::string kXclip = "/usr/bin/xclip";
const Geometry kDesigned{191, 101, 400, 300};

// The synthetic camera's eight colour bars as a 16-bit frame shows them:
// colours widened back, 0x80 becoming 0x84.
constexpr std::uint32_t kBars[] = {0xffffff, 0x00ffff, 0xff00ff, 0xff0000,
                                   0x00ff00, 0x0000ff, 0x848484, 0x000000};

// Whether a 640-pixel-wide shot shows the bars of the 400-pixel frame, 80
// pixels each, at three heights.
bool ShowsTheBars(const Image& shot) {
  for (int k = 0; k < 8; ++k)
    for (int y : {60, 200, 350})
      if (shot.at(k * 80 + 40, y) != kBars[k]) return false;
  return true;
}

class VidwinE2E : public testing::Test {
 protected:
  std::unique_ptr<Process> Start(const std::vector<std::string>& args,
                                 const std::string& drivers = "synthetic") {
    Launch launch;
    launch.argv = {kVidwin};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.server = &server;
    launch.env = {{"CAPTURE_DRIVERS", drivers}, {"LC_ALL", "C"}};
    return std::make_unique<Process>(launch);
  }

  Window Form(Process& p) {
    auto w = FindWindow(server, "Form1", p.pid());
    if (!w) ADD_FAILURE() << "no Form1 window; stderr: " << p.err();
    return w.value_or(0);
  }

  void Tool(const std::vector<std::string>& argv) {
    Launch launch;
    launch.argv = argv;
    launch.server = &server;
    RunResult r = RunProgram(launch, 5s);
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << ": " << r.err;
  }

  // Closes the window as a window manager would; the program ends with 0.
  void CloseAndExpectExit(Process& p, Window w) {
    CloseWindow(server, w);
    auto status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "vidwin did not end after its window was closed";
    EXPECT_EQ(*status, 0) << p.err();
  }

  static int CountPixels(const Image& image, int width, int height, bool (*is)(std::uint32_t)) {
    int n = 0;
    for (int y = 0; y < std::min(height, image.height); ++y)
      for (int x = 0; x < std::min(width, image.width); ++x) n += is(image.at(x, y));
    return n;
  }
  static bool Yellow(std::uint32_t c) { return c == 0xffff00; }

  XServer server{1024, 768};
};

TEST_F(VidwinE2E, WindowTakesItsPlaceFromExactlySixArguments) {
  struct Case {
    std::vector<std::string> args;
    Geometry geometry;
    bool stamp;
  } cases[] = {
      {{"/s", "40", "40", "640", "480", "15"}, {40, 40, 640, 480}, true},
      {{}, kDesigned, false},
      {{"/s", "40", "40", "640", "480"}, kDesigned, false},
      {{"/s", "40", "40", "640", "480", "15", "extra"}, kDesigned, false},
      {{"x", "$10", "30", "320", "200", "5"}, {16, 30, 320, 200}, false},
      // Words Qt knows as its own options are the program's too.
      {{"-display", "0", "0", "640", "480", "15"}, {0, 0, 640, 480}, false},
      {{"-platform", "10", "20", "320", "200", "5"}, {10, 20, 320, 200}, false},
      {{"-geometry", "10", "20", "320", "200", "5"}, {10, 20, 320, 200}, false},
      {{"-style", "10", "20", "320", "200", "5"}, {10, 20, 320, 200}, false},
      {{"-session", "10", "20", "320", "200", "5"}, {10, 20, 320, 200}, false},
      {{"/s", "10", "20", "320", "200", "5", "-reverse"}, kDesigned, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto p = Start(c.args);
    Window w = Form(*p);
    ASSERT_NE(w, 0u) << "status " << testing::PrintToString(p->wait(1s));
    // The arguments are applied when the window first gets the focus; the
    // video runs whatever the count (its first frame shows the white bar).
    EXPECT_TRUE(WaitUntil([&] { return GetGeometry(server, w) == c.geometry; }, 5s))
        << "at " << GetGeometry(server, w).x << "," << GetGeometry(server, w).y << " "
        << GetGeometry(server, w).width << "x" << GetGeometry(server, w).height;
    ASSERT_TRUE(WaitUntil(
        [&] { return Screenshot(server, w).at(5, c.geometry.height / 2) == 0xffffff; }, 5s))
        << "no video";
    const int w0 = c.geometry.width, h0 = c.geometry.height;
    if (c.stamp)
      EXPECT_TRUE(
          WaitUntil([&] { return CountPixels(Screenshot(server, w), w0, h0, Yellow) > 0; }, 5s))
          << "no stamp";
    else
      EXPECT_EQ(CountPixels(Screenshot(server, w), w0, h0, Yellow), 0) << "a stamp";
    CloseAndExpectExit(*p, w);
  }
}

TEST_F(VidwinE2E, QtsWarningsShowOnlyWhenAskedFor) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "VIDWIN_DEBUG=1" : "no debug setting");
    Launch launch;
    launch.argv = {kVidwin, "/s", "0", "0", "320", "240", "15"};
    launch.server = &server;
    launch.env = {{"CAPTURE_DRIVERS", "synthetic"}};
    if (asked) launch.env["VIDWIN_DEBUG"] = "1";
    // Without it Qt warns that it is not set.
    launch.unset = {"XDG_RUNTIME_DIR"};
    Process p(launch);
    Window w = Form(p);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitUntil([&] { return Screenshot(server, w).at(5, 120) == 0xffffff; }, 5s))
        << "no video";
    CloseAndExpectExit(p, w);
    if (asked)
      EXPECT_NE(p.err().find("XDG_RUNTIME_DIR"), std::string::npos) << p.err();
    else
      EXPECT_EQ(p.err(), "");
  }
}

TEST_F(VidwinE2E, FramesAreStretchedOverTheWindowWithTheStamp) {
  auto p = Start({"/s", "0", "0", "640", "480", "15"});
  Window w = Form(*p);
  ASSERT_NE(w, 0u);
  Image shot;
  ASSERT_TRUE(WaitUntil(
      [&] {
        shot = Screenshot(server, w);
        return shot.width == 640 && CountPixels(shot, 300, 24, Yellow) > 100;
      },
      5s))
      << "no stamp; stderr: " << p->err();
  // Eight colour bars of the 400-pixel frame, 80 pixels each at 640.
  for (int k = 0; k < 8; ++k)
    for (int y : {60, 200, 350})
      EXPECT_EQ(shot.at(k * 80 + 40, y), kBars[k]) << "bar " << k << " at y " << y;
  // The stamp: yellow text in the top left corner only, its 13-pixel
  // characters stretched by 480 / 300. Below 360 the form's controls show:
  // Image1 (at 24, 360) holds the stamped frame, unstretched, so the corner
  // of its first character.
  int band = 0, image1 = 0;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) band += Yellow(shot.at(x, y)) && (y >= 32 || x >= 400);
  for (int y = 360; y < 368; ++y)
    for (int x = 24; x < 32; ++x) image1 += Yellow(shot.at(x, y));
  EXPECT_EQ(band, 0);
  EXPECT_GT(image1, 0);
  int lowest = 0, rightmost = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 400; ++x)
      if (Yellow(shot.at(x, y))) lowest = std::max(lowest, y), rightmost = std::max(rightmost, x);
  EXPECT_GE(lowest, 16) << "characters of at least 10 frame pixels";
  EXPECT_GE(rightmost, 200) << "a date and time, not a word";
  CloseAndExpectExit(*p, w);
}

// The whole camera path in the program: the pattern sent as YUYV and as a
// larger MJPEG camera's frames, converted, stretched: the bars as on the
// plain driver, within what YUV, JPEG and 16 bits keep of them.
TEST_F(VidwinE2E, CameraFormatsShowThePattern) {
  for (const char* drivers :
       {"synthetic:format=yuyv:size=640x480", "synthetic:format=mjpeg:size=1280x720:rate=30"}) {
    auto p = Start({"x", "0", "0", "640", "480", "15"}, drivers);
    Window w = Form(*p);
    ASSERT_NE(w, 0u) << drivers;
    const std::uint32_t bars[] = {0xffffff, 0x00ffff, 0xff00ff, 0xff0000,
                                  0x00ff00, 0x0000ff, 0x808080, 0x000000};
    auto near = [](std::uint32_t a, std::uint32_t b) {
      for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 16) return false;
      return true;
    };
    Image shot;
    bool all = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
          shot = Screenshot(server, w);
          all = shot.width == 640;
          for (int k = 0; k < 8 && all; ++k)
            for (int y : {60, 200}) all = all && near(shot.at(k * 80 + 40, y), bars[k]);
          return all;
        },
        5s))
        << drivers << ": bar 0 is " << std::hex << shot.at(40, 60) << "; stderr: " << p->err();
    CloseAndExpectExit(*p, w);
  }
}

// The frame number of the pattern on the screen: its bottom strip of 16
// blocks, one bit each (0xc0c0c0 for 1, 0x404040 for 0, most significant
// first), read from a 640 x 360 window showing the 400 x 300 frame.
int ShownFrameNumber(const Image& shot) {
  int n = 0;
  for (int b = 0; b < 16; ++b)
    n = n << 1 | ((shot.at((b * 25 + 12) * 640 / 400, 352) & 0xff) > 0x80);
  return n;
}

// Unplugged after frame 29 for 3 s, then back: the picture moves, holds
// frame 29 without a box, and moves on from frame 30.
TEST_F(VidwinE2E, UnpluggedCameraHoldsItsLastFrameAndMovesOnWhenBack) {
  auto p = Start({"x", "0", "0", "640", "360", "15"}, "synthetic:unplug=30:replug=3000");
  Window w = Form(*p);
  ASSERT_NE(w, 0u);
  auto shown = [&] {
    Image shot = Screenshot(server, w);
    bool pattern = shot.width == 640 && shot.height == 360 && shot.at(40, 60) == 0xffffff &&
                   shot.at(600, 60) == 0;
    return pattern ? ShownFrameNumber(shot) : -1;
  };
  int first = -1;
  ASSERT_TRUE(WaitUntil([&] { return (first = shown()) >= 0; }, 10s)) << p->err();
  ASSERT_TRUE(WaitUntil([&] { return shown() > first; }, 5s)) << "the picture does not move";
  ASSERT_TRUE(WaitUntil([&] { return shown() == 29; }, 10s))
      << "never held frame 29; shows " << shown();
  // Held: frame 29 for the next second, of the 3 away.
  auto until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < until) ASSERT_EQ(shown(), 29) << "not held while away";
  EXPECT_FALSE(FindWindow(server, "vidwin", p->pid(), 100ms)) << "an error box for a failed grab";
  int back = -1;
  ASSERT_TRUE(WaitUntil([&] { return (back = shown()) >= 30; }, 10s))
      << "never back; shows " << shown();
  EXPECT_LT(back, 40) << "frames went on from 30";
  ASSERT_TRUE(WaitUntil([&] { return shown() > back; }, 5s))
      << "the picture does not move after the return";
  EXPECT_FALSE(FindWindow(server, "vidwin", p->pid(), 100ms)) << "an error box";
  CloseAndExpectExit(*p, w);
}

TEST_F(VidwinE2E, WithoutTheStampSwitchNothingIsWritten) {
  auto p = Start({"/S", "0", "0", "640", "480", "15"});
  Window w = Form(*p);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(WaitUntil([&] { return Screenshot(server, w).at(40, 60) == 0xffffff; }, 5s));
  EXPECT_EQ(CountPixels(Screenshot(server, w), 640, 480, Yellow), 0);
  CloseAndExpectExit(*p, w);
}

struct ErrorCase {
  std::vector<std::string> args;
  std::string drivers;
  std::string text;
  Geometry geometry;
};

TEST_F(VidwinE2E, ErrorsAppearInTheErrorBoxAndTheWindowStaysWithoutVideo) {
  const ErrorCase cases[] = {
      {{"/s", "abc", "0", "640", "480", "15"},
       "synthetic",
       "'abc' is not a valid integer value.",
       kDesigned},
      {{"/s", "0", "0", "640", "480", "0"}, "synthetic", "Division by zero.", {0, 0, 640, 480}},
      {{},
       "",
       "Can't connect to DeviceId: 0\nThere is no capture driver 0 in CAPTURE_DRIVERS (0 found); "
       "CAPTURE_DRIVERS=synthetic gives the built-in test pattern.",
       kDesigned},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " drivers '" + c.drivers + "'");
    auto p = Start(c.args, c.drivers);
    auto box = FindWindow(server, "vidwin", p->pid());
    ASSERT_TRUE(box) << "no error box; stderr: " << p->err();
    Window w = Form(*p);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(GetGeometry(server, w), c.geometry);

    // Ctrl+C copies the box's title, text and button between rules.
    Tool({kXdotool, "windowfocus", "--sync", std::to_string(*box)});
    Tool({kXdotool, "key", "ctrl+c"});
    Launch paste;
    paste.argv = {kXclip, "-o", "-selection", "clipboard"};
    paste.server = &server;
    std::string copied;
    WaitUntil([&] { return (copied = RunProgram(paste, 5s).out).find("OK") != std::string::npos; },
              5s);
    const std::string rule = "---------------------------\n";
    EXPECT_EQ(copied, rule + "vidwin\n" + rule + c.text + "\n" + rule + "OK\n" + rule);

    Tool({kXdotool, "key", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return !IsVisible(server, *box); }, 5s)) << "the box stays";
    // Back at the window, the start-up does not run again: no second box.
    EXPECT_FALSE(FindWindow(server, "vidwin", p->pid(), 700ms)) << "a second error box";
    EXPECT_TRUE(p->running());
    Image shot = Screenshot(server, w);
    int differing = 0;
    for (std::uint32_t px : shot.pixels) differing += px != shot.pixels[0];
    EXPECT_EQ(differing, 0) << "video is shown";
    CloseAndExpectExit(*p, w);
  }
}

// At another DPI the designed place and size scale; the command line's
// values are screen pixels and do not. The DPI is the desktop's, as it sets
// it through the X resources (xrdb's Xft.dpi), here on servers of that DPI.
TEST(VidwinAtAnotherDpi, TheDesignedLayoutScalesAndTheCommandLineDoesNot) {
  struct Case {
    const char* what;
    std::vector<std::string> serverOptions;
    const char* resources;
    std::vector<std::string> args;
    Geometry geometry;
  } cases[] = {
      {"144 DPI", {"-dpi", "144"}, "Xft.dpi:\t144\n", {}, {287, 152, 600, 450}},
      {"120 DPI", {"-dpi", "120"}, "Xft.dpi:\t120\n", {}, {239, 126, 500, 375}},
      {"120 DPI, placed by the command line",
       {"-dpi", "120"},
       "Xft.dpi:\t120\n",
       {"x", "10", "20", "300", "200", "15"},
       {10, 20, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XServer server{1024, 768, 24, c.serverOptions};
    const std::string resources = c.resources;
    XChangeProperty(server.x(), DefaultRootWindow(server.x()),
                    XInternAtom(server.x(), "RESOURCE_MANAGER", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    int(resources.size()));
    XSync(server.x(), False);
    Launch launch;
    launch.argv = {kVidwin};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.server = &server;
    launch.env = {{"CAPTURE_DRIVERS", "synthetic"}, {"LC_ALL", "C"}};
    Process p(launch);
    auto w = FindWindow(server, "Form1", p.pid());
    ASSERT_TRUE(w) << "no Form1 window; stderr: " << p.err();
    Geometry g;
    EXPECT_TRUE(WaitUntil([&] { return (g = GetGeometry(server, *w)) == c.geometry; }, 5s))
        << g.x << "," << g.y << " " << g.width << "x" << g.height;
    CloseWindow(server, *w);
    EXPECT_TRUE(p.wait(10s).has_value());
  }
}

// Another client resizes the window (as a window manager does): each frame
// is stretched over the new client area, grown or shrunk.
TEST_F(VidwinE2E, AWindowResizedFromOutsideShowsTheFrameOverItsNewSize) {
  auto p = Start({"x", "0", "0", "400", "300", "15"});
  Window w = Form(*p);
  ASSERT_NE(w, 0u);
  // Once frames show, the window has taken its place from the arguments: a
  // resize before that would be undone by it.
  ASSERT_TRUE(WaitUntil([&] { return Screenshot(server, w).at(5, 120) == 0xffffff; }, 5s))
      << "no video";
  const std::uint32_t bars[] = {0xffffff, 0x00ffff, 0xff00ff, 0xff0000,
                                0x00ff00, 0x0000ff, 0x848484};
  for (Geometry size : {Geometry{0, 0, 800, 300}, Geometry{0, 0, 200, 150}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    Tool({kXdotool, "windowsize", "--sync", std::to_string(w), std::to_string(size.width),
          std::to_string(size.height)});
    Image shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
          shot = Screenshot(server, w);
          if (shot.width != size.width || shot.height != size.height) return false;
          for (int k = 0; k < 7; ++k)
            if (shot.at((2 * k + 1) * size.width / 16, size.height / 5) != bars[k]) return false;
          return true;
        },
        5s))
        << "shows " << shot.width << " x " << shot.height << ", bar 6 " << std::hex
        << (shot.width == size.width && shot.height == size.height
                ? shot.at(13 * size.width / 16, size.height / 5)
                : 0)
        << "; stderr: " << p->err();
  }
  CloseAndExpectExit(*p, w);
}

// Another client destroys the window (as `xdotool windowclose` does): the
// window is closed, and the program ends as when it is closed; also while an
// error box is up, which the window manager's close would leave waiting.
TEST_F(VidwinE2E, AWindowDestroyedFromOutsideEndsTheProgram) {
  for (const char* top : {"0", "abc"}) {
    SCOPED_TRACE(top);
    auto p = Start({"/s", "0", top, "320", "240", "15"});
    Window w = Form(*p);
    ASSERT_NE(w, 0u);
    if (top == std::string("0")) {
      ASSERT_TRUE(WaitUntil([&] { return Screenshot(server, w).at(5, 120) == 0xffffff; }, 5s))
          << "no video";
    } else {
      ASSERT_TRUE(FindWindow(server, "vidwin", p->pid())) << "no error box";
    }
    XDestroyWindow(server.x(), w);
    XSync(server.x(), False);
    auto status = p->wait(10s);
    ASSERT_TRUE(status.has_value()) << "vidwin runs on without its window";
    EXPECT_EQ(*status, 0) << p->err();
    EXPECT_EQ(p->err(), "");
  }
}

// Without XRender the X server cannot stretch the frames: they go through
// the window's backing store, and the window shows the same picture.
TEST(VidwinWithoutXRender, FramesGoThroughTheBackingStoreAndShowTheSame) {
  XServer server{1024, 768, 24, {"-extension", "RENDER"}};
  Launch launch;
  launch.argv = {kVidwin, "/s", "0", "0", "640", "480", "15"};
  launch.server = &server;
  launch.env = {{"CAPTURE_DRIVERS", "synthetic"}, {"LC_ALL", "C"}, {"VIDWIN_DEBUG", "1"}};
  Process p(launch);
  auto w = FindWindow(server, "Form1", p.pid());
  ASSERT_TRUE(w) << "no Form1 window; stderr: " << p.err();
  Image shot;
  EXPECT_TRUE(WaitUntil(
      [&] {
        shot = Screenshot(server, *w);
        return shot.width == 640 && ShowsTheBars(shot);
      },
      5s))
      << "no stretched frame; stderr: " << p.err();
  EXPECT_NE(
      p.err().find(
          "vidwin: video goes through the window's backing store: the display has no XRender"),
      std::string::npos)
      << p.err();
  CloseWindow(server, *w);
  EXPECT_TRUE(p.wait(10s).has_value());
}

// VIDWIN_PRESENTER puts one way to the screen first: each shows the same
// picture, and says so when asked; a word that is no presenter's is said on
// standard error, and the table's order shows the video.
TEST_F(VidwinE2E, EachPresenterShowsTheSamePicture) {
  struct Case {
    const char* presenter;
    const char* said;  // on standard error
    bool debug;
  } cases[] = {
      {"xrender", "vidwin: video goes through XRender over MIT-SHM\n", true},
      {"backing-store", "vidwin: video goes through the window's backing store\n", true},
      {"mit-shm",
       "vidwin: VIDWIN_PRESENTER=mit-shm names no presenter (xrender, backing-store); the first of "
       "them "
       "that opens shows the video\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presenter);
    Launch launch;
    launch.argv = {kVidwin, "/s", "0", "0", "640", "480", "15"};
    launch.server = &server;
    launch.env = {
        {"CAPTURE_DRIVERS", "synthetic"}, {"LC_ALL", "C"}, {"VIDWIN_PRESENTER", c.presenter}};
    if (c.debug) launch.env["VIDWIN_DEBUG"] = "1";
    Process p(launch);
    Window w = Form(p);
    ASSERT_NE(w, 0u);
    Image shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
          shot = Screenshot(server, w);
          return shot.width == 640 && CountPixels(shot, 400, 32, Yellow) >= 100 &&
                 ShowsTheBars(shot);
        },
        5s))
        << "no stretched, stamped frame; stderr: " << p.err();
    CloseAndExpectExit(p, w);
    EXPECT_NE(p.err().find(c.said), std::string::npos) << p.err();
    if (!c.debug) {
      EXPECT_EQ(p.err(), c.said);
    }
  }
}

TEST_F(VidwinE2E, CtrlCInItsTerminalEndsItWith130) {
  // The terminal sends SIGINT; vidwin leaves it to its default, as a user
  // expects of a program started from a shell.
  auto p = Start({"/s", "0", "0", "320", "240", "15"});
  ASSERT_NE(Form(*p), 0u);
  ::kill(p->pid(), SIGINT);
  EXPECT_EQ(p->wait(10s), std::optional<int>(130)) << p->err();
}

TEST(VidwinHeadless, SaysThereIsNoDisplayAndFails) {
  Launch launch;
  launch.argv = {kVidwin, "/s", "0", "0", "640", "480", "15"};
  RunResult r = RunProgram(launch, 10s);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("vidwin: no display"), std::string::npos) << r.err;
}

TEST(VidwinHeadless, AWaylandDisplayAloneIsNamedAsTheCause) {
  Launch launch;
  launch.argv = {kVidwin, "/s", "0", "0", "640", "480", "15"};
  launch.env["WAYLAND_DISPLAY"] = "wayland-none";
  RunResult r = RunProgram(launch, 10s);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("DISPLAY is not set (the window is placed through X"), std::string::npos)
      << r.err;
}

}  // namespace
