#include "api/apistarter.h"

#include "api/apicontroller.h"
#include "api/apimessagehandlers.h"
#include "api/devicesmanager.h"
#include "api/vornixtcpserver.h"
#include "shell/logging/qslog.h"

#include <QCoreApplication>

VornixTCPServer *startLocalControlApi(const ApiSettingWriters &writers)
{
    static VornixTCPServer *server = nullptr;
    if (server)
        return server;
    const int port = apiReadListenPort();
    if (port == 0)
        return nullptr;
    // Both live in the caller's (GUI) thread; discovery starts now, so the first
    // device list already holds what it found.
    ApiController *controller = ApiController::instance();
    controller->setSettingWriters(writers);
    controller->setDevices(DevicesManager::instance());
    static ApiMessageHandlers handlers;
    server = new VornixTCPServer(&handlers);
    if (!server->listen(quint16(port))) {
        QLOG_ERROR() << "local control API could not listen on 127.0.0.1 port" << port;
        delete server;
        server = nullptr;
        return nullptr;
    }
    // Connection threads end before the process tears down the handlers they call.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        delete server;
        server = nullptr;
        ApiController::instance()->shutdown();
    });
    return server;
}
