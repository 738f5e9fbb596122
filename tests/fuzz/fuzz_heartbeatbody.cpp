// libFuzzer target: the JSON body of the heartbeat's OPTIONS answer ("command").
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

// The body reader is the worker's own; reach it without widening its class.
#define private public
#include "connect/desktop_heartbeat.h"
#undef private

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    fuzz::ensureApp();
    static desktop_heartbeat *heartbeat = new desktop_heartbeat("127.0.0.1", 9); // never started
    heartbeat->handleBody(fuzz::bytes(data, size));
    return 0;
}
