/*
 * Filters Qt's messages so that only critical and fatal ones get through, unless a named
 * environment variable is non-empty.
 */
#include "qtlog/qt_messages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace qtlog {
namespace {

// Null until the install below has returned; a failure message in between is printed directly.
QtMessageHandler qtOwn = nullptr;

void DropAllButFailures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  if (qtOwn)
    qtOwn(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

void QuietUnless(const char* setting) {
  const char* value = std::getenv(setting);
  if (value && *value) return;
  qtOwn = qInstallMessageHandler(DropAllButFailures);
}

}  // namespace qtlog
