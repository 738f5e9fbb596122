#pragma once
// Qt's own messages (qDebug ... qFatal, from Qt and from code that uses them) go
// through the logger, so they reach its console and file destinations in its format.

#include "shell/logging/qsloglevel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace QsLogging {

// The level of the console destination: Warnings and above, unless the arguments hold
// "--verbose" or PALVENTO_LOG_LEVEL names a level ("debug", "info", "trace", ...).
Level consoleLevel(const QStringList &arguments, const QByteArray &levelVariable);

// True for the Qt messages the logger drops (see the .cpp for why).
bool isDroppedQtMessage(QtMsgType type, const QString &message);

// The level a Qt message is logged at: its own, but for the known lines that say
// nothing a user needs to see (see the .cpp).
Level qtMessageLevel(QtMsgType type, const QString &message);

// Installs the handler that hands Qt's messages to the logger. Until
// logEarlyQtMessages() is called (once the log's destinations are there) they are
// kept, then written in their order.
void installQtMessageHandler();
void logEarlyQtMessages();

} // namespace QsLogging
