// The display probe against a private X server that answers, a screen it
// does not have, one that is stopped, and a display that has no server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "harness.h"
#include "x11/display_probe.h"

namespace {

using namespace e2e;

// What of this process could act later: its threads and open descriptors.
std::pair<std::size_t, std::size_t> Held() {
  auto count = [](const char* dir) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) n += entry.exists() ? 1 : 0;
    return n;
  };
  return {count("/proc/self/task"), count("/proc/self/fd")};
}

TEST(ProbeDisplay, AnswersCannotOpenNoScreenAndNoAnswer) {
  XServer server(320, 240);
  setenv("DISPLAY", server.display().c_str(), 1);
  EXPECT_EQ(x11::ProbeDisplay(), x11::DisplayProbe::kAnswers);
  setenv("DISPLAY", (server.display() + ".0").c_str(), 1);
  EXPECT_EQ(x11::ProbeDisplay(), x11::DisplayProbe::kAnswers);
  setenv("DISPLAY", (server.display() + ".7").c_str(), 1);  // one screen only
  EXPECT_EQ(x11::ProbeDisplay(), x11::DisplayProbe::kNoScreen);
  setenv("DISPLAY", ":4711", 1);  // no server there
  EXPECT_EQ(x11::ProbeDisplay(), x11::DisplayProbe::kCannotOpen);
  setenv("DISPLAY", server.display().c_str(), 1);
  FrozenServer frozen(server);
  EXPECT_EQ(x11::ProbeDisplay(std::chrono::milliseconds(300)), x11::DisplayProbe::kNoAnswer);
}

// A probe that gave up on a stopped server leaves nothing behind: no thread
// still waiting for it and no connection, so nothing wakes when the server
// goes on.
TEST(ProbeDisplay, AProbeThatGaveUpLeavesNothingBehind) {
  XServer server(320, 240);
  setenv("DISPLAY", server.display().c_str(), 1);
  const auto before = Held();
  {
    FrozenServer frozen(server);
    ASSERT_EQ(x11::ProbeDisplay(std::chrono::milliseconds(300)), x11::DisplayProbe::kNoAnswer);
    EXPECT_EQ(Held(), before) << "threads, descriptors";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server goes on
  EXPECT_EQ(Held(), before) << "threads, descriptors";
  EXPECT_EQ(x11::ProbeDisplay(), x11::DisplayProbe::kAnswers);
}

}  // namespace
