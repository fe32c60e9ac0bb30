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

TEST(VidwinOptions, HelpAndVersionPrintAndEndWithoutADisplayOrAWindow) {
  for (const char* option : {"--help", "--version"}) {
    Launch launch{{kVidwin, option}};
    launch.env = {{"CAPTURE_DRIVERS", "synthetic"}};
    for (const DisplayRun& run : RunOnEveryDisplayKind(launch, 4s)) {
      SCOPED_TRACE(std::string(option) + " with " + run.kind);
      ASSERT_FALSE(run.result.timed_out) << "it waited for something";
      EXPECT_EQ(run.result.status, 0) << run.result.err;
      EXPECT_EQ(run.result.err, "");
      EXPECT_EQ(run.windows, 0u);
      const std::string& out = run.result.out;
      if (std::string(option) == "--version") {
        EXPECT_EQ(out, "vidwin " VERSION "\n");
      } else {
        EXPECT_EQ(out.rfind("Usage: vidwin SWITCH LEFT TOP WIDTH HEIGHT FPS\n", 0), 0u) << out;
        for (const char* word :
             {"/s", "LEFT TOP", "WIDTH HEIGHT", "FPS", "CAPTURE_DRIVERS=synthetic"})
          EXPECT_NE(out.find(word), std::string::npos) << word << " in " << out;
      }
    }
  }
}

TEST(VidwinOptions, AnyOtherCommandLineOpensTheDesignedWindow) {
  // One word, or the options among others, is a count other than six: all
  // arguments are ignored, as they always were.
  const std::vector<std::vector<std::string>> lines = {
      {"-help"}, {"--Version"}, {"--help", "--version"}};
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args[0]);
    XServer server(800, 600);
    Launch launch{{kVidwin}, &server};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = {{"CAPTURE_DRIVERS", "synthetic"}};
    Process p(launch);
    std::optional<Window> w = FindWindow(server, "Form1", p.pid());
    ASSERT_TRUE(w) << p.err();
    EXPECT_TRUE(WaitUntil(
        [&] {
          return GetGeometry(server, *w) == Geometry{191, 101, 400, 300};
        },
        5s));
    EXPECT_EQ(p.out(), "");
    CloseWindow(server, *w);
    EXPECT_EQ(p.wait(10s), std::optional<int>(0)) << p.err();
  }
}

}  // namespace
