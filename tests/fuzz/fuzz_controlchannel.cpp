// libFuzzer target: receiver text on the JSON control channel, through the whole
// receiving path: a real loopback connection, SocketOwner's line framing (chunks, zero
// bytes, unfinished lines) and the channel's handler of each line.
#include "connect/messenger.h"
#include "connect/socketowner.h"
#include "fuzzsupport.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdlib>

namespace {

struct Channel
{
    QTcpServer server;
    QTcpSocket *peer = nullptr; // the receiver's end
    SocketOwner *owner = nullptr;
    Messenger *messenger = nullptr;
    QSemaphore marks;
    QAtomicInt wanted{0};
};

Channel *g = nullptr;

QByteArray markLine(int n)
{
    return "{\"fuzzMark\":" + QByteArray::number(n) + "}\n";
}

void connectPeer()
{
    QElapsedTimer clock;
    clock.start();
    while (!g->server.hasPendingConnections() && clock.elapsed() < 10000) {
        g->server.waitForNewConnection(50);
        QCoreApplication::processEvents();
    }
    delete g->peer;
    g->peer = g->server.nextPendingConnection();
    if (!g->peer)
        std::abort(); // the channel never connected: nothing below would be fuzzed
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::quiet();
    fuzz::ensureApp();
    g = new Channel; // kept for the life of the process: the fuzzer ends it with exit()
    g->server.listen(QHostAddress::LocalHost, 0);
    // The channel's handler, fed by our own framing owner (its own owner dials a
    // port nobody listens on).
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int deadPort = probe.serverPort();
    probe.close();
    g->messenger = new Messenger(QStringLiteral("127.0.0.1"), deadPort);
    g->owner = new SocketOwner(QStringLiteral("127.0.0.1"), g->server.serverPort());
    g->owner->setRetryIntervalMs(50);
    QObject::connect(g->owner, &SocketOwner::receCmd, g->messenger, &Messenger::dealStateMessage,
                     Qt::DirectConnection);
    QObject::connect(
        g->owner, &SocketOwner::receCmd, g->owner,
        [](const QString &lines) {
            const int want = g->wanted.loadAcquire();
            if (lines.contains(QString::fromLatin1(markLine(want).trimmed())))
                g->marks.release();
        },
        Qt::DirectConnection);
    g->owner->start();
    connectPeer();
    std::atexit([] {
        g->messenger->dealDisconnect();
        g->owner->stop();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int n = 0;
    // Stay below the longest line the channel takes (a longer one closes it, tested elsewhere).
    const QByteArray input = fuzz::bytes(data, qMin<size_t>(size, 60000));
    const int mark = ++n;
    g->wanted.storeRelease(mark);
    g->marks.tryAcquire(g->marks.available()); // late copies of the previous mark
    g->peer->write(input);
    g->peer->write("\n");
    g->peer->flush();
    // A zero byte drops the rest of its read, so the mark is sent until one read has it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        g->peer->write(markLine(mark));
        g->peer->flush();
        g->peer->waitForBytesWritten(10);
        if (g->marks.tryAcquire(1, 20))
            break;
        QCoreApplication::processEvents();
        if (g->peer->state() != QAbstractSocket::ConnectedState)
            connectPeer();
    }
    QCoreApplication::processEvents();
    return 0;
}
