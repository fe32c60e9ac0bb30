#include "vcl/forms.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "capture/capture.h"
#include "qtlog/qt_messages.h"
#include "qtlog/qt_start.h"
#include "qtlog/window_gone.h"
#include "screen/presenter.h"
#include "vcl/qt_widgets.h"
#include "x11/display_probe.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {
int MulDiv(int value, int m, int d) {
  return int((std::int64_t(value) * m + (value >= 0 ? d / 2 : -d / 2)) / d);
}

// The standard error box. Ctrl+C copies its title, text and button to the
// clipboard between rules, so that a user can paste the whole report.
class ErrorBox : public QMessageBox {
 public:
  ErrorBox(const QString& title, const QString& text, QWidget* parent)
      : QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      const QString rule = "---------------------------\n";
      QGuiApplication::clipboard()->setText(rule + windowTitle() + "\n" + rule + text() + "\n" +
                                            rule + "OK\n" + rule);
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
};
}  // namespace

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner),
      FFont(std::make_unique<TFont>()),
      FCanvas(std::make_unique<TCanvas>(FWidget->dc())) {}

TForm::~TForm() {
  // The form's components go while the form's windows still exist, so a
  // control can end what it holds (a capture connection, say) in order.
  DestroyComponents();
}

void TForm::ScaleToScreen() {
  int screen = Application ? Application->ScreenPixelsPerInch() : 96;
  if (PixelsPerInch > 0 && screen != PixelsPerInch) {
    ScaleBy(screen, PixelsPerInch);
    PixelsPerInch = screen;
  }
}

void TForm::SetCaption(const std::string& v) {
  FCaption = v;
  FWidget->setWindowTitle(QString::fromStdString(v));
}

void TForm::SetBorderStyle(TFormBorderStyle v) {
  FBorderStyle = v;
  FWidget->setWindowFlag(Qt::FramelessWindowHint, v == bsNone);
}

void TForm::Show() {
  FWidget->show();
  FWidget->raise();
}

void TForm::Close() {
  FWidget->close();
}

bool TForm::Visible() const {
  return FWidget->isVisible();
}

void TForm::Activated() {
  // The activation event belongs to the focus coming from no other form of
  // this program: coming back from another program, or from a message box,
  // does not raise it again.
  if (!Application || Application->ActiveForm == this) return;
  Application->ActiveForm = this;
  if (!OnActivate) return;
  try {
    OnActivate(this);
  } catch (...) {
    Application->HandleException(this);
  }
}

void TForm::Closed() {
  if (Application && Application->MainForm() == this) QCoreApplication::quit();
}

void TForm::DoDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  if (OnDestroy) OnDestroy(this);
}

void TForm::ScaleBy(int M, int D) {
  // The form's place, client area, font and controls scale.
  SetBounds(MulDiv(FLeft, M, D), MulDiv(FTop, M, D), MulDiv(FWidth, M, D), MulDiv(FHeight, M, D));
  FFont->SetHeight(MulDiv(FFont->Height(), M, D));
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i))) c->ScaleBy(M, D);
}

TApplication::TApplication() : TComponent(nullptr) {
  if (Application) return;
  Application = this;
  ApplicationHandleException = [this](TObject* Sender) { HandleException(Sender); };
}

TApplication::~TApplication() {
  FWindowGone.reset();
  FShowWatch.reset();
  for (auto it = FForms.rbegin(); it != FForms.rend(); ++it) (*it)->DoDestroy();
  DestroyComponents();
  FForms.clear();
  FQt.reset();
  if (Application == this) {
    Application = nullptr;
    ApplicationHandleException = {};
  }
}

void TApplication::Prepare(int argc, char** argv) {
  FArgs.assign(argv, argv + argc);
  SetCommandLine(FArgs);
  std::string program = FArgs.empty() ? "program" : FArgs[0];
  program = program.substr(program.find_last_of('/') + 1);
  Title = program.substr(0, program.find('.'));

  std::string debug = Title + "_DEBUG";
  for (char& c : debug) c = char(std::toupper(static_cast<unsigned char>(c)));
  qtlog::QuietUnless(debug.c_str());
  // The platform's settings, read once here and handed down: the driver list
  // to the capture windows, the presenters' order to the windows' outputs.
  const char* drivers = std::getenv("CAPTURE_DRIVERS");
  capture::UseDriverList(drivers ? std::optional<std::string>(drivers) : std::nullopt);
  std::string complaint;
  ControlWidget::UsePresenters(screen::PresenterOrder(std::getenv("VIDWIN_PRESENTER"), &complaint));
  if (!complaint.empty()) std::fprintf(stderr, "%s: %s\n", Title.c_str(), complaint.c_str());
  // Coordinates are physical screen pixels: Qt must not scale them itself.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // Qt gets the program's name alone: every word of the command line is the
  // program's, and Qt would take out those it knows (-display, -platform, ...).
  FArgc = 1;
  FArgv = {FArgs.empty() ? Title.data() : FArgs[0].data(), nullptr};
}

