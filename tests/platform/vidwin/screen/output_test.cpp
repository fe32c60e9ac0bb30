// DrawDib onto a window: the frame through each presenter, in-process, on a
// private Xvfb, read back from the server and compared pixel for pixel with
// our own stretch; and the table's order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <memory>
#include <random>

#include "gdi/dc.h"
#include "harness.h"
#include "screen/drawdib.h"
#include "screen/output.h"

namespace {

using e2e::XServer;

XServer* server = nullptr;

// A top-level window that paints itself black.
class BlackWindow : public QWidget {
 public:
  BlackWindow() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowFlag(Qt::FramelessWindowHint);
    setGeometry(0, 0, 640, 480);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

bool Process(const std::function<bool()>& done) {
  return e2e::WaitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
      },
      e2e::Millis(5000));
}

TEST(DrawDib, RefusesWhatItCannotDraw) {
  HDRAWDIB dd = DrawDibOpen();
  QImage image(4, 4, QImage::Format_RGB32);
  HDC__ dc{&image, {}};
  BITMAPINFOHEADER h{40, 2, 2, 1, 16, BI_RGB, 8, 0, 0, 0, 0};
  BYTE bits[8] = {};
  EXPECT_TRUE(DrawDibDraw(dd, &dc, 0, 0, 4, 4, &h, bits, 0, 0, 2, 2, 0));
  EXPECT_FALSE(DrawDibDraw(dd, &dc, 0, 0, 4, 4, &h, bits, 0, 0, 2, 2, 1)) << "flags";
  EXPECT_FALSE(DrawDibDraw(nullptr, &dc, 0, 0, 4, 4, &h, bits, 0, 0, 2, 2, 0)) << "no context";
  EXPECT_FALSE(DrawDibDraw(dd, &dc, 0, 0, 0, 4, &h, bits, 0, 0, 2, 2, 0)) << "empty destination";
  h.biCompression = BI_RLE8;
  EXPECT_FALSE(DrawDibDraw(dd, &dc, 0, 0, 4, 4, &h, bits, 0, 0, 2, 2, 0)) << "compressed";
  EXPECT_TRUE(DrawDibClose(dd));
}

