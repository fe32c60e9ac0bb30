// The X server's stretch of a DIB onto a window, read back from a real Xvfb
// and compared pixel for pixel with our own nearest-neighbour stretch.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "harness.h"
#include "screen/xrender_presenter.h"

#include <X11/Xlib.h>  // last: its macros clash with the headers above

namespace {

using e2e::XServer;

// A bottom-up 16-bit DIB of random 15-bit pixels.
struct Dib16 {
  // The positive height makes the rows bottom-up. DIB rows are padded to four bytes, so a row 7
  // pixels wide takes 16 bytes, not 14, and the fill below covers the padding too. A fixed seed
  // gives the same picture on each run.
  Dib16(int w, int h, unsigned seed) : header{40, w, h, 1, 16, BI_RGB, 0, 0, 0, 0, 0} {
    bits.resize(std::size_t(DibRowBytes(w, 16) * h));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i + 1 < bits.size(); i += 2) {
      // The mask clears the top bit, which a 5-5-5 pixel does not use.
      auto v = std::uint16_t(random() & 0x7fff);
      std::memcpy(&bits[i], &v, 2);
    }
    layout = *gdi::Layout(&header);
  }
  BITMAPINFOHEADER header;
  std::vector<BYTE> bits;
  gdi::DibLayout layout;
};

// Destination pixel u must take source pixel first + u * src / dst, rounded down: for 400 onto
// 640, u = 3 gives 1200 / 640 = 1. The offset is added after the division, so a negative one such
// as -13 moves the result (to -12) without changing the rounding.
TEST(NearestAxis, SamplesTheSourcePixelsOfOurRuleWhereverItExists) {
  struct Case {
    int src, dst, first;
    bool exists;
  } cases[] = {
      {400, 640, 0, true},   {300, 480, 0, true},   {400, 1920, 0, true}, {300, 1080, 0, true},
      {400, 250, 0, true},   {300, 170, 0, true},   {401, 397, 0, true},  {7, 643, 0, true},
      {200, 640, 100, true}, {400, 640, -13, true}, {1, 1, 0, true},      {3, 769, 0, false},
      {400, 786, 0, false},
  };
  for (const Case& c : cases) {
    auto axis = screen::NearestAxisFor(c.src, c.dst, c.first);
    ASSERT_EQ(axis.has_value(), c.exists) << c.src << " onto " << c.dst;
    if (!axis) continue;
    for (int u = 0; u < c.dst; ++u)
      ASSERT_EQ(screen::NearestSample(*axis, u), c.first + std::int64_t(u) * c.src / c.dst)
          << c.src << " onto " << c.dst << " from " << c.first << ", destination pixel " << u;
  }
}

class XRenderPresenterTest : public testing::Test {
 protected:
  // Mapping takes effect asynchronously, so the window must be seen as visible before a presenter
  // is opened on it. Its background is pixel 0, the black that Expected starts from. A failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    Display* x = server.x();
    window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(x, window);
    XSync(x, False);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsVisible(server, window); }, e2e::Millis(5000)));
    auto opened = screen::XRenderPresenter::Open(server.display(), std::uint32_t(window));
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    stretch = std::move(opened.value());
  }

  // What our rule gives on a black window: `src` of the DIB onto `dst`, inside `clip`.
  static QImage Expected(const Dib16& dib, const QRect& dst, const QRect& src,
                         const QRegion& clip) {
    QImage image(kWidth, kHeight, gdi::kDisplayFormat);
    image.fill(Qt::black);
    // Each rectangle of the clip is drawn with the full dst and src. Passing a cut-down pair
    // instead could change the rounding, and with it the source pixel picked at a given place.
    for (const QRect& r : clip)
      gdi::StretchDibToImage(image, dst, dib.layout, dib.bits.data(), src, r);
    return image;
  }

  // The first pixel where the window differs from `expected`, or nothing.
  std::optional<QPoint> Difference(const QImage& expected) {
    // A shot of the wrong size is reported as (-1, -1), which no real pixel can be. The mask drops
    // the alpha byte of the expected image before comparing.
    e2e::Image shot = e2e::Screenshot(server, window);
    if (shot.width != kWidth || shot.height != kHeight) return QPoint(-1, -1);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (shot.at(x, y) != (expected.pixel(x, y) & 0xffffff)) return QPoint(x, y);
    return {};
  }

  // Larger than the 640 x 480 stretches, so the comparison also catches pixels drawn outside them.
  static constexpr int kWidth = 700, kHeight = 520;
  // Declared first and so destroyed last: the presenter goes while its server still runs.
  XServer server{1024, 768};
  e2e::Window window = 0;
  std::unique_ptr<screen::XRenderPresenter> stretch;
};

