/*
 * Sends a line out as a Qt warning, led by the application's name.
 */
#include "capture/notes.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace capture {

void Note(const std::string& line) {
  qWarning("%s: %s", qPrintable(QCoreApplication::applicationName()), line.c_str());
}

}  // namespace capture
