// The capture control: Connect's messages and states, the frame rate, the
// error callback, and the guarded cases (second Connect, short formats).
#include <cstring>

#include "fixture.h"

namespace {

TEST_F(VideoTest, CreatedControlHoldsItsInitialState) {
  TVideo v(nullptr);
  EXPECT_EQ(v.Fps(), 15);
  // 1000 / 15 = 66.67, cut to 66.
  EXPECT_EQ(v.Timer()->Interval(), 66u);
  EXPECT_FALSE(v.Timer()->Enabled());
  EXPECT_FALSE(v.Connected());
  // The capture window is made by Connect, not by the constructor.
  EXPECT_EQ(v.CaptureWindow(), nullptr);
  EXPECT_EQ(v.Width(), 160);
  EXPECT_EQ(v.Height(), 120);
  EXPECT_STREQ(v.ErrorText(), "");
  EXPECT_FALSE(v.Transparent());
  EXPECT_EQ(v.Brush()->Style(), bsSolid);
  EXPECT_EQ(v.Brush()->Color(), clWhite);
  EXPECT_EQ(v.Font()->Color(), clWindowText);
}

TEST_F(VideoTest, ControlNeverConnectedGoesAwayQuietly) {
  Spy();
  { TVideo v(nullptr); }
  // Disconnect ran, aimed at no window.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].msg, WM_CAP_DRIVER_DISCONNECT);
}

TEST_F(VideoTest, ConnectSendsItsMessagesInOrder) {
  TVideo v(nullptr);
  MakeVideo(v);
  Spy();
  v.Connect(1, 0);
  auto self = reinterpret_cast<LPARAM>(&v);
  auto onError = reinterpret_cast<LPARAM>(&ErrorCallback);
  auto onFrame = reinterpret_cast<LPARAM>(&FrameCallback);
  // Four messages to set up, two to read the format, one to set it with two to refresh it, and two
  // for the last refresh.
  ASSERT_EQ(sent.size(), 11u);
  // The order matters. The callbacks are handed the window alone and find the control through its
  // user data, so that goes first. The error callback must be in place before the driver is asked
  // to connect, or the text of a refusal would be lost to the exception that quotes it.
  EXPECT_EQ(sent[0], (SentMessage{WM_CAP_SET_USER_DATA, 0, self}));
  EXPECT_EQ(sent[1], (SentMessage{WM_CAP_SET_CALLBACK_ERROR, 0, onError}));
  EXPECT_EQ(sent[2], (SentMessage{WM_CAP_DRIVER_CONNECT, 0, 0}));
  EXPECT_EQ(sent[3], (SentMessage{WM_CAP_SET_CALLBACK_FRAME, 0, onFrame}));
  // GetFormatHeader, then SetFormatHeader with its refresh, then the last refresh:
  // each refresh asks for the size, then reads that many bytes.
  for (int i : {4, 7, 9}) {
    EXPECT_EQ(sent[i], (SentMessage{WM_CAP_GET_VIDEOFORMAT, 0, 0})) << "size query " << i;
    EXPECT_EQ(sent[i + 1].msg, WM_CAP_GET_VIDEOFORMAT) << "read " << i + 1;
    // The size the query before it returned: a header without colour entries.
    EXPECT_EQ(sent[i + 1].wParam, 40u) << "read " << i + 1;
    EXPECT_NE(sent[i + 1].lParam, 0) << "read " << i + 1;
  }
  EXPECT_EQ(sent[6].msg, WM_CAP_SET_VIDEOFORMAT);
  // 40 bytes of header and 4 for a single colour entry.
  EXPECT_EQ(sent[6].wParam, 44u);

  // The requested format: 400 x 300 at 16 bits, one empty colour entry.
  ASSERT_EQ(formatBlock.size(), 44u);
  BITMAPINFOHEADER h;
  // The block is plain bytes, so the header is copied out rather than read through a cast pointer.
  std::memcpy(&h, formatBlock.data(), sizeof h);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 400);
  EXPECT_EQ(h.biHeight, 300);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 16);
  EXPECT_EQ(h.biCompression, BI_RGB);
  EXPECT_EQ(h.biSizeImage, 300u * 800u);
  // An OR is zero only if all four fields are.
  EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter | LONG(h.biClrUsed) | LONG(h.biClrImportant), 0);
  EXPECT_EQ(std::memcmp(formatBlock.data() + 40, "\0\0\0\0", 4), 0);

  EXPECT_TRUE(v.Connected());
  EXPECT_TRUE(v.Timer()->Enabled());
  EXPECT_TRUE(v.Timer()->Running());
  EXPECT_EQ(v.Format()->biBitCount, 16);
  // The capture window is a child of the control, which is why it can go away with it.
  EXPECT_EQ(GetParent(v.CaptureWindow()), v.Handle());
}

