// The capture window's own answers, and DrawDib's refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "capture/capture.h"
#include "gdi/window.h"

namespace {

// Drives a capture window through its messages alone and checks the return values and what reaches
// its callbacks. The fixture picks the driver list, makes a parent and a capture child, and
// registers two static functions that store every error and frame they are handed. Each test then
// sends messages and reads those stores, which are shared by the whole process and so emptied
// before every test.
struct Recorded {
  static inline std::vector<std::pair<int, std::string>> errors;
  static inline std::vector<VIDEOHDR> frames;
  static LRESULT OnError(HWND, int id, const char* text) {
    errors.emplace_back(id, text ? text : "");
    return 1;
  }
  static LRESULT OnFrame(HWND, LPVIDEOHDR h) {
    // Copies the header only: lpData still points at the sender's pixels, so after the callback a
    // test may compare the pointer but not count on the bytes.
    frames.push_back(*h);
    return 1;
  }
};

class CaptureWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // A driver's place in this list is the number WM_CAP_DRIVER_CONNECT takes: 0 plain, 1 failing
    // each grab, 2 delivering short frames.
    capture::UseDriverList("synthetic,synthetic:fault=grab,synthetic:fault=short");
    Recorded::errors.clear();
    Recorded::frames.clear();
    parent = new HWND__(nullptr);
    w = capCreateCaptureWindowA("", WS_CHILD, 0, 0, 400, 300, parent, 0);
    ASSERT_NE(w, nullptr);
    SendMessageA(w, WM_CAP_SET_CALLBACK_ERROR, 0, reinterpret_cast<LPARAM>(&Recorded::OnError));
    SendMessageA(w, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&Recorded::OnFrame));
  }
  // Destroying the parent takes the capture window with it, so w needs no call of its own.
  void TearDown() override { DestroyWindow(parent); }
  LRESULT Send(UINT m, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(w, m, wp, lp); }
  HWND parent = nullptr, w = nullptr;
};

TEST_F(CaptureWindowTest, OnlyAHiddenChildWindowIsMade) {
  EXPECT_EQ(capCreateCaptureWindowA("", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent, 0), nullptr);
  EXPECT_EQ(capCreateCaptureWindowA("", WS_CHILD, 0, 0, 1, 1, nullptr, 0), nullptr);
  EXPECT_EQ(GetParent(w), parent);
}

TEST_F(CaptureWindowTest, WithoutADriverNothingIsAnswered) {
  // With no buffer this asks for the format's size: 0 here, 40 once a driver is connected.
  EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 0);
  EXPECT_EQ(Send(WM_CAP_GRAB_FRAME), FALSE);
  EXPECT_TRUE(Recorded::frames.empty());
}

TEST_F(CaptureWindowTest, UserDataIsKept) {
  Send(WM_CAP_SET_USER_DATA, 0, 1234);
  EXPECT_EQ(Send(WM_CAP_GET_USER_DATA), 1234);
}

TEST_F(CaptureWindowTest, FormatReadGivesNoMoreThanAskedFor) {
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);
  EXPECT_EQ(Recorded::errors.front().first, 0) << "connecting clears the last error";
  EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 40);
  BYTE block[48];
  std::memset(block, 0xee, sizeof block);
  EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, 12, reinterpret_cast<LPARAM>(block)), 12);
  // Twelve bytes hold biSize, biWidth and biHeight; byte 12 keeping its 0xee fill shows that the
  // copy stopped there.
  EXPECT_EQ(block[12], 0xee);
  BITMAPINFOHEADER h{};
  std::memcpy(&h, block, 12);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_GT(h.biWidth, 0);
}

TEST_F(CaptureWindowTest, GrabHandsTheFrameWithTheBytesDelivered) {
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 2), TRUE);  // the short-frame driver
  BYTE block[44] = {};
  // 400 pixels of 2 bytes make an 800-byte row, already a multiple of 4, and 300 rows make 240000.
  BITMAPINFOHEADER h{40, 400, 300, 1, 16, BI_RGB, 240000, 0, 0, 0, 0};
  std::memcpy(block, &h, 40);
  ASSERT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, 44, reinterpret_cast<LPARAM>(block)), TRUE);
  ASSERT_EQ(Send(WM_CAP_GRAB_FRAME), TRUE);
  ASSERT_EQ(Recorded::frames.size(), 1u);
  EXPECT_EQ(Recorded::frames[0].dwBufferLength, 240000u);
  // The short driver fills half the buffer, so dwBytesUsed is 120000 while dwBufferLength stays at
  // the full image size.
  EXPECT_EQ(Recorded::frames[0].dwBytesUsed, 120000u);
  EXPECT_NE(Recorded::frames[0].lpData, nullptr);
}

TEST_F(CaptureWindowTest, DriverErrorsGoToTheErrorCallback) {
  EXPECT_EQ(Send(WM_CAP_DRIVER_CONNECT, 7), FALSE);
  EXPECT_EQ(
      Recorded::errors.back(),
      (std::pair<int, std::string>{IDS_CAP_DRIVER_ERROR,
                                   "There is no capture driver 7 in CAPTURE_DRIVERS (3 found)"}));
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);
  EXPECT_EQ(Send(WM_CAP_GRAB_FRAME), FALSE);
  EXPECT_EQ(Recorded::errors.back().second, "Synthetic driver: told to fail every grab");
  EXPECT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, 20, reinterpret_cast<LPARAM>("short block")), FALSE);
  EXPECT_EQ(Recorded::errors.back().second, "The video format block holds fewer than 40 bytes");
  Send(WM_CAP_DRIVER_DISCONNECT);
  EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 0);
}

TEST_F(CaptureWindowTest, GoesWithItsParent) {
  HWND child = w;
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(SendMessageA(child, WM_CAP_GET_USER_DATA, 0, 0), 0)
      << "a window that is gone answers 0";
  // Keeps TearDown from destroying the same window a second time.
  parent = nullptr;
}

}  // namespace
