// The Qt side of the run time, built as the module libvcl16gui.so.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "vcl16/gui.h"

// Last: Xlib defines macros (Bool, Status, None) that Qt's headers must not see.
#include <X11/Xlib.h>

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
  bool Connect(std::string& why) override {
    // The clipboard is the X11 CLIPBOARD selection, so Qt talks X11 (on a
    // Wayland session through XWayland).
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0) {
      // Qt ends the process when it cannot reach the display; ask first.
      Display* display = XOpenDisplay(nullptr);
      if (!display) {
        const char* name = std::getenv("DISPLAY");
        why = std::string("cannot open X display \"") + (name ? name : "") + "\"";
        return false;
      }
      XCloseDisplay(display);
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    app_->setQuitOnLastWindowClosed(true);
    return true;
  }

  vcl16::ClipboardOffer ReadClipboard() override {
    vcl16::ClipboardOffer offer;
    // Lets Qt hear of a change of owner since the last look.
    QCoreApplication::processEvents();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return offer;
    const QStringList formats = data->formats();
    for (const char* type : {"image/bmp", "image/x-bmp", "image/x-MS-bmp", "image/x-win-bitmap"}) {
      if (formats.contains(type)) {
        QByteArray bytes = data->data(type);
        offer.bmp.assign(bytes.constData(), std::size_t(bytes.size()));
        if (!offer.bmp.empty()) break;
      }
    }
    if (formats.contains("image/png")) {
      QByteArray bytes = data->data("image/png");
      offer.png.assign(bytes.constData(), std::size_t(bytes.size()));
    }
    return offer;
  }

  bool DecodePng(const std::string& png, vcl16::RgbImage& image) override {
    QImage decoded;
    if (!decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()), qsizetype(png.size()), "PNG"))
      return false;
    decoded = decoded.convertToFormat(QImage::Format_RGB32);
    image.width = decoded.width();
    image.height = decoded.height();
    image.bgrx.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    for (int y = 0; y < image.height; ++y)
      std::memcpy(image.bgrx.data() + std::size_t(y) * image.width * 4, decoded.constScanLine(y),
                  std::size_t(image.width) * 4);
    return true;
  }

  void WriteLine(const std::string& line, const std::string& title) override {
    if (!window_) {
      window_ = std::make_unique<TextWindow>();
      window_->setWindowTitle(QString::fromLocal8Bit(title));
      window_->show();
    }
    window_->appendPlainText(QString::fromLocal8Bit(line));
    QApplication::processEvents();
  }

  void Finish(const std::string& inactiveTitle) override {
    if (!window_ || !window_->isVisible()) return;
    window_->setWindowTitle(QString::fromLocal8Bit(inactiveTitle));
    QApplication::exec();
    window_.reset();
  }

  void ShowFailure(const std::string& title, const std::string& text) override {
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
