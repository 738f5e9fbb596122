#include "shell/logging/qtmessages.h"

#include "shell/logging/qslog.h"

#include <QDateTime>
#include <QMutex>
#include <QPair>
#include <QVector>

#include <cstdlib>

namespace QsLogging {

Level consoleLevel(const QStringList &arguments, const QByteArray &levelVariable)
{
    if (arguments.contains(QLatin1String("--verbose")))
        return DebugLevel;
    const QString wanted = QString::fromLatin1(levelVariable).trimmed().toUpper();
    if (!wanted.isEmpty()) {
        // "debug", "info", "warn", "error", "fatal", "trace" in any letter case.
        for (int l = TraceLevel; l < OffLevel; ++l) {
            if (levelToText(l).trimmed() == wanted)
                return Level(l);
        }
    }
    return WarnLevel;
}

bool isDroppedQtMessage(QtMsgType type, const QString &message)
{
    // The main window's slots on_clicked_connect_device and on_btn_shortcut_select_clicked
    // keep their names (the connection helper's signals and the shortcut button are wired
    // to them by hand), and the form's automatic wiring reports that no signal of that
    // name exists. These exact texts, and nothing else, say nothing a user can act on.
    static const char *const dropped[] = {
        "QMetaObject::connectSlotsByName: No matching signal for "
        "on_clicked_connect_device(QString,bool,QString,bool,bool,bool,bool,QString,bool,bool,int)",
        "QMetaObject::connectSlotsByName: No matching signal for "
        "on_clicked_connect_device(QString,bool,QString,bool,bool,bool,bool,QString,bool,bool)",
        "QMetaObject::connectSlotsByName: No matching signal for on_btn_shortcut_select_clicked()",
    };
    if (type != QtWarningMsg)
        return false;
    for (const char *text : dropped) {
        if (message == QLatin1String(text))
            return true;
    }
    return false;
}

namespace {

Level levelOfType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return DebugLevel;
    case QtInfoMsg:
        return InfoLevel;
    case QtWarningMsg:
        return WarnLevel;
    case QtCriticalMsg:
        return ErrorLevel;
    case QtFatalMsg:
        return FatalLevel;
    }
    return InfoLevel;
}

} // namespace

Level qtMessageLevel(QtMsgType type, const QString &message)
{
    // Qt's answer where the desktop has no program to open a folder with (Get Logs,
    // the log folder): the client says itself what was not shown and where the file
    // is, so Qt's line without that is a debug line.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Unable to detect a launcher for '")))
        return DebugLevel;
    return levelOfType(type);
}

namespace {

// Messages from before the logger has a destination (the translator is loaded before
// the log opens) wait here for the first destinations.
QMutex sEarlyMutex;
QVector<QPair<QString, Level>> sEarly;
bool sEarlyDone = false;
constexpr int MaxEarlyMessages = 200;

void handleQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isDroppedQtMessage(type, message))
        return;
    const Level level = qtMessageLevel(type, message);
    bool early = false;
    {
        QMutexLocker lock(&sEarlyMutex);
        early = !sEarlyDone;
    }
    // Before the log opens its level is not set yet: every message waits.
    if (early || Logger::instance().loggingLevel() <= level) {
        // Release builds give no source position: such lines name the message's
        // category instead ("qt" for Qt's default one), with line 0.
        const char *category = context.category ? context.category : "default";
        QString text;
        QDebug line(&text);
        line.noquote();
        if (context.file)
            line << sourcePath(context.file) << '@' << context.line;
        else if (qstrcmp(category, "default") == 0)
            line << "qt" << '@' << 0;
        else
            line << category << '@' << 0;
        line << message;
        const QString full = levelToText(level) + QLatin1Char(' ')
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                             + QLatin1Char(' ') + text;
        {
            QMutexLocker lock(&sEarlyMutex);
            if (!sEarlyDone) {
                if (sEarly.size() < MaxEarlyMessages)
                    sEarly.append(qMakePair(full, level));
                return;
            }
        }
        Logger::instance().write(full, level);
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void installQtMessageHandler() { qInstallMessageHandler(handleQtMessage); }

void logEarlyQtMessages()
{
    QVector<QPair<QString, Level>> early;
    {
        QMutexLocker lock(&sEarlyMutex);
        sEarlyDone = true;
        early.swap(sEarly);
    }
    for (const auto &m : qAsConst(early)) {
        if (Logger::instance().loggingLevel() <= m.second)
            Logger::instance().write(m.first, m.second);
    }
}

} // namespace QsLogging
