// One frame through the control: events, stamp, bitmap, DrawFrame, faults.
#include <cstring>

#include "fixture.h"

namespace {

// Fixture for a control that MakeVideo leaves 400 x 300. Most of these tests push frames by hand
// with Grab, so the number of frames is exact; those that wait in ProcessUntil let the control's
// timer do the grabbing. Handlers must be set before the frame they are to see.
class PipelineTest : public VideoTest {
 protected:
  // The stamp tests find the text by comparing pixels with clYellow exactly. That works after a
  // trip through 5-bit channels because yellow's channels are 0 or 255, and both come back from
  // FramePixel unchanged.
  void SetUp() override {
    VideoTest::SetUp();
    MakeVideo(video);
    video.Font()->SetColor(clYellow);
    video.Font()->SetHeight(-13);
    video.Font()->SetStyle({fsBold});
  }
  // The grab is a sent message, so the control's events have run by the time this returns and a
  // test can check their effects on the next line.
  void Grab() { capGrabFrame(video.CaptureWindow()); }
  // The frame's bits as the last OnVideoFrame saw them.
  std::vector<BYTE> bits;
  // Copies the bits, since a test reads them after the event is over. It takes the OnVideoFrame
  // slot, so a test that needs its own frame handler can't use it as well.
  void KeepBits() {
    video.OnVideoFrame = [this](TDateTime, PBitmapInfoHeader, int, char* b, int size) {
      bits.assign(b, b + size);
    };
  }
  // Pixel (x, y), top-down, of a bottom-up 16-bit frame, as 0x00BBGGRR.
  TColor FramePixel(int x, int y) const {
    // A row is 400 pixels of 2 bytes, 800 in all, and the bottom row is stored first. The top row,
    // y = 0, therefore starts at 299 * 800 = 239200.
    const BYTE* p = bits.data() + std::size_t(299 - y) * 800 + std::size_t(x) * 2;
    // Little-endian 5-5-5: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4.
    unsigned v = p[0] | p[1] << 8;
    // Repeats the high bits in the low ones so that the full range is kept: 31 becomes 248 | 7 =
    // 255 and 16 becomes 128 | 4 = 132. A plain shift would turn white into 248 and match no
    // colour constant.
    auto w = [](unsigned c) { return c << 3 | c >> 2; };
    return TColor(w(v >> 10 & 31) | w(v >> 5 & 31) << 8 | w(v & 31) << 16);
  }
  // Counts the pixels that satisfy the predicate in the top left 240 x 20, where the stamp is
  // drawn: 4800 pixels at the most.
  int CountInStampArea(const std::function<bool(int, int)>& is) const {
    int n = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 240; ++x) n += is(x, y);
    return n;
  }
  // Declared after bits and so destroyed before it: the handler that KeepBits installs can't
  // outlive the vector it fills.
  TVideo video{nullptr};
};

TEST_F(PipelineTest, EventsComeInOrderWithOneTimeStampAndTheFrameItself) {
  // A fixed clock gives the events a time the test can state in advance.
  SetClock([] { return EncodeDate(2026, 12, 20) + EncodeTime(6, 5, 0, 0); });
  std::vector<std::string> order;
  std::vector<TDateTime> stamps;
  video.OnVideoStamp = [&](std::string& text) {
    order.push_back("stamp");
    EXPECT_EQ(text, "");
    text = "x";
  };
  video.OnVideoFrameBmp = [&](TDateTime t, TBitmap* b) {
    order.push_back("bitmap");
    stamps.push_back(t);
    EXPECT_EQ(b, video.Bitmap());
    EXPECT_EQ(b->Width(), 400);
    EXPECT_EQ(b->Height(), 300);
  };
  video.OnVideoFrame = [&](TDateTime t, PBitmapInfoHeader h, int hdrSize, char* b, int bitsSize) {
    order.push_back("frame");
    stamps.push_back(t);
    // The handler gets the control's own header, not a copy: the pointers are equal.
    EXPECT_EQ(h, video.Format());
    // A bare header, as this 16-bit format states no colour entries; the bits are 300 rows of 800
    // bytes, 240000.
    EXPECT_EQ(hdrSize, 40);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(bitsSize, 240000);
  };
  video.Connect(1, 0);
  Grab();
  // Three entries for one Grab also show that Connect delivered no frame of its own.
  EXPECT_EQ(order, (std::vector<std::string>{"stamp", "bitmap", "frame"}));
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0], stamps[1]);
  EXPECT_EQ(stamps[0], EncodeDate(2026, 12, 20) + EncodeTime(6, 5, 0, 0));
}