TEST(Presenters, TheTableIsTriedInOrderWithTheSettingsChoiceFirst) {
  auto names = [](const std::vector<const screen::PresenterKind*>& order) {
    std::vector<std::string> n;
    for (auto* kind : order) n.push_back(kind->name);
    return n;
  };
  const std::vector<std::string> table{"xrender", "backing-store", "none"};
  std::string complaint;
  EXPECT_EQ(names(screen::PresenterOrder(nullptr, &complaint)), table);
  EXPECT_EQ(names(screen::PresenterOrder("", &complaint)), table);
  EXPECT_EQ(names(screen::PresenterOrder("backing-store", &complaint)),
            (std::vector<std::string>{"backing-store", "xrender", "none"}));
  EXPECT_EQ(complaint, "");
  // The null presenter is nobody's choice: it stays last.
  for (const char* word : {"xshm", "none"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(names(screen::PresenterOrder(word, &complaint)), table);
    EXPECT_EQ(complaint, "VIDWIN_PRESENTER=" + std::string(word) +
                             " names no presenter (xrender, backing-store); the first of them that "
                             "opens shows the video");
  }
}

// A window's own parts, as a component library's would be: pending until
// painted, then in the window's picture and its backing store, in one colour.
class Parts : public screen::OwnParts {
 public:
  Parts(QWidget* window, QRegion pending, QRgb colour)
      : window_(window), pending_(std::move(pending)), colour_(colour) {}
  const QRegion& Pending() const override { return pending_; }
  const QImage* PaintPending(const QRegion&) override {
    ++paints;
    if (!paintable) return nullptr;
    picture_ = QImage(window_->size(), gdi::kDisplayFormat);
    picture_.fill(Qt::black);
    QBackingStore* store = window_->backingStore();
    store->beginPaint(pending_);
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    for (const QRect& r : pending_)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
          picture_.setPixel(x, y, colour_), image->setPixel(x, y, colour_);
    store->endPaint();
    pending_ = QRegion();
    return &picture_;
  }
  bool paintable = true;
  int paints = 0;

 private:
  QWidget* window_;
  QRegion pending_;
  QRgb colour_;
  QImage picture_;
};

// Each presenter shows the frame as our stretch draws it around the window's
// own parts (controls about to be painted), and those parts, painted when
// the frame is shown, with it; parts that cannot be painted yet are left alone.
TEST(Presenters, EachShowsTheSamePictureAroundTheWindowsOwnParts) {
  // A bottom-up 16-bit frame of random 15-bit pixels.
  BITMAPINFOHEADER header{40, 400, 300, 1, 16, BI_RGB, 240000, 0, 0, 0, 0};
  std::vector<BYTE> bits(240000);
  std::mt19937 random(5);
  for (std::size_t i = 0; i < bits.size(); i += 2) {
    auto v = std::uint16_t(random() & 0x7fff);
    std::memcpy(&bits[i], &v, 2);
  }
  // Two parts, one of them larger than one X request of pixels carries.
  const QRegion reserved = QRegion(24, 360, 8, 8) | QRegion(100, 0, 400, 200);
  const QRgb colour = 0xff1e3c5a;
  for (bool paintable : {true, false})
    for (const char* name : {"xrender", "backing-store"}) {
      SCOPED_TRACE(std::string(name) + (paintable ? "" : ", the parts not paintable"));
      QImage expected(640, 480, gdi::kDisplayFormat);
      expected.fill(paintable ? colour : 0xff000000);
      for (const QRect& r : QRegion(0, 0, 640, 480) - reserved)
        gdi::StretchDibToImage(expected, {0, 0, 640, 480}, *gdi::Layout(&header), bits.data(),
                               {0, 0, 400, 300}, r);
      BlackWindow window;
      window.show();
      ASSERT_TRUE(Process([&] {
        return window.windowHandle()->isExposed() && window.backingStore() &&
               window.backingStore()->size() == window.size();
      }));
      QCoreApplication::processEvents();  // its first paint
      Parts parts(&window, reserved, colour);
      parts.paintable = paintable;
      screen::Output output(&window, &parts, screen::PresenterOrder(name, nullptr));
      QImage unused;
      HDC__ dc{&unused, {}, &output};
      HDRAWDIB dd = DrawDibOpen();
      ASSERT_TRUE(DrawDibDraw(dd, &dc, 0, 0, 640, 480, &header, bits.data(), 0, 0, 400, 300, 0));
      DrawDibClose(dd);
      EXPECT_STREQ(output.Presenting(), name);
      EXPECT_EQ(parts.paints, 1);
      EXPECT_EQ(parts.Pending().isEmpty(), paintable);
      QPoint differs;
      EXPECT_TRUE(e2e::WaitUntil(
          [&] {
            e2e::Image shot = e2e::Screenshot(*server, window.winId());
            if (shot.width != 640 || shot.height != 480) return false;
            for (int y = 0; y < 480; ++y)
              for (int x = 0; x < 640; ++x)
                if (shot.at(x, y) != (expected.pixel(x, y) & 0xffffff))
                  return differs = {x, y}, false;
            return true;
          },
          e2e::Millis(5000)))
          << "first difference at " << differs.x() << "," << differs.y();
    }
}

// When nothing else can show frames they go to the null presenter: the
// frame is not drawn, and the parts just painted are left to Qt's next paint.
TEST(Presenters, TheNullPresenterShowsNothing) {
  BITMAPINFOHEADER header{40, 400, 300, 1, 16, BI_RGB, 240000, 0, 0, 0, 0};
  std::vector<BYTE> bits(240000, 0xff);
  BlackWindow window;
  window.show();
  ASSERT_TRUE(Process([&] { return window.windowHandle()->isExposed(); }));
  QCoreApplication::processEvents();
  Parts parts(&window, QRegion(24, 360, 8, 8), 0xff1e3c5a);
  screen::Output output(&window, &parts, {&screen::PresenterTable().back()});
  QImage unused;
  HDC__ dc{&unused, {}, &output};
  static std::vector<std::string> said;
  said.clear();
  QtMessageHandler before =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        said.push_back(text.toStdString());
      });
  HDRAWDIB dd = DrawDibOpen();
  for (int frame = 0; frame < 2; ++frame)
    EXPECT_FALSE(DrawDibDraw(dd, &dc, 0, 0, 640, 480, &header, bits.data(), 0, 0, 400, 300, 0))
        << frame;
  DrawDibClose(dd);
  qInstallMessageHandler(before);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "screen_tests: video goes through no presenter: frames are not shown"}))
      << "said once";
  EXPECT_STREQ(output.Presenting(), "none");
  EXPECT_EQ(parts.paints, 1);
  // Nothing of the frame (all white) reaches the window, which stays black.
  QCoreApplication::processEvents();
  e2e::Image shot = e2e::Screenshot(*server, window.winId());
  ASSERT_EQ(shot.width, 640);
  EXPECT_EQ(shot.at(320, 240), 0x000000u);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  XServer x(1024, 768);
  server = &x;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