TEST_F(XRenderPresenterTest, ServerPicksTheSamePixelsAsOurStretch) {
  const QRegion whole(0, 0, kWidth, kHeight);
  // The form's layout: a child window over part of the client area.
  const QRegion holed = QRegion(0, 0, 640, 480) - QRegion(40, 360, 400, 300);
  struct Case {
    const char* what;
    int width, height;  // the DIB
    QRect dst, src;
    QRegion clip;
  } cases[] = {
      {"vidwin's stretch, beside a child window",
       400,
       300,
       {0, 0, 640, 480},
       {0, 0, 400, 300},
       holed},
      {"enlarged to odd sizes", 7, 5, {3, 1, 643, 479}, {0, 0, 7, 5}, whole},
      {"reduced", 400, 300, {10, 20, 250, 170}, {0, 0, 400, 300}, whole},
      {"reduced by a little, odd sizes", 401, 301, {0, 0, 397, 299}, {0, 0, 401, 301}, whole},
      {"a part of the frame", 400, 300, {5, 7, 640, 480}, {100, 50, 200, 150}, whole},
      {"a source reaching past the frame", 400, 300, {0, 0, 640, 480}, {-40, -30, 400, 300}, whole},
      // No 16.16 scale gives 3 onto 769 or 400 onto 786 exactly: stretched
      // here, copied there.
      {"a width the filter cannot give", 3, 3, {5, 0, 769, 300}, {0, 0, 3, 3}, holed},
      {"another, reaching past the window", 400, 300, {-100, 0, 786, 480}, {0, 0, 400, 300}, whole},
  };
  // A new seed for each case, so a picture left over from the case before cannot pass for the
  // expected one.
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XClearWindow(server.x(), window);
    // The presenter was opened by display name, not with this Display, and the server keeps
    // requests in order only within one connection. Without the sync the clear could arrive after
    // the stretch and wipe it.
    XSync(server.x(), False);
    Dib16 dib(c.width, c.height, seed++);
    auto shown = stretch->Show(c.dst, dib.layout, dib.bits.data(), c.src, c.clip);
    // kShown is demanded even for the widths without an exact scale: those too must be dealt with
    // by the presenter itself.
    ASSERT_TRUE(shown.ok() && shown.value() == screen::Shown::kShown);
    QImage expected = Expected(dib, c.dst, c.src, c.clip);
    std::optional<QPoint> differs;
    // The pixels may reach the window after Show returns, so the shot is repeated until it
    // matches. The message is evaluated only on failure, when the last comparison has left a point
    // in `differs`.
    EXPECT_TRUE(
        e2e::WaitUntil([&] { return !(differs = Difference(expected)); }, e2e::Millis(5000)))
        << "first difference at " << differs->x() << "," << differs->y();
  }
}

// X drawing requests carry positions as signed 16-bit numbers, at most 32767, so 40000 would not
// fit. The result is still ok(): kElsewhere is an answer, not a failure.
TEST_F(XRenderPresenterTest, CoordinatesBeyondSixteenBitsAreLeftToAnotherRoute) {
  Dib16 dib(3, 3, 7);
  auto shown = stretch->Show({40000, 0, 100, 100}, dib.layout, dib.bits.data(), {0, 0, 3, 3},
                             QRegion(0, 0, 700, 520));
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown.value(), screen::Shown::kElsewhere);
}

TEST_F(XRenderPresenterTest, AWindowThatIsGoneFailsTheStretch) {
  Dib16 dib(40, 30, 3);
  XDestroyWindow(server.x(), window);
  // The window must be gone at the server before the first Show, whose requests are not ordered
  // after the destroy by themselves.
  XSync(server.x(), False);
  // The server's error comes back with the first frame or the one after it.
  auto first = stretch->Show({0, 0, 80, 60}, dib.layout, dib.bits.data(), {0, 0, 40, 30},
                             QRegion(0, 0, 80, 60));
  auto second = stretch->Show({0, 0, 80, 60}, dib.layout, dib.bits.data(), {0, 0, 40, 30},
                              QRegion(0, 0, 80, 60));
  EXPECT_TRUE(!first.ok() || !second.ok());
  // Takes the error from whichever call reported it, the first if both did.
  EXPECT_EQ((first.ok() ? second : first).failure().text,
            "the X server failed the video's stretch");
  window = 0;
}

}  // namespace
