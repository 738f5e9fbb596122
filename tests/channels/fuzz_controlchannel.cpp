// libFuzzer target: receiver text on the JSON control channel.
#include "connect/messenger.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <cstdint>
#include <memory>

namespace {
std::unique_ptr<QCoreApplication> g_app;
std::unique_ptr<Messenger> g_messenger;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_app = std::make_unique<QCoreApplication>(*argc, *argv);
    QTcpServer probe; // a loopback port nobody listens on
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    g_messenger = std::make_unique<Messenger>("127.0.0.1", port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_messenger->dealStateMessage(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    QCoreApplication::processEvents();
    return 0;
}
