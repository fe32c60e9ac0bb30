// The least a Qt widget program does to show a 640 x 480 picture at 15 frames
// a second: a precise 66 ms timer changes every pixel of a 32-bit image (one
// fill) and asks for a repaint; the paint copies the image to the window in
// strips of 64 rows, as vidwin's window does. No capture, no conversion, no
// stretch, no text. Runs FRAMES frames (default 450), then ends, so that its
// whole CPU time can be divided by them.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace {
class Floor : public QWidget {
 public:
  explicit Floor(int frames) : frames_(frames) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowFlags(Qt::FramelessWindowHint);
    startTimer(66, Qt::PreciseTimer);
  }

 protected:
  void timerEvent(QTimerEvent*) override {
    if (shown_ >= frames_) return QApplication::quit();
    image_.fill(QColor(shown_ % 256, 64, 128));
    update();
  }
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    for (const QRect& r : event->region())
      for (int y = r.top(); y <= r.bottom(); y += 64) {
        QRect strip(r.left(), y, r.width(), std::min(64, r.bottom() + 1 - y));
        p.drawImage(strip, image_, strip);
      }
    ++shown_;
  }

 private:
  QImage image_{640, 480, QImage::Format_RGB32};
  int frames_;
  int shown_ = 0;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Floor floor(argc > 1 ? std::max(1, std::atoi(argv[1])) : 450);
  floor.setGeometry(0, 0, 640, 480);
  floor.show();
  return app.exec();
}
