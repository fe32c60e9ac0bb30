#include "vcl/forms.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vcl/form_reader.h"
#include "vcl/qt_widgets.h"

TApplication* Application = nullptr;

namespace {
int MulDiv(int value, int m, int d) {
  return int((std::int64_t(value) * m + (value >= 0 ? d / 2 : -d / 2)) / d);
}

// The standard error box. Like the original platform's message box, Ctrl+C
// copies its title, text and button to the clipboard.
class ErrorBox : public QMessageBox {
 public:
  ErrorBox(const QString& title, const QString& text, QWidget* parent)
      : QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      const QString rule = "---------------------------\n";
      QGuiApplication::clipboard()->setText(rule + windowTitle() + "\n" + rule + text() + "\n" + rule +
                                            "OK\n" + rule);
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

void TForm::ReadForm(const std::string& description) {
  vcl::ReadComponent(this, description);
  int screen = Application ? Application->ScreenPixelsPerInch() : 96;
  if (PixelsPerInch > 0 && screen != PixelsPerInch) {
    ScaleBy(screen, PixelsPerInch);
    PixelsPerInch = screen;
  }
}

std::any TForm::MethodAddress(const std::string& name) {
  for (TMethodBinding& m : Methods())
    if (m.name == name) return m.method;
  return {};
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

void TForm::Close() { FWidget->close(); }

bool TForm::Visible() const { return FWidget->isVisible(); }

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

void TForm::DoDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  if (OnDestroy) OnDestroy(this);
}

void TForm::Publish(TPropertySink& sink) {
  TWinControl::Publish(sink);
  sink.Integer("ClientWidth", [this](int v) { SetClientWidth(v); });
  sink.Integer("ClientHeight", [this](int v) { SetClientHeight(v); });
  sink.String("Caption", [this](const std::string& v) { SetCaption(v); });
  sink.Add("BorderStyle", [this](const TDfmValue& v) {
    if (v.text == "bsNone") SetBorderStyle(bsNone);
    else if (v.text == "bsSingle") SetBorderStyle(bsSingle);
    else if (v.text == "bsSizeable") SetBorderStyle(bsSizeable);
    else throw EReadError("Border style '" + v.text + "' is not supported");
  });
  sink.Add("Color", [this](const TDfmValue& v) {
    SetColor(v.kind == TDfmValue::kInteger ? TColor(v.integer) : IdentToColor(v.text));
  });
  sink.Nested("Font", FFont.get());
  sink.Integer("PixelsPerInch", [this](int v) { PixelsPerInch = v; });
  sink.Integer("TextHeight", [this](int v) { TextHeight = v; });
  sink.Event("OnActivate", OnActivate);
  sink.Event("OnDestroy", OnDestroy);
}

void TForm::ScaleBy(int M, int D) {
  // The form keeps its place; its client area, font and controls scale.
  SetBounds(FLeft, FTop, MulDiv(FWidth, M, D), MulDiv(FHeight, M, D));
  FFont->SetHeight(MulDiv(FFont->Height(), M, D));
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i))) c->ScaleBy(M, D);
}

TApplication::TApplication() : TComponent(nullptr) {
  if (!Application) Application = this;
}

TApplication::~TApplication() {
  for (auto it = FForms.rbegin(); it != FForms.rend(); ++it) (*it)->DoDestroy();
  DestroyComponents();
  FForms.clear();
  FQt.reset();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize(int argc, char** argv) {
  FArgs.assign(argv, argv + argc);
  SetCommandLine(FArgs);
  std::string program = FArgs.empty() ? "program" : FArgs[0];
  program = program.substr(program.find_last_of('/') + 1);
  Title = program.substr(0, program.find('.'));

  // Coordinates are physical screen pixels: Qt must not scale them itself.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // On Wayland the program runs through XWayland, where it may place its window.
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty()) {
    platform = "xcb";
    qputenv("QT_QPA_PLATFORM", platform);
  }
  if (platform.startsWith("xcb")) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      std::fprintf(stderr, "%s: no display: DISPLAY is not set\n", Title.c_str());
      std::exit(1);
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
      std::fprintf(stderr, "%s: cannot open display %s\n", Title.c_str(), display);
      std::exit(1);
    }
    // With MIT-SHM and XRender, video frames reach the window through them
    // directly, and Qt's backing store paints only controls: small parts, for
    // which a plain put costs less than the round trip Qt's MIT-SHM makes
    // before each paint of a part it flushed.
    int opcode, event, error;
    if (XQueryExtension(x, "MIT-SHM", &opcode, &event, &error) && XQueryExtension(x, "RENDER", &opcode, &event, &error))
      qputenv("QT_XCB_NO_MITSHM", "1");
    XCloseDisplay(x);
  }
  FArgc = argc;
  FArgv.clear();
  for (std::string& a : FArgs) FArgv.push_back(a.data());
  FArgv.push_back(nullptr);
  // Qt may take its own options out of this argv; the command line was kept above.
  FQt = std::make_unique<QApplication>(FArgc, FArgv.data());
  FQt->setQuitOnLastWindowClosed(false);
}

void TApplication::AddForm(TForm* form) { FForms.push_back(form); }

int TApplication::Run() {
  TForm* main = MainForm();
  if (!main || !FQt) return 1;
  main->Show();
  // No window manager may be there to give the focus: the program takes it.
  main->Widget()->activateWindow();
  return FQt->exec();
}

void TApplication::HandleException(TObject* Sender) {
  try {
    throw;
  } catch (const Exception& e) {
    if (OnException) OnException(Sender, e);
    else ShowException(e);
  } catch (const std::exception& e) {
    Exception wrapped(e.what());
    if (OnException) OnException(Sender, wrapped);
    else ShowException(wrapped);
  }
}

void TApplication::ShowException(const Exception& E) {
  // A carriage return breaks the line, as in the original message box.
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