TEST_F(PipelineTest, HeaderSizeCountsTheColourEntriesTheFormatStates) {
  int hdrSize = 0;
  DWORD clrUsed = 0;
  video.OnVideoFrame = [&](TDateTime, PBitmapInfoHeader h, int size, char*, int) {
    hdrSize = size;
    clrUsed = h->biClrUsed;
  };
  video.Connect(0, 0);  // 8 bits: the synthetic driver appends its colour table
  Grab();
  EXPECT_EQ(clrUsed, camera::kSyntheticPalette.size());
  // A colour entry takes 4 bytes after the 40 of the header, so 16 entries, for instance, would
  // make 104. A handler that saves the header needs this size to take the table along.
  EXPECT_EQ(hdrSize, int(40 + 4 * clrUsed));
}

TEST_F(PipelineTest, WithoutHandlersTheFrameNeverTouchesTheBitmap) {
  video.Connect(1, 0);
  Grab();
  // With neither a stamp nor a bitmap handler there is no reason to convert the frame, and the
  // bitmap stays unallocated.
  EXPECT_TRUE(video.Bitmap()->Empty());
}

TEST_F(PipelineTest, BitmapEventAloneGetsTheUnstampedFrameAndLeavesTheBits) {
  // The handler does nothing: being assigned is enough to send the frame through the bitmap.
  video.OnVideoFrameBmp = [](TDateTime, TBitmap*) {};
  KeepBits();
  video.Connect(1, 0);
  Grab();
  // Rows 0 and 5 cross the area where a stamp would go, so stray text or its box could show up
  // here; the others sample the rest of the picture down to near its last row.
  for (int y : {0, 5, 100, 230, 260, 295})
    for (int x : {0, 10, 60, 199, 250, 399}) {
      TColor expected = PatternColour(0, x, y, 400, 300);
      EXPECT_EQ(video.Bitmap()->Pixel(x, y), expected) << x << "," << y;
      EXPECT_EQ(FramePixel(x, y), expected) << x << "," << y;
    }
}

TEST_F(PipelineTest, StampIsBurnedIntoTheFrameInTheFontWithoutBackground) {
  // The control starts with a solid white brush, which would put a box behind the text; bsClear
  // leaves the glyphs alone.
  video.Brush()->SetStyle(bsClear);
  video.OnVideoStamp = [](std::string& text) { text = "20-December-2026  06:05"; };
  KeepBits();
  video.Connect(1, 0);
  Grab();
  int yellowInFrame = CountInStampArea([&](int x, int y) { return FramePixel(x, y) == clYellow; });
  int yellowInBitmap =
      CountInStampArea([&](int x, int y) { return video.Bitmap()->Pixel(x, y) == clYellow; });
  EXPECT_GT(yellowInFrame, 200) << "bold 13-pixel text";
  // Equal counts show that the text drawn on the bitmap was carried back into the frame's own
  // bits.
  EXPECT_EQ(yellowInFrame, yellowInBitmap);
  // Only glyphs: every other pixel of the area keeps the pattern.
  int other = CountInStampArea([&](int x, int y) {
    TColor c = FramePixel(x, y);
    return c != clYellow && c != PatternColour(0, x, y, 400, 300);
  });
  EXPECT_EQ(other, 0);
  // Nothing yellow below the text's cell.
  for (int y = 20; y < 300; y += 7)
    for (int x = 0; x < 400; x += 3) ASSERT_NE(FramePixel(x, y), clYellow) << x << "," << y;
}

