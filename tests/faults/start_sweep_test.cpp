// Both programs with Qt's connection cut, or the server stopped, after
// every 100 bytes of its first 45 kB, on a local display and over TCP: each
// run ends within its bound with the documented line and status (vidwin:
// the no-display status; huekeep: its lines on standard output with the
// run's status, or the lines on the screen and a line that says the
// connection was lost), never through Xlib's or Qt's own end, a signal or a
// hang.
#include <gtest/gtest.h>

#include "start_sweep.h"

namespace {

using Fault = DisplayProxy::Fault;
using Transport = DisplayProxy::Transport;

std::string Why(Fault fault, const std::string& display) {
  return fault == Fault::kCut ? "the connection to display " + display + " was lost"
                              : "display " + display + " does not answer";
}

const SweepProgram kVidwin{
    {VIDWIN_PATH, "x", "0", "0", "64", "48", "15"},
    {{"CAPTURE_DRIVERS", "synthetic"}},
    [](Fault fault, const std::string& display) {
      return std::vector<SweepOutcome>{{1, "", "vidwin: " + Why(fault, display) + "\n"}};
    },
    0};

// A failure's line, in the text window or, when the display fails before
// the window is on the screen, on standard output.
const SweepProgram kHuekeep{
    {HUEKEEP_PATH, "0", "/nonexistent/NONE.BMP"},
    {},
    [](Fault fault, const std::string& display) {
      return std::vector<SweepOutcome>{
          {3, "Cannot load bitmap from file\n",
           "no display to use (" + Why(fault, display) + "); continuing without one\n"},
          {3, "", Why(fault, display) + "\n"}};
    },
    3};

struct SweepCase {
  const char* name;
  Transport transport;
  Fault fault;
  std::size_t from, to;
};

// In parts that each end well within ctest's bound on a machine of two
// cores (a cut takes the processor for each start, a stop some seconds of
// waiting), and that ctest can run side by side.
const SweepCase kCases[] = {
    {"CutLocalTo15k", Transport::kUnix, Fault::kCut, 0, 15000},
    {"CutLocalTo30k", Transport::kUnix, Fault::kCut, 15000, 30000},
    {"CutLocalTo45k", Transport::kUnix, Fault::kCut, 30000, kSweepEnd + 1},
    {"CutTcpTo15k", Transport::kTcp, Fault::kCut, 0, 15000},
    {"CutTcpTo30k", Transport::kTcp, Fault::kCut, 15000, 30000},
    {"CutTcpTo45k", Transport::kTcp, Fault::kCut, 30000, kSweepEnd + 1},
    {"StopLocalTo15k", Transport::kUnix, Fault::kStop, 0, 15000},
    {"StopLocalTo30k", Transport::kUnix, Fault::kStop, 15000, 30000},
    {"StopLocalTo45k", Transport::kUnix, Fault::kStop, 30000, kSweepEnd + 1},
    {"StopTcpTo15k", Transport::kTcp, Fault::kStop, 0, 15000},
    {"StopTcpTo30k", Transport::kTcp, Fault::kStop, 15000, 30000},
    {"StopTcpTo45k", Transport::kTcp, Fault::kStop, 30000, kSweepEnd + 1},
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.name;
}

std::string CaseName(const testing::TestParamInfo<SweepCase>& info) {
  return info.param.name;
}

void ExpectNoFailure(const std::vector<std::string>& failures) {
  std::string all;
  for (const std::string& f : failures) all += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " points went wrong:\n" << all;
}

class VidwinStartSweep : public testing::TestWithParam<SweepCase> {};
TEST_P(VidwinStartSweep, EndsWithTheLineAndTheNoDisplayStatus) {
  const SweepCase& c = GetParam();
  ExpectNoFailure(SweepStart(kVidwin, c.transport, c.fault, c.from, c.to));
}
INSTANTIATE_TEST_SUITE_P(, VidwinStartSweep, testing::ValuesIn(kCases), CaseName);

class HuekeepStartSweep : public testing::TestWithParam<SweepCase> {};
TEST_P(HuekeepStartSweep, KeepsTheLineAndTheStatus) {
  const SweepCase& c = GetParam();
  ExpectNoFailure(SweepStart(kHuekeep, c.transport, c.fault, c.from, c.to));
}
INSTANTIATE_TEST_SUITE_P(, HuekeepStartSweep, testing::ValuesIn(kCases), CaseName);

}  // namespace
