// The Qt side of the run time, built as the module libvcl16gui.so.
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qtlog/qt_messages.h"
#include "vcl16/gui.h"
#include "vcl16/qt/selection.h"
#include "x11/display_probe.h"

namespace {

// The text window: scroll bars both ways, no wrapping, read-only.
class TextWindow : public QPlainTextEdit {
 public:
  TextWindow() {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font("monospace");
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    resize(640, 400);
  }
};

// The status the process ends with when its X connection breaks. Qt then
// warns and ends the process with 1, the status of a failure nobody handled;
// the warning is the one place to hear of it first.
int lostDisplayStatus = 1;
QtMessageHandler qtHandler = nullptr;

void HearOfLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (qtHandler) qtHandler(type, context, message);
  if (type == QtWarningMsg && message.startsWith("The X11 connection broke")) {
    std::fflush(stdout);
    std::_Exit(lostDisplayStatus);
  }
}

// A copy in malloc'ed memory, for the receiver to free.
vcl16::GuiBytes Give(const char* data, qsizetype size) {
  vcl16::GuiBytes bytes;
  if (size <= 0 || !(bytes.data = static_cast<unsigned char*>(std::malloc(std::size_t(size))))) return bytes;
  std::memcpy(bytes.data, data, std::size_t(size));
  bytes.size = std::size_t(size);
  return bytes;
}

class QtGui final : public vcl16::Gui {
 public:
  bool Connect(char* why, std::size_t whySize) override {
    // The clipboard is the X11 CLIPBOARD selection, so Qt talks X11 (on a
    // Wayland session through XWayland).
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0) {
      // Qt ends the process when it cannot reach the display; ask first.
      const char* name = std::getenv("DISPLAY");
      if (!name || !*name) {
        std::snprintf(why, whySize,
                      "DISPLAY is not set; WAYLAND_DISPLAY alone does not do, as the clipboard and the "
                      "window go through X, which XWayland offers on a Wayland session");
        return false;
      }
      switch (x11::ProbeDisplay()) {
        case x11::DisplayProbe::kAnswers:
          break;
        case x11::DisplayProbe::kCannotOpen:
          std::snprintf(why, whySize, "cannot open X display \"%s\"", name);
          return false;
        case x11::DisplayProbe::kNoAnswer:
          std::snprintf(why, whySize, "X display \"%s\" does not answer", name);
          return false;
      }
    }
    // Qt's own diagnostics are dropped first; the lost-display watch sees
    // every message before passing it on.
    qtlog::QuietUnless("HUEKEEP_DEBUG");
    qtHandler = qInstallMessageHandler(HearOfLostDisplay);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    app_->setQuitOnLastWindowClosed(true);
    return true;
  }

  bool ReadClipboard(vcl16::GuiBytes* bmp, vcl16::GuiBytes* png) override {
    vcl16::Selection selection;
    const std::vector<std::string> targets = selection.Targets();
    auto offered = [&](const char* type) { return std::find(targets.begin(), targets.end(), type) != targets.end(); };
    for (const char* type : {"image/bmp", "image/x-bmp", "image/x-MS-bmp", "image/x-win-bitmap"}) {
      if (!offered(type)) continue;
      std::optional<std::string> bytes = selection.Read(type);
      if (!bytes || bytes->empty()) continue;
      *bmp = Give(bytes->data(), qsizetype(bytes->size()));
      break;
    }
    if (offered("image/png")) {
      if (std::optional<std::string> bytes = selection.Read("image/png")) *png = Give(bytes->data(), qsizetype(bytes->size()));
    }
    return !selection.Lost();
  }

  void WriteLine(const char* line, const char* title) override {
    if (!window_) {
      window_ = std::make_unique<TextWindow>();
      window_->setWindowTitle(QString::fromLocal8Bit(title));
    }
    window_->appendPlainText(QString::fromLocal8Bit(line));
  }

  void Finish(const char* inactiveTitle, int status) override {
    if (!window_) return;
    // The window goes to the display only now, once the status to end with
    // is known: a display lost from here on ends the run with it.
    lostDisplayStatus = status;
    window_->show();
    window_->setWindowTitle(QString::fromLocal8Bit(inactiveTitle));
    QApplication::exec();
    window_.reset();
  }

  void ShowFailure(const char* title, const char* text) override {
    QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(title), QString::fromLocal8Bit(text),
                    QMessageBox::Ok);
    // As close to system-modal as a desktop allows: above every other window.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  }

  void Shutdown() override {
    window_.reset();
    app_.reset();
  }

 private:
  // Qt gets the program's name alone: the command line's words are the program's.
  int argc_ = 1;
  char name_[8] = "huekeep";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TextWindow> window_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vcl16::Gui* vcl16_gui() {
  // Never destroyed: Shutdown ends Qt while the process still runs.
  static QtGui* gui = new QtGui;
  return gui;
}
