// libFuzzer target: receiver text on the JSON control channel.
#include "connect/messenger.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <cstdint>
#include <cstdlib>

namespace {
// Kept for the life of the process: the fuzzer ends it with exit().
QCoreApplication *g_app = nullptr;
Messenger *g_messenger = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_app = new QCoreApplication(*argc, *argv);
    QTcpServer probe; // a loopback port nobody listens on
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    g_messenger = new Messenger("127.0.0.1", port);
    // The socket worker must be gone before the logger and Qt tear down.
    std::atexit([] { g_messenger->dealDisconnect(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_messenger->dealStateMessage(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    QCoreApplication::processEvents();
    return 0;
}
