// huekeep --help and --version: answered on standard output before the run
// time starts, so no display is touched; any other command line is the
// tool's, as before.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness.h"

namespace {

using namespace e2e;

const std::string kHuekeep = HUEKEEP_PATH;

// The usage text as a wrong word count writes it without a display.
std::string UsageText() {
  RunResult r = RunProgram(Launch{{kHuekeep}});
  EXPECT_EQ(r.status, 2);
  return r.out;
}

enum class Display { kNone, kAnswering, kFrozen };

TEST(HuekeepOptions, HelpAndVersionPrintAndEndWithoutADisplayOrAWindow) {
  const std::string usage = UsageText();
  ASSERT_EQ(usage.rfind("Huekeep <0,1> <FileName>\n", 0), 0u) << usage;
  // A frozen server takes connections and never answers: a run that
  // connected would wait for it.
  for (Display display : {Display::kNone, Display::kAnswering, Display::kFrozen})
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(option) + " with display kind " + std::to_string(int(display)));
      std::unique_ptr<XServer> server;
      std::unique_ptr<FrozenServer> frozen;
      if (display != Display::kNone) server = std::make_unique<XServer>(640, 480);
      if (display == Display::kFrozen) frozen = std::make_unique<FrozenServer>(*server);
      RunResult r = RunProgram(Launch{{kHuekeep, option}, server.get()}, 4s);
      ASSERT_FALSE(r.timed_out) << "it waited for something";
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, std::string(option) == "--help" ? usage : "huekeep " VERSION "\n");
      if (display == Display::kAnswering) {
        EXPECT_TRUE(TopLevelWindows(*server).empty());
      }
    }
}

TEST(HuekeepOptions, AnyOtherCommandLineIsTheToolsAsBefore) {
  const std::string usage = UsageText();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {{"-help"}, usage, 2},  // one word: the usage text
      {{"--Version"}, usage, 2},
      {{"--help", "X"}, "No bitmap image on clipboard\n", 3},  // two words: a mode that is not 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Launch launch{{kHuekeep}};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram(launch);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