// One Connect: the mode and control width that go in, and the depth and image size expected in the
// requested format. The height is 300 in every case.
struct ModeCase {
  BYTE mode;
  int width;
  WORD bits;
  DWORD sizeImage;
};

TEST_F(VideoTest, ModeChoosesTheDepthAndTheImageSizeFollows) {
  // Row sizes by depth: 401 pixels at 8 bits are 401 bytes, padded to 404; 400 at 16 bits are 800
  // and at 24 bits 1200, both whole words already. Mode 200 behaves as 3 does, leaving the depth
  // to the driver.
  const ModeCase cases[] = {
      {0, 400, 8, 400 * 300},     {0, 401, 8, 404 * 300},  // rows fill whole 32-bit words
      {1, 400, 16, 800 * 300},    {2, 400, 24, 1200 * 300},
      {3, 400, 24, 1200 * 300},  // the driver's own depth (24 when it starts)
      {200, 400, 24, 1200 * 300},
  };
  for (const ModeCase& c : cases) {
    // A new control for each case, so no format carries over from the case before.
    TVideo v(nullptr);
    v.SetWidth(c.width);
    v.SetHeight(300);
    Spy();
    v.Connect(c.mode, 0);
    BITMAPINFOHEADER h;
    std::memcpy(&h, formatBlock.data(), sizeof h);
    EXPECT_EQ(h.biBitCount, c.bits) << "mode " << int(c.mode);
    EXPECT_EQ(h.biSizeImage, c.sizeImage) << "mode " << int(c.mode) << " width " << c.width;
    EXPECT_EQ(v.Format()->biBitCount, c.bits);
  }
}

TEST_F(VideoTest, DeviceIndexTravelsAsItsLow16Bits) {
  UseDrivers("synthetic");
  TVideo v(nullptr);
  Spy();
  v.Connect(1, 65536);
  // 65536 is 0x10000, whose low 16 bits are 0: the message asks for device 0, which exists, and
  // the connection succeeds.
  EXPECT_EQ(sent[2], (SentMessage{WM_CAP_DRIVER_CONNECT, 0, 0}));
  EXPECT_TRUE(v.Connected());
}

struct RefusalCase {
  const char* drivers;
  const char* message;
  // Whether Connect got as far as reading the driver's format before it failed.
  bool formatRead;
};