TEST_F(PipelineTest, SolidBrushPutsTheTextOnABoxUnlessTransparent) {
  video.Brush()->SetColor(clBlack);
  video.OnVideoStamp = [](std::string& text) { text = "20-December-2026  06:05"; };
  KeepBits();
  video.Connect(1, 0);
  Grab();
  // The pattern under the text's start is white: a box makes it black.
  EXPECT_GT(CountInStampArea([&](int x, int y) { return x < 40 && FramePixel(x, y) == clBlack; }),
            100);
  // The brush is still solid black: Transparent overrides it. The second Grab brings a fresh frame
  // into bits, so the first box can't linger there.
  video.SetTransparent(true);
  Grab();
  EXPECT_EQ(CountInStampArea([&](int x, int y) { return x < 40 && FramePixel(x, y) == clBlack; }),
            0);
}

TEST_F(PipelineTest, EmptyStampStillRoundTripsTheFrameExactly) {
  // An assigned handler that leaves the text empty still sends the frame to the bitmap and back,
  // which makes any loss in the two conversions visible.
  video.OnVideoStamp = [](std::string&) {};
  KeepBits();
  video.Connect(1, 0);
  Grab();
  EXPECT_FALSE(video.Bitmap()->Empty()) << "the frame went through the bitmap";
  std::vector<BYTE> pattern(240000);
  // The reference comes from a second synthetic driver, opened directly and set to the same
  // format. Both frames are the first of their driver, so they show the same picture.
  auto driver = camera::OpenSynthetic({});
  BITMAPINFOHEADER h{40, 400, 300, 1, 16, BI_RGB, 240000, 0, 0, 0, 0};
  ASSERT_TRUE(driver.value()->SetFormat(h).ok());
  ASSERT_TRUE(driver.value()->Grab(pattern).ok());
  EXPECT_EQ(bits, pattern) << "16-bit frame changed on its way through the display bitmap";
}

TEST_F(PipelineTest, FormatChangeBetweenFramesIsFollowed) {
  video.OnVideoFrameBmp = [](TDateTime, TBitmap*) {};
  video.Connect(1, 0);
  Grab();
  BITMAPINFOHEADER h = *video.Format();
  // The image size has to follow the dimensions: 200 pixels of 2 bytes make rows of 400 bytes, and
  // there are 100 of them.
  h.biWidth = 200, h.biHeight = 100, h.biSizeImage = 400 * 100;
  ASSERT_NE(video.SetFormatHeader(h), 0u);
  Grab();
  EXPECT_EQ(video.Format()->biWidth, 200);
  EXPECT_EQ(video.Bitmap()->Width(), 200);
  EXPECT_EQ(video.Bitmap()->Height(), 100);
}

TEST_F(PipelineTest, DrawFrameStretchesTheFrameOverTheTarget) {
  TBitmap target;
  target.SetWidth(640);
  target.SetHeight(480);
  bool drawn = false;
  video.OnVideoFrame = [&](TDateTime, PBitmapInfoHeader h, int, char*, int) {
    // Drawn from inside the event, while the frame is being handled; the call after the loop shows
    // that the frame can still be drawn later.
    drawn =
        video.DrawFrame(target.Canvas()->Handle(), 0, 0, 640, 480, 0, 0, h->biWidth, h->biHeight);
  };
  EXPECT_FALSE(video.DrawFrame(target.Canvas()->Handle(), 0, 0, 640, 480, 0, 0, 400, 300))
      << "no frame yet";
  video.Connect(1, 0);
  Grab();
  ASSERT_TRUE(drawn);
  // The stretch picks the nearest source pixel, rounding down: target x = 46 shows source 46 * 400
  // / 640 = 28.
  for (int y = 0; y < 480; y += 37)
    for (int x = 0; x < 640; x += 23)
      ASSERT_EQ(target.Pixel(x, y), PatternColour(0, x * 400 / 640, y * 300 / 480, 400, 300))
          << x << "," << y;
  // A source rectangle picks that part of the frame: here its top left quarter.
  ASSERT_TRUE(video.DrawFrame(target.Canvas()->Handle(), 0, 0, 640, 480, 0, 0, 200, 150));
  // The last column of the quarter: 639 * 200 / 640 rounds down to 199.
  EXPECT_EQ(target.Pixel(639, 0), PatternColour(0, 199, 0, 400, 300));
  video.Disconnect();
  EXPECT_FALSE(video.DrawFrame(target.Canvas()->Handle(), 0, 0, 640, 480, 0, 0, 400, 300))
      << "DrawDib is closed";
}

