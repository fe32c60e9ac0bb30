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

TEST(HuekeepOptions, HelpAndVersionPrintAndEndWithoutADisplayOrAWindow) {
  const std::string usage = UsageText();
  ASSERT_EQ(usage.rfind("Huekeep <0,1> <FileName>\n", 0), 0u) << usage;
  for (const char* option : {"--help", "--version"})
    for (const DisplayRun& run : RunOnEveryDisplayKind(Launch{{kHuekeep, option}}, 4s)) {
      SCOPED_TRACE(std::string(option) + " with " + run.kind);
      ASSERT_FALSE(run.result.timed_out) << "it waited for something";
      EXPECT_EQ(run.result.status, 0) << run.result.err;
      EXPECT_EQ(run.result.err, "");
      EXPECT_EQ(run.windows, 0u);
      EXPECT_EQ(run.result.out, std::string(option) == "--help" ? usage : "huekeep " VERSION "\n");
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
