// Placeholder entry: a borderless window until the video window arrives.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fputs("vidwin: no display (DISPLAY is not set)\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  QWidget form;
  form.setWindowTitle("Form1");
  form.setWindowFlag(Qt::FramelessWindowHint);
  form.setGeometry(191, 101, 400, 300);
  form.show();
  return app.exec();
}
