/*
 * Lists the 23 commands the API accepts. ApiController::runCommand() holds its own table with the
 * same keys in the same order, so a new command has to be added in both places.
 */
#include "api/apicommandnames.h"

const QStringList &ApiCommandNames()
{
    // Built at the first call and kept until exit, so the returned reference stays valid for
    // callers.
    static const QStringList names = {
        QStringLiteral("startShareScreen"),  QStringLiteral("stopShareScreen"),
        QStringLiteral("startTVMirror"),     QStringLiteral("stopTVMirror"),
        QStringLiteral("stopRunning"),       QStringLiteral("getShareScreenState"),
        QStringLiteral("setShareScreenTouchable"), QStringLiteral("setTVMirrorTitle"),
        QStringLiteral("setTVMirrorIcon"),   QStringLiteral("getDeviceList"),
        QStringLiteral("connectDevice"),     QStringLiteral("disconnectDevice"),
        QStringLiteral("checkPassword"),     QStringLiteral("startControlServer"),
        QStringLiteral("stopControlServer"), QStringLiteral("controlServerRequestCast"),
        QStringLiteral("setShareScreenVolume"), QStringLiteral("pauseShareScreen"),
        QStringLiteral("resumeShareScreen"), QStringLiteral("setClientName"),
        QStringLiteral("getClientName"),     QStringLiteral("controlServerCancelFullScreen"),
        QStringLiteral("getExtraInfo"),
    };
    return names;
}