TEST_F(VideoTest, RefusedConnectionsRaiseWithTheDriversText) {
  // Two stages of refusal. The first three fail when the driver connects, and the message is a
  // prefix with the device number, a carriage return and the driver's text. The last connects, has
  // its format read, and fails when the new one is set; there the driver's text stands alone.
  const RefusalCase cases[] = {
      {"",
       "Can't connect to DeviceId: 0\rThere is no capture driver 0 in CAPTURE_DRIVERS (0 found); "
       "CAPTURE_DRIVERS=synthetic gives the built-in test pattern",
       false},
      {"synthetic:fault=connect",
       "Can't connect to DeviceId: 0\rSynthetic driver: told to have no device", false},
      {"nonsense",
       "Can't connect to DeviceId: 0\rThe capture driver entry 'nonsense' is neither "
       "'synthetic' nor a device path",
       false},
      {"synthetic:fault=format", "Synthetic driver: told to refuse every format", true},
  };
  for (const RefusalCase& c : cases) {
    UseDrivers(c.drivers);
    TVideo v(nullptr);
    MakeVideo(v);
    try {
      v.Connect(1, 0);
      ADD_FAILURE() << c.drivers << ": Connect succeeded";
    } catch (const EVideoError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    EXPECT_FALSE(v.Connected()) << c.drivers;
    EXPECT_FALSE(v.Timer()->Enabled()) << c.drivers;
    EXPECT_TRUE(IsWindow(v.CaptureWindow())) << c.drivers << ": the capture window stays";
    // A format that was read before the refusal stays available afterwards.
    EXPECT_EQ(v.Format() != nullptr, c.formatRead) << c.drivers;
  }
}

TEST_F(VideoTest, FormatRefusalKeepsTheIntervalSetButTheTimerOff) {
  UseDrivers("synthetic:fault=format");
  TVideo v(nullptr);
  v.SetFps(30);
  EXPECT_THROW(v.Connect(1, 0), EVideoError);
  // 1000 / 30, cut to 33: the failed Connect didn't reset the interval, so a later one can start
  // the timer at the rate asked for.
  EXPECT_EQ(v.Timer()->Interval(), 33u);
  EXPECT_FALSE(v.Timer()->Running());
}

TEST_F(VideoTest, FormatsShortOfAHeaderAreRefusedWithAReason) {
  // The first driver reports a size of nothing, the second 20 bytes. Either would leave header
  // fields without data behind them if it were accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"synthetic:fault=noformat", "The capture driver reports no video format"},
      {"synthetic:fault=tinyformat",
       "The capture driver's video format holds 20 bytes, fewer than the 40 of its header"},
  };
  for (const auto& [drivers, message] : cases) {
    UseDrivers(drivers);
    TVideo v(nullptr);
    try {
      v.Connect(1, 0);
      ADD_FAILURE() << drivers;
    } catch (const EVideoError& e) {
      EXPECT_EQ(e.Message, message);
    }
    // Unlike a refused SetFormatHeader, this leaves no format at all, so callers must expect null
    // after a failed Connect.
    EXPECT_EQ(v.Format(), nullptr);
    EXPECT_FALSE(v.Connected());
  }
}

TEST_F(VideoTest, FpsSetsTheIntervalAsWholeMillisecondsOfASecond) {
  // The quotient is cut, not rounded: 1000 / 7 = 142.86 gives 142. From 1001 up it is 0, which
  // stops the timer from ticking.
  const std::pair<int, unsigned> cases[] = {{15, 66},  {2, 500},  {7, 142},  {30, 33},
                                            {1000, 1}, {1001, 0}, {2000, 0}, {1, 1000}};
  TVideo v(nullptr);
  for (auto [fps, interval] : cases) {
    v.SetFps(fps);
    EXPECT_EQ(v.Fps(), fps);
    EXPECT_EQ(v.Timer()->Interval(), interval) << "fps " << fps;
  }
}

TEST_F(VideoTest, FpsZeroIsStoredThenDivisionByZeroWithTheOldInterval) {
  TVideo v(nullptr);
  v.SetFps(2);
  try {
    v.SetFps(0);
    ADD_FAILURE() << "no error";
  } catch (const EDivByZero& e) {
    EXPECT_EQ(e.Message, "Division by zero");
  }
  // The rate is stored before the division raises, and the interval is assigned after it. So Fps
  // reads 0 while the timer keeps the 500 ms of 2 frames a second.
  EXPECT_EQ(v.Fps(), 0);
  EXPECT_EQ(v.Timer()->Interval(), 500u);
}

TEST_F(VideoTest, NegativeFpsIsRefusedAndChangesNothing) {
  TVideo v(nullptr);
  v.SetFps(2);
  try {
    v.SetFps(-5);
    ADD_FAILURE() << "no error";
  } catch (const EVideoError& e) {
    EXPECT_EQ(e.Message, "Invalid frame rate -5: frames per second cannot be negative");
  }
  // The sign is checked before anything is stored, so unlike zero a negative rate leaves both
  // values as they were.
  EXPECT_EQ(v.Fps(), 2);
  EXPECT_EQ(v.Timer()->Interval(), 500u);
}

