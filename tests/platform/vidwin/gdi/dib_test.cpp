// StretchDIBits and GetDIBits between DIBs and a display bitmap.
#include <gtest/gtest.h>

#include <cstring>

#include "gdi/dc.h"
#include "gdi/dib_pixels.h"
#include "gdi/window.h"

namespace {

// A DIB with its header, colour table and bits in one place.
struct Dib {
  Dib(int w, int h, int bits, std::vector<RGBQUAD> colors = {}) {
    block.resize(40 + colors.size() * 4);
    BITMAPINFOHEADER hdr{40,
                         w,
                         h,
                         1,
                         WORD(bits),
                         BI_RGB,
                         DWORD(DibRowBytes(w, bits) * std::abs(h)),
                         0,
                         0,
                         DWORD(colors.size()),
                         0};
    std::memcpy(block.data(), &hdr, 40);
    if (!colors.empty()) std::memcpy(block.data() + 40, colors.data(), colors.size() * 4);
    pixels.assign(hdr.biSizeImage, 0);
  }
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(block.data()); }
  BITMAPINFOHEADER& header() { return info()->bmiHeader; }
  std::vector<BYTE> block, pixels;
};

// A bitmap selected into a device context. dc.image points at the member bm.image, so a test may
// assign a new QImage to bm.image and the context follows it; a copied Bitmap would still point at
// the first one's image.
struct Bitmap {
  Bitmap(int w, int h) {
    bm.image = QImage(w, h, gdi::kDisplayFormat);
    bm.image.fill(Qt::black);
    dc.image = &bm.image;
  }
  // The alpha byte is masked off so that expectations can be written as plain 0xRRGGBB.
  QRgb at(int x, int y) const { return bm.image.pixel(x, y) & 0xffffff; }
  HBITMAP__ bm;
  HDC__ dc;
};

TEST(Dib, EverySixteenBitColourSurvivesTheRoundTripThroughTheDisplayBitmap) {
  Dib dib(256, 128, 16);
  for (int i = 0; i < 32768; ++i) dib.pixels[2 * i] = BYTE(i), dib.pixels[2 * i + 1] = BYTE(i >> 8);
  Bitmap bitmap(256, 128);
  ASSERT_EQ(StretchDIBits(&bitmap.dc, 0, 0, 256, 128, 0, 0, 256, 128, dib.pixels.data(), dib.info(),
                          DIB_RGB_COLORS, SRCCOPY),
            128);
  std::vector<BYTE> back(dib.pixels.size(), 0xee);
  ASSERT_EQ(GetDIBits(&bitmap.dc, &bitmap.bm, 0, 128, back.data(), dib.info(), DIB_RGB_COLORS),
            128);
  for (std::size_t i = 0; i < back.size(); ++i)
    ASSERT_EQ(back[i], dib.pixels[i]) << "byte " << i << " of colour " << i / 2;
  // 0x7fff is white, 0x001f pure blue.
  EXPECT_EQ(bitmap.at(255, 0), 0xffffffu) << "last stored row is the top row";
  EXPECT_EQ(bitmap.at(31, 127), 0x0000ffu);
}

TEST(Dib, BottomUpRowsLandUprightAndTopDownRowsAsStored) {
  // The same bytes are drawn under both signs of the height: with 2 the first stored row is the
  // lower one, with -2 the upper one.
  for (int height : {2, -2}) {
    Dib dib(1, height, 24);
    BYTE* first = dib.pixels.data();
    first[2] = 0xff;  // first stored row red
    Bitmap bitmap(1, 2);
    StretchDIBits(&bitmap.dc, 0, 0, 1, 2, 0, 0, 1, 2, dib.pixels.data(), dib.info(), DIB_RGB_COLORS,
                  SRCCOPY);
    EXPECT_EQ(bitmap.at(0, height > 0 ? 1 : 0), 0xff0000u) << "height " << height;
  }
}

