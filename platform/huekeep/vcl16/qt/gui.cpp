// The Qt side of the run time, built as the module libvcl16gui.so.
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qtlog/qt_messages.h"
#include "qtlog/qt_start.h"
#include "qtlog/window_gone.h"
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

class QtGui final : public vcl16::Gui {
 public:
  bool Connect(char* why, std::size_t whySize) override {
    // The clipboard is the X11 CLIPBOARD selection, so Qt talks X11 (on a
    // Wayland session through XWayland), and no other Qt platform is started.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!qtlog::QtOnX()) {
      std::snprintf(why, whySize, "%s", qtlog::EndReason(qtlog::QtEnd::kNotX, "huekeep").c_str());
      return false;
    }
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      std::snprintf(
          why, whySize,
          "DISPLAY is not set; WAYLAND_DISPLAY alone does not do, as the clipboard and the "
          "window go through X, which XWayland offers on a Wayland session");
      return false;
    }
    switch (x11::ProbeDisplay()) {
      case x11::DisplayProbe::kAnswers:
        return true;
      case x11::DisplayProbe::kCannotOpen:
        std::snprintf(why, whySize, "cannot open X display \"%s\"", name);
        return false;
      case x11::DisplayProbe::kNoAnswer:
        std::snprintf(why, whySize, "X display \"%s\" does not answer", name);
        return false;
      case x11::DisplayProbe::kNoScreen:
        std::snprintf(why, whySize, "X display \"%s\" has no such screen", name);
        return false;
    }
    return false;
  }

  bool ReadClipboard(vcl16::GuiBytes* bmp, vcl16::GuiBytes* png) override {
    // One read for the run, bounded as a whole; PNG only when no bitmap came.
    vcl16::Selection selection;
    const std::vector<std::string> offered = selection.Offered(
        {"image/bmp", "image/x-bmp", "image/x-MS-bmp", "image/x-win-bitmap", "image/png"});
    for (const std::string& type : offered) {
      if (type == "image/png") {
        if (bmp->data) break;
        if (std::optional<vcl16::SelectionBytes> bytes = selection.Read(type))
          *png = bytes->Release();
      } else if (!bmp->data) {
        if (std::optional<vcl16::SelectionBytes> bytes = selection.Read(type))
          *bmp = bytes->Release();
      }
    }
    return !selection.Lost();
  }

  // The lines wait for the end of the run: Qt starts only when they are all
  // written and the status is known, so that a display that fails Qt's start
  // can still be answered with the lines on standard output and that status.
  void WriteLine(const char* line, const char* title) override {
    if (lines_.empty()) title_ = title;
    lines_.emplace_back(line);
  }

  void Finish(const char* inactiveTitle, int status) override {
    if (lines_.empty()) return;
    Start([this, status](qtlog::QtEnd end) { DisplayFailed(end, status); });
    shown_ = std::make_unique<qtlog::ShowWatch>(
        [this, status] { DisplayFailed(qtlog::QtEnd::kNoAnswer, status); });
    window_ = std::make_unique<TextWindow>();
    for (const std::string& line : lines_)
      window_->appendPlainText(QString::fromLocal8Bit(line.c_str()));
    window_->setWindowTitle(QString::fromLocal8Bit(title_.c_str()));
    window_->winId();
    shown_->Follow(window_->windowHandle());
    window_->show();
    window_->setWindowTitle(QString::fromLocal8Bit(inactiveTitle));
    QApplication::exec();
    window_.reset();
  }

  void ShowFailure(const char* title, const char* text) override {
    const std::string report = std::string(title) + ": " + text;
    const auto failed = [report](qtlog::QtEnd end) {
      std::fprintf(stderr, "no display to use (%s); continuing without one\n%s\n",
                   qtlog::EndReason(end, "huekeep").c_str(), report.c_str());
      std::_Exit(1);
    };
    Start(failed);
    qtlog::ShowWatch shown([failed] { failed(qtlog::QtEnd::kNoAnswer); });
    QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(title),
                    QString::fromLocal8Bit(text), QMessageBox::Ok);
    box.winId();
    shown.Follow(box.windowHandle());
    // As close to system-modal as a desktop allows: above every other window.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  }

  void Shutdown() override {
    windowGone_.reset();
    window_.reset();
    shown_.reset();
    app_.reset();
  }

 private:
  // The display failed as the text window was put up or while it was up:
  // the run ends with its status, its lines on standard output unless they
  // were on the screen.
  void DisplayFailed(qtlog::QtEnd end, int status) {
    if (shown_ && shown_->OnScreen()) {
      std::fprintf(stderr, "%s\n", qtlog::EndReason(end, "huekeep").c_str());
    } else {
      std::fprintf(stderr, "no display to use (%s); continuing without one\n",
                   qtlog::EndReason(end, "huekeep").c_str());
      for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    std::_Exit(status);
  }

  // Starts Qt, once; `lost` answers a display that fails its start or goes
  // away later, and ends the process.
  void Start(std::function<void(qtlog::QtEnd)> lost) {
    if (app_) return;
    // Qt's own diagnostics are dropped first; the start's watch sees every
    // message before passing it on.
    qtlog::QuietUnless("HUEKEEP_DEBUG");
    // Qt's backing store asks the server for a shared-memory segment, which
    // comes as a descriptor in the reply: over TCP (ssh -X, localhost:10.0)
    // none can come, and Qt waits for that reply for ever. A small text
    // window is put as plain images.
    setenv("QT_XCB_NO_MITSHM", "1", 1);
    qtlog::StartQt([this] { app_ = std::make_unique<QApplication>(argc_, argv_); },
                   std::move(lost));
    app_->setQuitOnLastWindowClosed(true);
    windowGone_ = std::make_unique<qtlog::WindowGoneCloses>();
  }

  // Qt gets the program's name alone: the command line's words are the program's.
  int argc_ = 1;
  char name_[8] = "huekeep";
  char* argv_[2] = {name_, nullptr};
  std::string title_;
  std::vector<std::string> lines_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TextWindow> window_;
  // A window or box that another client destroyed ends as when closed.
  std::unique_ptr<qtlog::WindowGoneCloses> windowGone_;
  std::unique_ptr<qtlog::ShowWatch> shown_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vcl16::Gui* vcl16_gui() {
  // Never destroyed: Shutdown ends Qt while the process still runs.
  static QtGui* gui = new QtGui;
  return gui;
}
