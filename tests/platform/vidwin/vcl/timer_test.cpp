// The timer: ticks as messages of the thread, never with interval 0.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include "vcl/extctrls.h"

using namespace vcl;

namespace {

// Ticks arrive only while events are processed, hence the loop. The handler refers to the local
// `ticks`, so it must be removed before returning.
int TicksWithin(TTimer& timer, std::chrono::milliseconds span) {
  int ticks = 0;
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  timer.SetOnTimer({});
  return ticks;
}

TEST(Timer, TicksWhileEnabledAndNeverWithIntervalZero) {
  TTimer timer(nullptr);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  timer.SetInterval(5);
  // About 20 ticks would fit; asking for 3 leaves room for a busy machine.
  EXPECT_GE(TicksWithin(timer, std::chrono::milliseconds(100)), 3);
  timer.SetInterval(0);
  // TicksWithin sets a handler, so the silence comes from the interval, not from a missing
  // handler.
  EXPECT_EQ(TicksWithin(timer, std::chrono::milliseconds(60)), 0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(5);
  timer.SetEnabled(false);
  EXPECT_EQ(TicksWithin(timer, std::chrono::milliseconds(60)), 0);
}

TEST(Timer, StartsOnlyWithAHandler) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  EXPECT_FALSE(timer.Running());
  timer.SetOnTimer([](TObject*) {});
  EXPECT_TRUE(timer.Running());
}

}  // namespace
