// vidwin --help and --version: answered on standard output before anything
// touches a display; any other command line is the window's, as before.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace e2e;

const std::string kVidwin = VIDWIN_PATH;

enum class Display { kNone, kAnswering, kFrozen };

TEST(VidwinOptions, HelpAndVersionPrintAndEndWithoutADisplayOrAWindow) {
  // A frozen server takes connections and never answers: a program that
  // connected would wait 5 s for it and end with status 1.
  for (Display display : {Display::kNone, Display::kAnswering, Display::kFrozen})
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(option) + " with display kind " + std::to_string(int(display)));
      std::unique_ptr<XServer> server;
      std::unique_ptr<FrozenServer> frozen;
      if (display != Display::kNone) server = std::make_unique<XServer>(640, 480);
      if (display == Display::kFrozen) frozen = std::make_unique<FrozenServer>(*server);
      Launch launch{{kVidwin, option}, server.get()};
      launch.env = {{"CAPTURE_DRIVERS", "synthetic"}};
      RunResult r = RunProgram(launch, 4s);
      ASSERT_FALSE(r.timed_out) << "it waited for something";
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (std::string(option) == "--version") {
        EXPECT_EQ(r.out, "vidwin " VERSION "\n");
      } else {
        EXPECT_EQ(r.out.rfind("Usage: vidwin SWITCH LEFT TOP WIDTH HEIGHT FPS\n", 0), 0u) << r.out;
        for (const char* word : {"/s", "LEFT TOP", "WIDTH HEIGHT", "FPS", "CAPTURE_DRIVERS=synthetic"})
          EXPECT_NE(r.out.find(word), std::string::npos) << word << " in " << r.out;
      }
      if (display == Display::kAnswering) {
        EXPECT_TRUE(TopLevelWindows(*server).empty());
      }
    }
}

TEST(VidwinOptions, AnyOtherCommandLineOpensTheDesignedWindow) {
  // One word, or the options among others, is a count other than six: all
  // arguments are ignored, as they always were.
  const std::vector<std::vector<std::string>> lines = {{"-help"}, {"--Version"}, {"--help", "--version"}};
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args[0]);
    XServer server(800, 600);
    Launch launch{{kVidwin}, &server};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = {{"CAPTURE_DRIVERS", "synthetic"}};
    Process p(launch);
    std::optional<Window> w = FindWindow(server, "Form1", p.pid());
    ASSERT_TRUE(w) << p.err();
    EXPECT_TRUE(WaitUntil([&] { return GetGeometry(server, *w) == Geometry{191, 101, 400, 300}; }, 5s));
    EXPECT_EQ(p.out(), "");
    CloseWindow(server, *w);
    EXPECT_EQ(p.wait(10s), std::optional<int>(0)) << p.err();
  }
}

}  // namespace
