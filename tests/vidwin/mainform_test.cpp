// The form as designed, its scaling to the screen, and its start-up from the command line.
#include <QBackingStore>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <climits>
#include <set>

#include "fixture.h"
#include "gdi/dc.h"
#include "mainform.h"
#include "vcl/qt_widgets.h"

using namespace vcl;

namespace {

// The fixture's form is built before SetUp runs and destroyed after TearDown, so it exists before
// the driver table and the error hook are set. That works because construction connects to
// nothing; the driver is first needed when Activated runs the start-up.
class FormTest : public VideoTest {
 protected:
  // Takes only the real parameters and puts the program name in front as argument 0. ActiveForm is
  // cleared so that this activation counts as the program's first, and errors raised in the
  // start-up end up in the fixture's errors list.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), "vidwin");
    SetCommandLine(args);
    Application->ActiveForm = nullptr;
    form.Activated();
  }
  TForm1 form{nullptr};
};

TEST_F(FormTest, ConstructorBuildsTheFormAndItsControlsAsDesigned) {
  EXPECT_EQ(form.Name, "Form1");
  EXPECT_EQ(form.Left(), 191);
  EXPECT_EQ(form.Top(), 101);
  EXPECT_EQ(form.ClientWidth(), 400);
  EXPECT_EQ(form.ClientHeight(), 300);
  EXPECT_EQ(form.BorderStyle(), bsNone);
  EXPECT_EQ(form.Caption(), "Form1");
  EXPECT_EQ(form.Font()->Color(), clWindowText);
  EXPECT_EQ(form.Font()->Height(), -11);
  EXPECT_EQ(form.Font()->Name(), "MS Sans Serif");
  EXPECT_TRUE(form.Font()->Style().empty());
  EXPECT_TRUE(form.OnActivate);
  EXPECT_TRUE(form.OnDestroy);
  EXPECT_EQ(form.PixelsPerInch, 96);
  EXPECT_EQ(form.TextHeight, 13);

  // The order is checked as well as the count, and a wrong count ends the test before the
  // components are indexed.
  ASSERT_EQ(form.ComponentCount(), 3);
  EXPECT_EQ(form.Components(0), form.Image1);
  EXPECT_EQ(form.Components(1), form.Video1);
  EXPECT_EQ(form.Components(2), form.GrabbedBmp);

  auto bounds = [](TControl* c) {
    return std::vector<int>{c->Left(), c->Top(), c->Width(), c->Height()};
  };
  EXPECT_EQ(bounds(form.Image1), (std::vector<int>{24, 360, 8, 8}));
  EXPECT_EQ(bounds(form.GrabbedBmp), (std::vector<int>{8, 360, 9, 9}));
  EXPECT_TRUE(form.GrabbedBmp->Stretch());
  EXPECT_FALSE(form.GrabbedBmp->Picture()->HasGraphic());
  EXPECT_FALSE(form.Image1->Stretch());

  TVideo* v = form.Video1;
  // Top 360 lies below the client height of 300, so the video control is outside the visible part
  // of the form; so are Image1 and GrabbedBmp.
  EXPECT_EQ(bounds(v), (std::vector<int>{40, 360, 400, 300}));
  EXPECT_EQ(v->Parent(), &form);
  EXPECT_EQ(v->Fps(), 2);
  // 1000 ms / 2 frames per second = 500 ms. The timer has its interval but stays disabled until
  // the video is connected.
  EXPECT_EQ(v->Timer()->Interval(), 500u);
  EXPECT_FALSE(v->Timer()->Enabled());
  EXPECT_FALSE(v->Transparent());
  EXPECT_EQ(v->Brush()->Style(), bsClear);
  EXPECT_EQ(v->Brush()->Color(), clWhite);
  EXPECT_EQ(v->Font()->Color(), clYellow);
  EXPECT_EQ(v->Font()->Height(), -13);
  EXPECT_EQ(v->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(v->Font()->Style(), TFontStyles{fsBold});
  EXPECT_TRUE(v->OnVideoFrame);
  EXPECT_TRUE(v->OnVideoFrameBmp);
  EXPECT_FALSE(v->OnVideoStamp);
  EXPECT_FALSE(v->Connected());
}

// The factor is 144 / 96 = 1.5, and halves round away from zero: top 101 gives 151.5 and so 152,
// font height -11 gives -16.5 and so -17.
TEST_F(FormTest, ScalingToAnotherDpiScalesTheFormsPlaceSizeAndControls) {
  form.ScaleBy(144, 96);
  EXPECT_EQ(form.Left(), 287);  // 286.5 rounds up
  EXPECT_EQ(form.Top(), 152);
  EXPECT_EQ(form.ClientWidth(), 600);
  EXPECT_EQ(form.ClientHeight(), 450);
  EXPECT_EQ(form.Font()->Height(), -17);  // -11 at 96 DPI
  auto bounds = [](TControl* c) {
    return std::vector<int>{c->Left(), c->Top(), c->Width(), c->Height()};
  };
  EXPECT_EQ(bounds(form.Image1), (std::vector<int>{36, 540, 12, 12}));
  EXPECT_EQ(bounds(form.Video1), (std::vector<int>{60, 540, 600, 450}));
  EXPECT_EQ(bounds(form.GrabbedBmp), (std::vector<int>{12, 540, 14, 14}));  // 13.5 rounds up
}

// One command line without the program name, and the state expected after start-up. An empty error
// means that nothing may be reported.
struct StartCase {
  std::vector<std::string> args;
  std::vector<int> geometry;  // left, top, client width, client height
  int fps;
  bool stamp;
  bool connected;
  std::string error;
};

TEST_F(FormTest, StartUpAppliesExactlySixArgumentsInOrder) {
  const std::vector<int> designed{191, 101, 400, 300};
  // Any count other than six leaves the design untouched but still connects. With six, the stamp
  // is decided first, by an exact match with "/s", then left, top, width, height and rate are
  // applied one by one. A bad value stops the rest but undoes nothing: "4x0" leaves width 640
  // beside the designed height 300, rate 2 and no connection. Rate 0 is stored before the division
  // fails, so Fps reads 0.
  const StartCase cases[] = {
      {{}, designed, 2, false, true, ""},
      {{"/s", "0", "0", "640", "480"}, designed, 2, false, true, ""},
      {{"/s", "0", "0", "640", "480", "15", "x"}, designed, 2, false, true, ""},
      {{"/s", "0", "0", "640", "480", "15"}, {0, 0, 640, 480}, 15, true, true, ""},
      {{"x", "0", "0", "640", "480", "15"}, {0, 0, 640, 480}, 15, false, true, ""},
      {{"/S", "0", "0", "640", "480", "15"}, {0, 0, 640, 480}, 15, false, true, ""},
      {{"/s", "$10", " 7", "+640", "480", "15"}, {16, 7, 640, 480}, 15, true, true, ""},
      {{"/s", "abc", "0", "640", "480", "15"},
       designed,
       2,
       true,
       false,
       "'abc' is not a valid integer value"},
      {{"/s", "0", "0", "640", "4x0", "15"},
       {0, 0, 640, 300},
       2,
       true,
       false,
       "'4x0' is not a valid integer value"},
      {{"/s", "0", "0", "640", "480", "0"}, {0, 0, 640, 480}, 0, true, false, "Division by zero"},
      {{"/s", "0", "0", "640", "480", "2000"}, {0, 0, 640, 480}, 2000, true, true, ""},
      // Passed on unchecked, without overflowing on the way (the sanitizer build checks).
      {{"/s", "$7FFFFFFF", "$7FFFFFFF", "1", "1", "1"},
       {INT_MAX, INT_MAX, 1, 1},
       1,
       true,
       true,
       ""},
      {{"/s", "$80000000", "-2147483648", "$7FFFFFFF", "0", "1"},
       {INT_MIN, INT_MIN, INT_MAX, 0},
       1,
       true,
       true,
       ""},
  };
  for (const StartCase& c : cases) {
    // Each case needs a fresh form, since a start-up leaves its geometry, rate and stamp handler
    // behind.
    TForm1 f(nullptr);
    errors.clear();
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "vidwin");
    SetCommandLine(args);
    Application->ActiveForm = nullptr;
    f.Activated();
    std::string name = testing::PrintToString(c.args);
    EXPECT_EQ((std::vector<int>{f.Left(), f.Top(), f.ClientWidth(), f.ClientHeight()}), c.geometry)
        << name;
    EXPECT_EQ(f.Video1->Fps(), c.fps) << name;
    EXPECT_EQ(bool(f.Video1->OnVideoStamp), c.stamp) << name;
    EXPECT_EQ(f.Video1->Connected(), c.connected) << name;
    EXPECT_EQ(errors.empty() ? "" : errors[0], c.error) << name;
  }
}