void TApplication::Initialize(int argc, char** argv) {
  Prepare(argc, argv);
  // On Wayland the program runs through XWayland, where it may place its
  // window; no other Qt platform is ever started.
  const auto end = [program = Title](qtlog::QtEnd why) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), qtlog::EndReason(why, program).c_str());
    std::_Exit(1);
  };
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "xcb");
  if (!qtlog::QtOnX()) end(qtlog::QtEnd::kNotX);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "%s: no display: DISPLAY is not set%s\n", Title.c_str(),
                 wayland && *wayland
                     ? " (the window is placed through X: on Wayland, XWayland sets DISPLAY)"
                     : "");
    std::exit(1);
  }
  switch (x11::ProbeDisplay()) {
    case x11::DisplayProbe::kAnswers:
      break;
    case x11::DisplayProbe::kCannotOpen:
      std::fprintf(stderr, "%s: cannot open display %s\n", Title.c_str(), display);
      std::exit(1);
    case x11::DisplayProbe::kNoAnswer:
      std::fprintf(stderr, "%s: display %s does not answer\n", Title.c_str(), display);
      std::exit(1);
    case x11::DisplayProbe::kNoScreen:
      std::fprintf(stderr, "%s: display %s has no such screen\n", Title.c_str(), display);
      std::exit(1);
  }
  // Video frames reach the window through MIT-SHM and XRender directly, and
  // Qt's backing store paints only controls: small parts, for which a plain
  // put costs less than the round trip Qt's MIT-SHM makes before each paint
  // of a part it flushed. (On a server that has MIT-SHM but no XRender the
  // frames fall back to the backing store, then without MIT-SHM.)
  qputenv("QT_XCB_NO_MITSHM", "1");
  // Qt's start is bounded, and a platform that cannot start or a display
  // lost, then or later, ends the run with a line and the no-display status.
  qtlog::StartQt([this] { FQt = std::make_unique<QApplication>(FArgc, FArgv.data()); }, end);
  FShowWatch = std::make_unique<qtlog::ShowWatch>([end] { end(qtlog::QtEnd::kNoAnswer); });
  FQt->setQuitOnLastWindowClosed(false);
  FWindowGone = std::make_unique<qtlog::WindowGoneCloses>();
}

void TApplication::InitializeOffscreen(int argc, char** argv) {
  Prepare(argc, argv);
  // Qt's own option, which wins over QT_QPA_PLATFORM.
  static char option[] = "-platform", offscreen[] = "offscreen";
  FArgv = {FArgv[0], option, offscreen, nullptr};
  FArgc = 3;
  FQt = std::make_unique<QApplication>(FArgc, FArgv.data());
  FQt->setQuitOnLastWindowClosed(false);
}

void TApplication::AddForm(TForm* form) {
  FForms.push_back(form);
}

int TApplication::Run() {
  TForm* main = MainForm();
  if (!main || !FQt) return 1;
  main->Show();
  if (FShowWatch) FShowWatch->Follow(main->Widget()->windowHandle());
  // No window manager may be there to give the focus: the program takes it.
  main->Widget()->activateWindow();
  return FQt->exec();
}

void TApplication::HandleException(TObject* Sender) {
  try {
    throw;
  } catch (const Exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  } catch (const std::exception& e) {
    Exception wrapped(e.what());
    if (OnException)
      OnException(Sender, wrapped);
    else
      ShowException(wrapped);
  }
}

void TApplication::ShowException(const Exception& E) {
  // A carriage return in a message breaks the line.
  QString text = QString::fromStdString(E.Message + ".");
  text.replace("\r\n", "\n").replace('\r', '\n');
  TForm* main = MainForm();
  QWidget* parent = main && main->Visible() ? main->Widget() : nullptr;
  ErrorBox box(QString::fromStdString(Title), text, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

int TApplication::ScreenPixelsPerInch() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
}

}  // namespace vcl
