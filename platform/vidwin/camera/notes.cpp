/*
 * Sends notes through qWarning as arguments, so percent signs stay literal.
 */
#include "camera/notes.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace camera {

void Note(const std::string& line) {
  qWarning("%s: %s", qPrintable(QCoreApplication::applicationName()), line.c_str());
}

}  // namespace camera