TEST_F(VideoTest, FpsAboveAThousandConnectsButNeverTicks) {
  TVideo v(nullptr);
  MakeVideo(v);
  int frames = 0;
  v.OnVideoFrame = [&](TDateTime, PBitmapInfoHeader, int, char*, int) { ++frames; };
  v.SetFps(1001);
  v.Connect(1, 0);
  EXPECT_TRUE(v.Connected());
  EXPECT_TRUE(v.Timer()->Enabled());
  // An interval of 0 keeps an enabled timer from running: Enabled is the setting, Running says
  // whether it ticks.
  EXPECT_FALSE(v.Timer()->Running());
  // The condition is never met, so events are processed for the full 150 ms.
  ProcessUntil([] { return false; }, std::chrono::milliseconds(150));
  EXPECT_EQ(frames, 0);
}

TEST_F(VideoTest, TimerGrabsFramesAndDisconnectStopsThem) {
  TVideo v(nullptr);
  MakeVideo(v);
  int frames = 0;
  v.OnVideoFrame = [&](TDateTime, PBitmapInfoHeader, int, char*, int) { ++frames; };
  v.SetFps(200);
  v.Connect(1, 0);
  ASSERT_TRUE(ProcessUntil([&] { return frames >= 3; }));
  v.Disconnect();
  EXPECT_FALSE(v.Connected());
  EXPECT_TRUE(v.Timer()->Running()) << "Disconnect leaves the timer alone";
  int after = frames;
  Spy();
  // Grabs are sent, not posted, so by the second message the first has been dealt with and a frame
  // from it would have been counted.
  ASSERT_TRUE(ProcessUntil([&] { return sent.size() >= 2; }));
  // The timer goes on asking for frames, but with no driver connected none arrives.
  EXPECT_EQ(sent[0].msg, WM_CAP_GRAB_FRAME);
  EXPECT_EQ(frames, after);
}

TEST_F(VideoTest, ErrorCallbackKeepsTheTextCutToItsBufferAndNumberZeroClearsIt) {
  TVideo v(nullptr);
  v.Connect(1, 0);
  HWND w = v.CaptureWindow();
  // Called directly, as the capture window would do it; the control is found through the window.
  ErrorCallback(w, IDS_CAP_DRIVER_ERROR, "camera on fire");
  EXPECT_STREQ(v.ErrorText(), "camera on fire");
  std::string longText(300, 'x');
  ErrorCallback(w, IDS_CAP_DRIVER_ERROR, longText.c_str());
  // 300 characters are cut to 263, which with the terminator fill 264 bytes.
  EXPECT_EQ(std::string(v.ErrorText()), std::string(263, 'x'));
  // With number zero the text may be null, so the callback must not read it.
  ErrorCallback(w, 0, nullptr);
  EXPECT_STREQ(v.ErrorText(), "");
}

TEST_F(VideoTest, SecondConnectEndsTheFirstConnectionAndItsWindow) {
  TVideo v(nullptr);
  v.Connect(1, 0);
  HWND first = v.CaptureWindow();
  // Recording starts after the first Connect, so the first message seen belongs to the second.
  Spy();
  v.Connect(1, 0);
  EXPECT_EQ(sent[0].msg, WM_CAP_DRIVER_DISCONNECT) << "the first connection ends first";
  // The new window may reuse the old one's address; the control has one child.
  (void)first;
  ASSERT_EQ(v.Handle()->children.size(), 1u);
  EXPECT_EQ(v.Handle()->children[0], v.CaptureWindow());
  EXPECT_TRUE(v.Connected());
}

TEST_F(VideoTest, DestructorDisconnectsAndTakesTheCaptureWindow) {
  // Declared outside the block so that the handle can still be tested once the control is gone.
  HWND w;
  {
    TVideo v(nullptr);
    v.Connect(1, 0);
    w = v.CaptureWindow();
    Spy();
  }
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].msg, WM_CAP_DRIVER_DISCONNECT);
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace
