// The test pattern, the driver's options and the driver table setting.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "camera/synthetic.h"

namespace {

using camera::SyntheticColourIndex;

// Checks the synthetic driver from its pattern function up to the driver table.
// SyntheticColourIndex is the reference: its bars, marker and number strip are first pinned by
// hand, then grabbed bytes are compared with it through kSyntheticPalette. Options come from
// ParseSyntheticEntry, go into OpenSynthetic, and the driver is asked for a format with SetFormat
// and for pictures with Grab. Frames are numbered from 0, and the count goes on across format
// changes and an unplug, so a test must know how many grabs came before the one it examines.
// Pictures arrive bottom-up with rows padded to four bytes.
TEST(SyntheticPattern, BarsOnTopMarkerThatMovesAndTheFrameNumberInBlocks) {
  const int w = 400, h = 300;
  // Eight bars over 400 pixels are 50 wide, so bar * 50 + 25 probes the middle of a bar: x = 25
  // for bar 0 and 375 for bar 7. The colour index of a bar is its position from the left.
  for (int bar = 0; bar < 8; ++bar)
    EXPECT_EQ(SyntheticColourIndex(0, bar * 50 + 25, 10, w, h), bar);
  // The white square moves four pixels a frame along the band below the bars.
  auto markerLeft = [&](std::uint32_t n) {
    // Columns are the outer loop, so the first hit is the marker's left edge. For h = 300 the band
    // searched is rows 225 to 281; the number strip takes the 18 rows below it.
    for (int x = 0; x < w; ++x)
      for (int y = h * 3 / 4; y < h - h / 16; ++y)
        if (SyntheticColourIndex(n, x, y, w, h) == camera::kSyntheticMarker) return x;
    // No marker in the band gives -1, which matches neither expected position and so fails the
    // test.
    return -1;
  };
  EXPECT_EQ(markerLeft(0), 0);
  EXPECT_EQ(markerLeft(5), 20);
  // Frame 0b1010'0000'0000'0001: blocks 0, 2 and 15 on.
  const std::uint32_t n = 0xA001;
  for (int block = 0; block < 16; ++block) {
    // Block 0 shows the highest of the low 16 bits: 0xA001 has bits 15, 13 and 0 set, which are
    // blocks 0, 2 and 15.
    bool on = block == 0 || block == 2 || block == 15;
    // A block is 25 pixels wide here; the probe sits 3 pixels inside its left edge, at x = 378 for
    // block 15, and on row 298, well within the strip.
    EXPECT_EQ(SyntheticColourIndex(n, block * w / 16 + 3, h - 2, w, h),
              on ? camera::kSyntheticBitOn : camera::kSyntheticBitOff)
        << "block " << block;
  }
}

TEST(SyntheticPattern, HasNoYellowSoTheStampStaysVisible) {
  for (std::uint32_t c : camera::kSyntheticPalette) {
    // Palette entries hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Yellow is
    // strong red and green with little blue, so white, with its high blue, does not count as
    // yellowish.
    bool yellowish = (c >> 16 & 255) > 150 && (c >> 8 & 255) > 150 && (c & 255) < 100;
    EXPECT_FALSE(yellowish) << std::hex << c;
  }
}

TEST(SyntheticDriver, DeliversBottomUpFramesInTheFormatAsked) {
  auto driver = camera::OpenSynthetic({});
  ASSERT_TRUE(driver.ok());
  // Seven pixels of three bytes make 21, which is not a multiple of four, so this size forces row
  // padding. biSizeImage is passed as 0 and has to come back filled in.
  BITMAPINFOHEADER want{40, 7, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  ASSERT_TRUE(driver.value()->SetFormat(want).ok());
  BITMAPINFOHEADER h;
  std::memcpy(&h, driver.value()->Format().data(), 40);
  EXPECT_EQ(h.biSizeImage, 24u * 3u) << "7 pixels of 3 bytes take 24 bytes a row";
  // The 0xee filling makes a byte that Grab leaves unwritten differ from the zero expected in the
  // padding.
  std::vector<BYTE> frame(72, 0xee);
  auto grabbed = driver.value()->Grab(frame);
  ASSERT_TRUE(grabbed.ok());
  EXPECT_EQ(grabbed.value(), 72u);
  // Stored row 0 is the picture's bottom row (frame-number strip: block 0 off).
  std::uint32_t off = camera::kSyntheticPalette[camera::kSyntheticBitOff];
  // A 24-bit pixel is stored blue, green, red, so byte 2 is the red of the first stored pixel.
  EXPECT_EQ(frame[2], BYTE(off >> 16));
  // Stored row 2 is the top: the first bar, white.
  EXPECT_EQ(frame[48], 0xff);
  // Row 2 starts at 2 * 24 = 48 and its pixels end after 21 bytes, so 48 + 21 is the first padding
  // byte.
  EXPECT_EQ(frame[48 + 21], 0) << "row padding is zero";
}

// Every frame is the pattern of its number, pixel for pixel, in every format
// and after a change of format: the rows the driver keeps between frames
// never show an older frame's marker or number, nor another format's rows.
TEST(SyntheticDriver, EveryFrameIsThePatternOfItsNumber) {
  auto driver = camera::OpenSynthetic({});
  ASSERT_TRUE(driver.ok());
  struct Format {
    LONG width, height;
    WORD bits;
  };
  // 24 x 64 first, then 400 x 300 and back: the same kinds of row at other sizes.
  const Format formats[] = {{24, 64, 16}, {400, 300, 16}, {24, 64, 16}, {400, 300, 24},
                            {33, 17, 8},  {1, 1, 16},     {7, 40, 24}};
  // Declared outside the loop over formats because SetFormat does not restart the driver's
  // numbering: the second format begins at frame 12, not 0.
  std::uint32_t n = 0;
  for (const Format& f : formats) {
    BITMAPINFOHEADER want{40, f.width, f.height, 1, f.bits, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_TRUE(driver.value()->SetFormat(want).ok());
    // Rows are rounded up to four bytes: 33 pixels of 8 bits take 36, one pixel of 16 bits takes
    // 4, and 7 pixels of 24 bits take 24.
    const std::size_t rowBytes = (std::size_t(f.width) * f.bits / 8 + 3) / 4 * 4;
    std::vector<BYTE> frame(rowBytes * std::size_t(f.height));
    for (int i = 0; i < 12; ++i, ++n) {
      ASSERT_TRUE(driver.value()->Grab(frame).ok());
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
          const int index = SyntheticColourIndex(n, x, y, f.width, f.height);
          const std::uint32_t c = camera::kSyntheticPalette[std::size_t(index)];
          // Picture row 0 is stored last, hence f.height - 1 - y; the byte offset within the row
          // is x times the bytes per pixel.
          const BYTE* p =
              frame.data() + std::size_t(f.height - 1 - y) * rowBytes + std::size_t(x) * f.bits / 8;
          std::uint32_t got = 0, want = 0;
          if (f.bits == 8) got = p[0], want = std::uint32_t(index);
          // 16-bit pixels keep the top five bits of each channel, red highest: white 0xffffff
          // becomes 31 << 10 | 31 << 5 | 31 = 0x7fff. The 8-bit case above compares the palette
          // index itself, not a colour.
          if (f.bits == 16)
            got = std::uint32_t(p[0] | p[1] << 8),
            want = (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31);
          if (f.bits == 24) got = std::uint32_t(p[0] | p[1] << 8 | p[2] << 16), want = c & 0xffffff;
          // An assertion rather than an expectation, so the test stops at the first wrong pixel
          // instead of printing thousands.
          ASSERT_EQ(got, want) << f.width << "x" << f.height << "x" << f.bits << ", frame " << n
                               << " at " << x << "," << y;
        }
    }
  }
}

TEST(SyntheticDriver, RefusesWhatItDoesNotOffer) {
  auto driver = camera::OpenSynthetic({});
  // Each header breaks one rule and is otherwise acceptable, so the message can come from that
  // rule alone. The negative height is how a DIB header asks for a top-down picture.
  const std::pair<BITMAPINFOHEADER, const char*> cases[] = {
      {{40, 400, 300, 1, 32, BI_RGB, 0, 0, 0, 0, 0},
       "Synthetic driver: 32 bits per pixel is not offered (8, 16 or 24)"},
      {{40, 400, -300, 1, 16, BI_RGB, 0, 0, 0, 0, 0},
       "Synthetic driver: 400 x -300 is not offered (bottom-up frames of 1 x 1 to 4096 x 4096)"},
      {{40, 5000, 300, 1, 16, BI_RGB, 0, 0, 0, 0, 0},
       "Synthetic driver: 5000 x 300 is not offered (bottom-up frames of 1 x 1 to 4096 x 4096)"},
      {{40, 400, 300, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0},
       "Synthetic driver: only uncompressed (BI_RGB) formats are offered"},
  };
  for (const auto& [header, text] : cases) {
    auto refused = driver.value()->SetFormat(header);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().text, text);
  }
}

TEST(SyntheticDriver, EntryOptionsSelectItsFaults) {
  using camera::SyntheticFault;
  const std::pair<const char*, SyntheticFault> good[] = {
      {"synthetic", SyntheticFault::kNone},
      {"synthetic:fault=connect", SyntheticFault::kConnect},
      {"synthetic:fault=format", SyntheticFault::kFormat},
      {"synthetic:fault=grab", SyntheticFault::kGrab},
      {"synthetic:fault=short", SyntheticFault::kShortFrame},
      {"synthetic:fault=noformat", SyntheticFault::kNoFormat},
      {"synthetic:fault=tinyformat", SyntheticFault::kTinyFormat},
  };
  for (const auto& [entry, fault] : good) {
    auto options = camera::ParseSyntheticEntry(entry);
    ASSERT_TRUE(options.ok()) << entry;
    EXPECT_EQ(options.value().fault, fault) << entry;
  }
  // Options are separated by colons and combine, and one that is named does not reset another.
  auto unplug = camera::ParseSyntheticEntry("synthetic:unplug=3:fault=grab");
  ASSERT_TRUE(unplug.ok());
  EXPECT_EQ(unplug.value().unplugAfter, 3u);
  EXPECT_EQ(unplug.value().fault, SyntheticFault::kGrab);
  auto replug = camera::ParseSyntheticEntry("synthetic:unplug=30:replug=1500");
  ASSERT_TRUE(replug.ok());
  EXPECT_EQ(replug.value().unplugAfter, 30u);
  EXPECT_EQ(replug.value().replugAfterMs, 1500u);
  auto camera = camera::ParseSyntheticEntry("synthetic:format=mjpeg:size=1280x720:rate=30");
  ASSERT_TRUE(camera.ok());
  EXPECT_EQ(camera.value().cameraFormat, V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(camera.value().cameraSize, (std::pair{1280, 720}));
  EXPECT_EQ(camera.value().rate, 30u);
  // Format names are matched without regard to case, and the V4L2 four-character code is accepted
  // as a name: nm12 is the code of NV12M.
  EXPECT_EQ(camera::ParseSyntheticEntry("synthetic:format=yuyv").value().cameraFormat,
            V4L2_PIX_FMT_YUYV);
  EXPECT_EQ(camera::ParseSyntheticEntry("synthetic:format=Y16").value().cameraFormat,
            V4L2_PIX_FMT_Y16);
  EXPECT_EQ(camera::ParseSyntheticEntry("synthetic:format=nm12").value().cameraFormat,
            V4L2_PIX_FMT_NV12M);
  // Refused here are empty and non-numeric values, sizes that are incomplete or out of range, real
  // pixel formats the driver does not produce, and replug without the unplug it depends on.
  for (const char* bad :
       {"synthetic:", "synthetic:fault=fire", "synthetic:unplug=", "synthetic:unplug=x",
        "synthetics", "synthetic:format=h264", "synthetic:format=ba81",
        "synthetic:format=", "synthetic:size=0x5", "synthetic:size=12x", "synthetic:size=5000x10",
        "synthetic:size=640", "synthetic:rate=0", "synthetic:rate=x", "synthetic:replug=100",
        "synthetic:unplug=3:replug=x"})
    EXPECT_FALSE(camera::ParseSyntheticEntry(bad).ok()) << bad;
}

// The pattern as a camera sends it, through the camera conversion: at a
// region's middle the colour of the plain pattern, within what YUV and JPEG
// keep of it; the camera's frames repeat after the cycle.
TEST(SyntheticDriver, CameraFormatsDeliverThePatternThroughTheConversion) {
  struct Case {
    const char* entry;
    int cw, ch;
  } cases[] = {{"synthetic:format=yuyv", 400, 300},
               {"synthetic:format=yuyv:size=640x480", 640, 480},
               {"synthetic:format=mjpeg:size=1280x720", 1280, 720},
               {"synthetic:format=mjpeg:size=320x240", 320, 240},
               {"synthetic:format=uyvy:size=640x480", 640, 480},
               {"synthetic:format=nv21:size=320x240", 320, 240},
               {"synthetic:format=ym24:size=640x480", 640, 480},
               {"synthetic:format=rgbp:size=640x480", 640, 480},
               {"synthetic:format=xb24:size=640x480", 640, 480},
               {"synthetic:format=y10:size=640x480", 640, 480}};
  for (const Case& c : cases) {
    auto options = camera::ParseSyntheticEntry(c.entry);
    ASSERT_TRUE(options.ok()) << c.entry;
    auto driver = camera::OpenSynthetic(options.value());
    ASSERT_TRUE(driver.ok());
    BITMAPINFOHEADER want{40, 400, 300, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_TRUE(driver.value()->SetFormat(want).ok());
    std::vector<BYTE> frame(400 * 300 * 3);
    // Six grabs past the cycle make the last one frame kSyntheticJpegCycle + 5, which must look
    // like frame 5. Only that last picture is left in the buffer for the comparison.
    const std::uint32_t frames = camera::kSyntheticJpegCycle + 6;
    for (std::uint32_t n = 0; n < frames; ++n)
      ASSERT_TRUE(driver.value()->Grab(frame).ok()) << c.entry;
    const std::uint32_t shown = 5;  // the last: frame 37 is the cycle's frame 5 again
    int checked = 0;
    for (int y = 5; y < 300; y += 10)
      for (int x = 3; x < 400; x += 6) {
        // The output is 400 x 300 whatever the camera's size, so a point is mapped back first: x =
        // 201 in a 1280 wide picture is column 643.
        int cx = x * c.cw / 400, cy = y * c.ch / 300;
        int index = SyntheticColourIndex(shown, cx, cy, c.cw, c.ch);
        // Only where the whole neighbourhood is that colour: edges ring.
        bool flat = true;
        // Probes a 7 by 7 grid reaching 12 output pixels each way, scaled to camera pixels. The
        // clamp keeps probes near the border inside the picture, so border points can still count
        // as flat.
        for (int dy = -12; dy <= 12 && flat; dy += 4)
          for (int dx = -12; dx <= 12 && flat; dx += 4)
            flat = SyntheticColourIndex(shown, std::clamp(cx + dx * c.cw / 400, 0, c.cw - 1),
                                        std::clamp(cy + dy * c.ch / 300, 0, c.ch - 1), c.cw,
                                        c.ch) == index;
        if (!flat) continue;
        std::uint32_t colour = camera::kSyntheticPalette[std::size_t(index)];
        if (std::string_view(c.entry).find("=y10") !=
            std::string_view::npos) {  // grey: the colour's light
          // The weights 77, 150 and 29 add up to 256 and the 128 rounds: white stays 255 and pure
          // red becomes 77.
          const std::uint32_t light =
              (77 * (colour >> 16 & 255) + 150 * (colour >> 8 & 255) + 29 * (colour & 255) + 128) /
              256;
          // Copies the one grey value into red, green and blue, so the comparison below serves
          // both kinds of format.
          colour = light * 0x010101u;
        }
        // Rows of 400 * 3 = 1200 bytes are already a multiple of four, so there is no padding to
        // allow for.
        const BYTE* p = frame.data() + std::size_t(299 - y) * 1200 + std::size_t(x) * 3;
        int d =
            std::max({std::abs(p[2] - int(colour >> 16 & 255)),
                      std::abs(p[1] - int(colour >> 8 & 255)), std::abs(p[0] - int(colour & 255))});
        EXPECT_LE(d, 12) << c.entry << " at " << x << ", " << y;
        ++checked;
      }
    // Guards against a test that skips nearly everything and passes: the grid has 30 * 67 = 2010
    // points, and about half must have been flat enough to compare.
    EXPECT_GT(checked, 1000) << c.entry;
  }
}

TEST(SyntheticDriver, RateSpacesTheFrames) {
  auto options = camera::ParseSyntheticEntry("synthetic:rate=50");
  ASSERT_TRUE(options.ok());
  auto driver = camera::OpenSynthetic(options.value());
  // No format is asked for here, so the buffer goes with the one the driver opens with.
  std::vector<BYTE> frame(160 * 120 * 3);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(driver.value()->Grab(frame).ok());
  // Three gaps of at least 20 ms: a lower bound, which no load can break.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// Away from the first grab after frame N for the time given, then back with
// frame N: the frame number (its bottom strip) goes on where it stopped.
TEST(SyntheticDriver, UnpluggedDeviceComesBackAfterTheTimeGiven) {
  auto options = camera::ParseSyntheticEntry("synthetic:unplug=2:replug=200");
  ASSERT_TRUE(options.ok());
  auto driver = camera::OpenSynthetic(options.value());
  // At 16 pixels wide a strip block is a single pixel, and 8-bit rows of 16 bytes need no padding,
  // so the first 16 bytes are the whole number.
  BITMAPINFOHEADER want{40, 16, 16, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  ASSERT_TRUE(driver.value()->SetFormat(want).ok());
  std::vector<BYTE> frame(16 * 16);
  // Block b of the strip (stored row 0) is bit 15 - b of the frame number.
  auto number = [&] {
    int n = 0;
    // Bytes of an 8-bit frame are palette indices, compared directly with kSyntheticBitOn. For
    // frame 2 only block 14 is on, and shifting in the 16 blocks gives 2.
    for (int b = 0; b < 16; ++b) n = n << 1 | (frame[std::size_t(b)] == camera::kSyntheticBitOn);
    return n;
  };
  for (int n : {0, 1}) {
    ASSERT_TRUE(driver.value()->Grab(frame).ok());
    EXPECT_EQ(number(), n);
  }
  // Taken before the first failing grab, which starts the absence, so the time measured cannot
  // come out shorter than the 200 ms asked for.
  auto start = std::chrono::steady_clock::now();
  int away = 0;
  for (;;) {
    auto grabbed = driver.value()->Grab(frame);
    if (grabbed.ok()) break;
    EXPECT_EQ(grabbed.failure().text, "Synthetic driver: the device was unplugged");
    ++away;
    // Ends the loop if the device stays away, so a broken return fails instead of hanging the run.
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "never back";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_GT(away, 0);
  // The grabs that failed used up no frame number: the first one after the return is 2, straight
  // after 1.
  EXPECT_EQ(number(), 2);
  ASSERT_TRUE(driver.value()->Grab(frame).ok()) << "back for good";
  EXPECT_EQ(number(), 3);
}

TEST(DriverTable, SettingListsTheEntriesInOrder) {
  // Spaces around an entry are dropped, order is kept, and empty entries vanish, so a setting of
  // nothing but commas gives an empty table.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"synthetic", {"synthetic"}},
      {" synthetic:fault=grab , /dev/video3,synthetic",
       {"synthetic:fault=grab", "/dev/video3", "synthetic"}},
      {"", {}},
      {",,", {}},
  };
  for (const auto& [setting, table] : cases)
    EXPECT_EQ(camera::DriverTable(setting), table) << "'" << setting << "'";
  const camera::DriverList list = "synthetic,synthetic:fault=connect";
  // The index picks the entry and the entry decides what opening does: 0 opens, 1 fails by its own
  // fault option, and 2 lies just past the end, where the message gives the number of entries
  // found.
  EXPECT_TRUE(camera::OpenDriver(0, list).ok());
  auto second = camera::OpenDriver(1, list);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.failure().text, "Synthetic driver: told to have no device");
  auto third = camera::OpenDriver(2, list);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.failure().text, "There is no capture driver 2 in CAPTURE_DRIVERS (2 found)");
}

}  // namespace