// The interval is an integer division, 1000 / 2000 = 0, and a timer with interval 0 does not run.
// The video still connects.
TEST_F(FormTest, FrameRateOfTwoThousandGivesATimerThatNeverTicks) {
  Start({"/s", "0", "0", "640", "480", "2000"});
  EXPECT_EQ(form.Video1->Timer()->Interval(), 0u);
  EXPECT_FALSE(form.Video1->Timer()->Running());
}

TEST_F(FormTest, MissingDriverIsReportedAndTheFormStays) {
  // Replaces the table from SetUp after the form is built, so the test also relies on the table
  // being consulted at connection time.
  UseDrivers("");
  Start({});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(
      errors[0],
      "Can't connect to DeviceId: 0\rThere is no capture driver 0 in CAPTURE_DRIVERS (0 found); "
      "CAPTURE_DRIVERS=synthetic gives the built-in test pattern");
  EXPECT_FALSE(form.Video1->Connected());
}

TEST_F(FormTest, StartUpRunsOncePerProgramRun) {
  // A failing argument makes start-ups countable, as each run would add another error. The later
  // calls go to Activated directly because Start would clear ActiveForm again.
  Start({"/s", "abc", "0", "640", "480", "15"});
  form.Activated();  // back from the error box, or from another program
  form.Activated();
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(FormTest, StampTextIsTheLocalDateAndTime) {
  // At 59.999 seconds a rounded time would read 09:05; the expected text shows that the seconds
  // are cut off.
  SetClock([] { return EncodeDate(2026, 3, 7) + EncodeTime(9, 4, 59, 999); });
  std::string text = "old";
  form.Video1VideoStamp(text);
  EXPECT_EQ(text, "07-March-2026  09:04");
}

TEST_F(FormTest, EveryFrameIsStretchedOverTheClientAreaWithItsStamp) {
  Start({"/s", "0", "0", "640", "480", "15"});
  ASSERT_TRUE(form.Video1->Connected());
  // Frames go to the window itself, so it is shown and painted first.
  form.Show();
  QWidget* window = form.Widget();
  ASSERT_TRUE(ProcessUntil([&] {
    return window->windowHandle()->isExposed() && window->backingStore()->size() == QSize(640, 480);
  }));
  // The checks follow without running the message loop, so the frame must be drawn by the time
  // this call returns.
  capGrabFrame(form.Video1->CaptureWindow());
  // What the form's window shows now.
  QImage surface = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
  ASSERT_EQ(surface.width(), 640);
  ASSERT_EQ(surface.height(), 480);
  auto pixel = [&](int x, int y) {
    QRgb c = surface.pixel(x, y);
    return TColor(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
  };
  // Starts below the stamp. Window pixels map back to the 400 x 300 frame by integer division: x =
  // 29 shows frame column 29 * 400 / 640 = 18.
  for (int y = 40; y < 360; y += 41)
    for (int x = 0; x < 640; x += 29)
      ASSERT_EQ(pixel(x, y), PatternColour(0, x * 400 / 640, y * 300 / 480, 400, 300))
          << x << "," << y;
  int yellow = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 400; ++x) yellow += pixel(x, y) == clYellow;
  EXPECT_GT(yellow, 300) << "the stamp, stretched with the frame";
  // Image1 holds a copy of the stamped frame.
  TBitmap* copy = form.Image1->Picture()->Bitmap();
  EXPECT_EQ(copy->Width(), 400);
  EXPECT_EQ(copy->Height(), 300);
  EXPECT_EQ(copy->Pixel(200, 150), form.Video1->Bitmap()->Pixel(200, 150));
}

// Frame after frame, as vidwin runs: the stamped frame's bitmap takes turns
// between two images (Image1 shares one while the next frame goes into the
// other) instead of a new one per frame.
TEST_F(FormTest, FramesAfterTheFirstAllocateNoNewBitmapImage) {
  Start({"/s", "0", "0", "640", "480", "15"});
  ASSERT_TRUE(form.Video1->Connected());
  form.Show();
  ASSERT_TRUE(ProcessUntil([&] { return form.Widget()->windowHandle()->isExposed(); }));
  // The upper half of a QImage cache key is the serial number of its data; the lower half changes
  // when the pixels are modified, so it is shifted out before counting.
  std::set<qint64> images;
  for (int frame = 0; frame < 8; ++frame) {
    capGrabFrame(form.Video1->CaptureWindow());
    // Read through a const reference and constBits, because non-const access would detach the
    // shared image and make the pointers differ.
    const QImage& image = form.Video1->Bitmap()->Handle()->image;
    EXPECT_EQ(form.Image1->Picture()->Bitmap()->Handle()->image.constBits(), image.constBits())
        << "Image1 shares the frame's image";
    if (frame >= 1) images.insert(image.cacheKey() >> 32);  // the image's serial number
  }
  EXPECT_LE(images.size(), 2u);
}

TEST_F(FormTest, DestroyingTheFormDisconnectsTheVideo) {
  auto* f = new TForm1(nullptr);
  SetCommandLine({"vidwin"});
  Application->ActiveForm = nullptr;
  f->Activated();
  ASSERT_TRUE(f->Video1->Connected());
  // Kept now, as the handle can't be asked of the form once it is deleted.
  HWND capture = f->Video1->CaptureWindow();
  // Recording starts after the connection is made, so the first recorded message belongs to the
  // teardown.
  Spy();
  f->DoDestroy();
  delete f;
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].msg, WM_CAP_DRIVER_DISCONNECT);
  EXPECT_FALSE(IsWindow(capture));
}

}  // namespace
