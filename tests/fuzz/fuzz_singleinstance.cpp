// libFuzzer target: what a second copy of the client writes to the first over the
// instance channel (the initial record, then the start-argument message), read by the
// primary exactly as a connection of another copy.
#include "fuzzsupport.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdlib>

// The channel's path sits with the application's private part; reach it without
// widening its class.
#define private public
#include "shell/single_instance/singleapplication.h"
#undef private
#include "shell/single_instance/singleapplicationprivate.h"

namespace {
SingleApplication *g_app = nullptr;
QString g_path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::quiet();
    // A runtime folder of our own: no other copy's channel, and none left behind.
    static QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new SingleApplication(*argc, *argv);
    if (!g_app->isPrimary())
        std::abort();
    g_path = g_app->d->serverPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QLocalSocket client;
    client.connectToServer(g_path);
    if (!client.waitForConnected(1000))
        std::abort();
    client.write(reinterpret_cast<const char *>(data), qint64(size));
    client.flush();
    client.waitForBytesWritten(100);
    client.disconnectFromServer();
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