TEST_F(PipelineTest, ShortFrameIsReportedAndNeitherStampedNorDrawn) {
  UseDrivers("synthetic:fault=short");
  int stamps = 0;
  video.OnVideoStamp = [&](std::string&) { ++stamps; };
  // 500 frames a second is a tick every 2 ms, so the 200 ms wait below leaves room for many more
  // short frames.
  video.SetFps(500);
  video.Connect(1, 0);
  ASSERT_TRUE(ProcessUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors[0], "The capture driver delivered 120000 bytes of a frame that needs 240000");
  // Every frame after it is short too: shown once, not once a frame.
  ProcessUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(stamps, 0);
  EXPECT_TRUE(video.Timer()->Running()) << "the video goes on after the error box";
  TBitmap target;
  target.SetWidth(10);
  target.SetHeight(10);
  // The control is still connected, but a short frame doesn't count as one that can be drawn.
  EXPECT_FALSE(video.DrawFrame(target.Canvas()->Handle(), 0, 0, 10, 10, 0, 0, 400, 300));
}

TEST_F(PipelineTest, ErrorInAHandlerReachesTheErrorBoxAndTheVideoGoesOn) {
  // What the handler raises on frames 1 to 7, and when (seconds on the
  // clock): failures that follow a box with less than 2 s between them are
  // the failure it showed, whatever their messages; after 2 s without a
  // failure the next gets its box.
  struct Frame {
    double at;
    // Null where the handler returns normally on that frame.
    const char* raised;
  } plan[] = {{0, "handler failed"},  {0.5, "handler failed"}, {1, nullptr},
              {2.4, "other failure"}, {4.3, nullptr},          {4.5, "later failure"},
              {4.6, "handler failed"}};
  double clock = 0;
  // A TDateTime counts days, hence the division by the seconds in one.
  SetClock([&] { return EncodeDate(2026, 12, 20) + clock / 86400; });
  int frames = 0;
  video.OnVideoFrame = [&](TDateTime, PBitmapInfoHeader, int, char*, int) {
    ++frames;
    // Frames after the plan pass without an error; waiting for the ninth shows that grabbing
    // outlived the last failure.
    if (frames > 7) return;
    clock = plan[frames - 1].at;
    if (plan[frames - 1].raised) throw Exception(plan[frames - 1].raised);
  };
  video.SetFps(500);
  video.Connect(1, 0);
  ASSERT_TRUE(ProcessUntil([&] { return frames >= 9; }));
  // Traced: 0 s gets a box. 0.5 s is silent, and so is 2.4 s, 1.9 s after the failure before it,
  // although its message differs. 4.5 s comes 2.1 s after that one and gets the second box; 4.6 s
  // is silent again.
  EXPECT_EQ(errors, (std::vector<std::string>{"handler failed", "later failure"}));
  EXPECT_TRUE(video.Timer()->Running());
}

TEST_F(PipelineTest, UnpluggedDriverStopsFramesAndSaysWhy) {
  UseDrivers("synthetic:unplug=2");
  int frames = 0;
  video.OnVideoFrame = [&](TDateTime, PBitmapInfoHeader, int, char*, int) { ++frames; };
  video.Connect(1, 0);
  for (int i = 0; i < 5; ++i) Grab();
  // The driver gives two frames and fails the other three grabs, which raise nothing here and fire
  // no event.
  EXPECT_EQ(frames, 2);
  EXPECT_STREQ(video.ErrorText(), "Synthetic driver: the device was unplugged");
  // Losing the device doesn't undo Connect: the flag stays set until the control disconnects.
  EXPECT_TRUE(video.Connected());
  EXPECT_TRUE(errors.empty()) << "the error callback shows nothing";
}

}  // namespace