// A bitmap whose pixels another image shares (a picture it was assigned to)
// gets the new frame; the other image keeps the old one, whole or in part.
TEST(Dib, DrawingOnASharedBitmapLeavesTheOtherImageAsItWas) {
  struct Case {
    int dx, dy, dw, dh;
  };
  for (Case c : {Case{0, 0, 2, 2}, Case{0, 1, 2, 1}, Case{0, 0, 4, 4}}) {
    Dib dib(2, 2, 24);
    for (BYTE& b : dib.pixels) b = 0xff;
    Bitmap bitmap(2, 2);
    QImage other = bitmap.bm.image;  // shares the black pixels
    StretchDIBits(&bitmap.dc, c.dx, c.dy, c.dw, c.dh, 0, 0, 2, 2, dib.pixels.data(), dib.info(),
                  DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(other.pixel(0, 0) & 0xffffff, 0u) << c.dw << "x" << c.dh;
    EXPECT_EQ(other.pixel(1, 1) & 0xffffff, 0u) << c.dw << "x" << c.dh;
    EXPECT_EQ(bitmap.at(1, 1), 0xffffffu) << c.dw << "x" << c.dh;
    EXPECT_EQ(bitmap.at(0, 0), c.dy == 0 ? 0xffffffu : 0u) << c.dw << "x" << c.dh;
  }
}

// A 32-bit DIB pixel is blue, green, red and a byte Windows leaves 0, in that
// order on every machine.
TEST(Dib, ThirtyTwoBitPixelsAreBlueGreenRedAndZeroInMemory) {
  Dib dib(2, 1, 32);
  dib.pixels = {0x56, 0x34, 0x12, 0x99, 0x01, 0x02, 0x03, 0x04};
  Bitmap bitmap(2, 1);
  ASSERT_EQ(StretchDIBits(&bitmap.dc, 0, 0, 2, 1, 0, 0, 2, 1, dib.pixels.data(), dib.info(),
                          DIB_RGB_COLORS, SRCCOPY),
            1);
  EXPECT_EQ(bitmap.at(0, 0), 0x123456u);
  EXPECT_EQ(bitmap.at(1, 0), 0x030201u);
  std::vector<BYTE> back(8, 0xee);
  ASSERT_EQ(GetDIBits(&bitmap.dc, &bitmap.bm, 0, 1, back.data(), dib.info(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(back, (std::vector<BYTE>{0x56, 0x34, 0x12, 0x00, 0x01, 0x02, 0x03, 0x00}));
}

// Read back into the DIB it was copied from, whatever the DIB holds and
// however the bitmap changed since, the result is what a fresh buffer gets.
TEST(Dib, ReadingBackIntoTheCopiedDibGivesWhatAFreshBufferGets) {
  enum Change { kNone, kDrawn, kUntracked, kResized };
  struct Case {
    int width, bits;
    int offset;
    BYTE value;
    Change change;
  };
  for (Case c : {Case{4, 16, 0, 0x12, kNone}, Case{4, 16, 7, 0x7f, kNone},
                 Case{4, 16, 7, 0x80, kNone},  // the unused top bit of a 16-bit pixel
                 Case{3, 16, 6, 0x01, kNone},  // row padding
                 Case{4, 24, 11, 0xff, kNone}, Case{3, 24, 9, 0x01, kNone},
                 Case{4, 8, 1, 0x01, kNone}, Case{4, 32, 3, 0x01, kNone},
                 Case{4, 16, 0, 0x12, kDrawn},      // drawn over through the device context
                 Case{4, 16, 0, 0x12, kUntracked},  // changed past the device context
                 Case{4, 16, 0, 0x12, kResized}}) {
    std::vector<RGBQUAD> greys;
    if (c.bits == 8)
      for (int i = 0; i < 256; ++i) greys.push_back({BYTE(i), BYTE(i), BYTE(i), 0});
    Dib dib(c.width, 4, c.bits, greys);
    for (std::size_t i = 0; i < dib.pixels.size(); ++i) dib.pixels[i] = BYTE(i * 7 & 0x7f);
    for (std::size_t row = 0; row < dib.pixels.size();
         row += std::size_t(DibRowBytes(c.width, c.bits))) {
      for (std::size_t i = std::size_t(c.width * c.bits / 8);
           i < std::size_t(DibRowBytes(c.width, c.bits)); ++i)
        dib.pixels[row + i] = 0;  // zero padding but where a case sets it
      dib.pixels[row + std::size_t(c.offset)] = c.value;
    }
    Bitmap bitmap(c.width, 4);
    StretchDIBits(&bitmap.dc, 0, 0, c.width, 4, 0, 0, c.width, 4, dib.pixels.data(), dib.info(),
                  DIB_RGB_COLORS, SRCCOPY);
    if (c.change == kDrawn) {
      bitmap.bm.image.setPixel(1, 0, qRgb(200, 0, 0));  // the top row: scan line 3
      gdi::Touched(&bitmap.dc, QRect(1, 0, 1, 1));
    } else if (c.change == kUntracked) {
      bitmap.bm.image.setPixel(1, 3, qRgb(0, 200, 0));  // the bottom row: scan line 0
    } else if (c.change == kResized) {
      bitmap.bm.image = QImage(c.width, 4, gdi::kDisplayFormat);
      bitmap.bm.image.fill(Qt::white);
    }
    std::vector<BYTE> fresh(dib.pixels.size(), 0xee);
    GetDIBits(&bitmap.dc, &bitmap.bm, 0, 4, fresh.data(), dib.info(), DIB_RGB_COLORS);
    GetDIBits(&bitmap.dc, &bitmap.bm, 0, 4, dib.pixels.data(), dib.info(), DIB_RGB_COLORS);
    EXPECT_EQ(dib.pixels, fresh) << c.width << " x " << c.bits << " bits, byte " << c.offset
                                 << ", change " << c.change;
  }
}

TEST(Dib, EightBitPixelsUseTheColourTableBothWays) {
  // RGBQUAD stores blue, green, red, so the entries are black, red and white.
  std::vector<RGBQUAD> table = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
  Dib dib(3, 1, 8, table);
  dib.pixels = {2, 1, 7, 0};  // index 7 is past the table: black
  Bitmap bitmap(3, 1);
  StretchDIBits(&bitmap.dc, 0, 0, 3, 1, 0, 0, 3, 1, dib.pixels.data(), dib.info(), DIB_RGB_COLORS,
                SRCCOPY);
  EXPECT_EQ(bitmap.at(0, 0), 0xffffffu);
  EXPECT_EQ(bitmap.at(1, 0), 0xff0000u);
  EXPECT_EQ(bitmap.at(2, 0), 0u);
  bitmap.bm.image.setPixel(2, 0, qRgb(230, 10, 20));  // nearest: red
  // The colour (230, 10, 20) has a squared distance of 1125 from red and 53400 from black, hence
  // index 1. The fourth byte pads the 3-byte row to 4 and must come back as 0, not 0xee.
  std::vector<BYTE> back(4, 0xee);
  GetDIBits(&bitmap.dc, &bitmap.bm, 0, 1, back.data(), dib.info(), DIB_RGB_COLORS);
  EXPECT_EQ(back, (std::vector<BYTE>{2, 1, 1, 0}));
}

TEST(Dib, StretchIsNearestNeighbourAndSourceRowsCountFromTheBottom) {
  Dib dib(2, 2, 24);
  auto set = [&](int storedRow, int x, BYTE r, BYTE g, BYTE b) {
    BYTE* p = dib.pixels.data() + storedRow * 8 + x * 3;
    p[0] = b, p[1] = g, p[2] = r;
  };
  set(1, 0, 255, 0, 0);  // top left red
  set(1, 1, 0, 255, 0);  // top right green
  set(0, 0, 0, 0, 255);  // bottom left blue
  set(0, 1, 255, 255, 255);
  Bitmap bitmap(6, 4);
  StretchDIBits(&bitmap.dc, 0, 0, 6, 4, 0, 0, 2, 2, dib.pixels.data(), dib.info(), DIB_RGB_COLORS,
                SRCCOPY);
  EXPECT_EQ(bitmap.at(2, 1), 0xff0000u);
  EXPECT_EQ(bitmap.at(3, 1), 0x00ff00u);
  EXPECT_EQ(bitmap.at(0, 2), 0x0000ffu);
  EXPECT_EQ(bitmap.at(5, 3), 0xffffffu);
  // ySrc 1 of a bottom-up DIB is the top row.
  StretchDIBits(&bitmap.dc, 0, 0, 6, 4, 0, 1, 2, 1, dib.pixels.data(), dib.info(), DIB_RGB_COLORS,
                SRCCOPY);
  EXPECT_EQ(bitmap.at(0, 3), 0xff0000u);
}

// Every destination pixel of a widened row, the last ones too, is the source
// pixel nearest below it, and nothing beside the destination is written.
TEST(Dib, EnlargedRowsHoldEachSourcePixelInItsRunUpToTheEdge) {
  struct Case {
    int srcW, dstX, dstW;
  };
  for (Case c : {Case{400, 0, 640}, Case{3, 1, 7}, Case{5, 0, 9}, Case{2, 2, 8}, Case{4, 0, 5},
                 Case{7, 0, 28}, Case{6, 0, 23}, Case{1, 1, 3}, Case{5, -3, 14}}) {
    Dib dib(c.srcW, 1, 24);
    for (int x = 0; x < c.srcW; ++x) {  // green and blue hold x + 1
      dib.pixels[std::size_t(3 * x)] = BYTE(x + 1);
      dib.pixels[std::size_t(3 * x + 1)] = BYTE((x + 1) >> 8);
    }
    const int targetW = std::max(c.dstX + c.dstW, 0) + 2;
    Bitmap bitmap(targetW, 1);
    StretchDIBits(&bitmap.dc, c.dstX, 0, c.dstW, 1, 0, 0, c.srcW, 1, dib.pixels.data(), dib.info(),
                  DIB_RGB_COLORS, SRCCOPY);
    for (int x = 0; x < targetW; ++x) {
      int d = x - c.dstX;
      QRgb want = d >= 0 && d < c.dstW ? QRgb(d * c.srcW / c.dstW + 1) : 0u;
      ASSERT_EQ(bitmap.at(x, 0), want)
          << c.srcW << " -> " << c.dstW << " at " << c.dstX << ", x " << x;
    }
  }
}

TEST(Dib, GetDIBitsWritesOnlyTheLinesAskedFor) {
  Dib dib(4, 4, 16);
  Bitmap bitmap(4, 4);
  // A line is 4 pixels of 2 bytes, so two lines end at byte 15 and all four at byte 31. The 8
  // extra bytes are one more line, there to catch an overrun.
  std::vector<BYTE> back(dib.pixels.size() + 8, 0xee);
  EXPECT_EQ(GetDIBits(&bitmap.dc, &bitmap.bm, 0, 2, back.data(), dib.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(back[15], 0);
  EXPECT_EQ(back[16], 0xee) << "line 2 was not asked for";
  EXPECT_EQ(GetDIBits(&bitmap.dc, &bitmap.bm, 0, 100, back.data(), dib.info(), DIB_RGB_COLORS), 4);
  EXPECT_EQ(back[32], 0xee) << "no more lines than the DIB has";
}

TEST(Dib, UnsupportedRequestsFailInsteadOfGuessing) {
  Dib dib(2, 2, 16);
  Bitmap bitmap(2, 2);
  const void* bits = dib.pixels.data();
  EXPECT_EQ(StretchDIBits(&bitmap.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.info(), DIB_RGB_COLORS,
                          0x00EE0086),
            0)
      << "raster operations other than SRCCOPY";
  EXPECT_EQ(StretchDIBits(&bitmap.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.info(), 1, SRCCOPY), 0)
      << "palette indices";
  dib.header().biCompression = BI_BITFIELDS;
  EXPECT_EQ(
      StretchDIBits(&bitmap.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.info(), DIB_RGB_COLORS, SRCCOPY),
      0);
  dib.header().biCompression = BI_RGB;
  dib.header().biBitCount = 4;
  EXPECT_EQ(
      StretchDIBits(&bitmap.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.info(), DIB_RGB_COLORS, SRCCOPY),
      0);
  EXPECT_EQ(GetDIBits(&bitmap.dc, &bitmap.bm, 0, 2, nullptr, dib.info(), DIB_RGB_COLORS), 0);
}

// The size every reader of a DIB's pixels bounds its buffer by: the largest
// headers must come out at the cap, never as an overflowed product.
TEST(Dib, ImageBytesCountRowsOfEitherDirectionAndStopAtTheCap) {
  const struct {
    LONG width, height;
    WORD bits;
    std::int64_t cap, bytes;
  } cases[] = {
      {400, 300, 16, INT64_MAX, 240000},
      {400, -300, 16, INT64_MAX, 240000},
      {3, 2, 24, INT64_MAX, 24},  // rows padded to 32 bits
      {400, 300, 16, 240000, 240000},
      {400, 300, 16, 239999, 239999},
      {INT32_MAX, 1000000, 32, INT64_MAX, std::int64_t(INT32_MAX) * 4 * 1000000},
      {INT32_MAX, INT32_MAX, 32, INT64_MAX, INT64_MAX},
      {INT32_MAX, INT32_MIN, 0xFFFF, INT64_MAX, INT64_MAX},
      {INT32_MAX, INT32_MAX, 32, (64 << 20) + 1, (64 << 20) + 1},
      {0, 300, 16, INT64_MAX, 0},
      {-5, 300, 16, INT64_MAX, 0},
  };
  for (const auto& c : cases) {
    BITMAPINFOHEADER h{40, c.width, c.height, 1, c.bits, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_EQ(DibImageBytes(h, c.cap), c.bytes) << c.width << " x " << c.height << " x " << c.bits;
  }
}

TEST(Windows, DestroyingAWindowTakesItsChildrenAndLaterMessagesAnswerZero) {
  struct Echo : HWND__ {
    using HWND__::HWND__;
    // Answers with the message number, so 42 shows that the message reached the window and 0 that
    // no window handled it.
    LRESULT WndProc(UINT m, WPARAM, LPARAM) override { return m; }
  };
  HWND parent = new Echo(nullptr);
  HWND child = new Echo(parent);
  EXPECT_EQ(SendMessageA(child, 42, 0, 0), 42);
  EXPECT_EQ(GetParent(child), parent);
  // Only the parent is destroyed here; the child's handle is used afterwards just to ask about it.
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(SendMessageA(child, 42, 0, 0), 0);
  EXPECT_EQ(SendMessageA(nullptr, 42, 0, 0), 0);
}

}  // namespace

namespace {
TEST(Windows, MovingAWindowUnderAnotherParentTakesItAlong) {
  HWND first = new HWND__(nullptr), second = new HWND__(nullptr);
  HWND child = new HWND__(first);
  gdi::SetParentWindow(child, second);
  EXPECT_EQ(GetParent(child), second);
  // The old parent must drop the child from its list, so that the child belongs to one parent when
  // either is destroyed. Destroying second first shows that the child goes with its new parent
  // while first still stands.
  EXPECT_TRUE(first->children.empty());
  DestroyWindow(second);
  EXPECT_FALSE(IsWindow(child));
  DestroyWindow(first);
}
}  // namespace
