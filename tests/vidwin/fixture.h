// Shared by the in-process tests: the driver table, a message spy on the
// capture windows, the error box's report and a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "camera/synthetic.h"
#include "capture/capture.h"
#include "gdi/window.h"
#include "vcl/forms.h"
#include "video32.h"

using namespace vcl;

struct SentMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const SentMessage&) const = default;
};

class VideoTest : public testing::Test {
 protected:
  void SetUp() override {
    UseDrivers("synthetic");
    Application->OnException = [this](TObject*, const Exception& e) {
      errors.push_back(e.Message);
    };
  }
  void TearDown() override {
    gdi::SetMessageSpy({});
    Application->OnException = {};
    Application->ActiveForm = nullptr;
    SetClock({});
    SetCommandLine({});
  }
  static void UseDrivers(const char* table) { capture::UseDriverList(table); }

  // Records the capture messages sent from now on; the callbacks' own
  // lookups of the control (WM_CAP_GET_USER_DATA) are left out unless asked.
  void Spy(bool withUserDataLookups = false) {
    sent.clear();
    gdi::SetMessageSpy([this, withUserDataLookups](HWND, UINT m, WPARAM w, LPARAM l) {
      if (m == WM_CAP_SET_VIDEOFORMAT && l) {
        const BYTE* block = reinterpret_cast<const BYTE*>(l);
        formatBlock.assign(block, block + w);
      }
      if (m != WM_CAP_GET_USER_DATA || withUserDataLookups) sent.push_back({m, w, l});
    });
  }

  // Runs the message loop until `done` or the time has passed.
  static bool ProcessUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  static TVideo* MakeVideo(TVideo& v) {
    v.SetWidth(400);
    v.SetHeight(300);
    return &v;
  }

  std::vector<SentMessage> sent;
  std::vector<BYTE> formatBlock;
  std::vector<std::string> errors;
};

// A palette colour as a 16-bit (5-5-5) frame shows it, as 0x00BBGGRR.
inline TColor Through555(std::uint32_t rgb) {
  auto q = [](std::uint32_t v) { return (v >> 3) << 3 | (v >> 3) >> 2; };
  return TColor(q(rgb >> 16 & 255) | q(rgb >> 8 & 255) << 8 | q(rgb & 255) << 16);
}

// The colour of pattern pixel (x, y) of frame n, as a 16-bit frame shows it.
inline TColor PatternColour(std::uint32_t n, int x, int y, int w, int h) {
  return Through555(
      camera::kSyntheticPalette[std::size_t(camera::SyntheticColourIndex(n, x, y, w, h))]);
}
