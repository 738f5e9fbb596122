#include "shell/logging/qtmessages.h"

#include "shell/logging/qslog.h"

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

Level levelOf(QtMsgType type)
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

void handleQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isDroppedQtMessage(type, message))
        return;
    const Level level = levelOf(type);
    if (Logger::instance().loggingLevel() <= level) {
        // Qt's release builds give no source position: such lines name "qt" and the
        // message's category instead.
        const QString category = QString::fromLatin1(context.category ? context.category : "default");
        Logger::Helper helper(level); // writes the line when it goes
        QDebug &line = helper.stream().noquote();
        if (context.file)
            line << sourcePath(context.file) << '@' << context.line;
        else
            line << "qt" << '@' << 0;
        if (category != QLatin1String("default"))
            line << QLatin1Char('[') + category + QLatin1Char(']');
        line << message;
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void installQtMessageHandler() { qInstallMessageHandler(handleQtMessage); }

} // namespace QsLogging
