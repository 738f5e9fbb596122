/*
 * Runs both ends of the channel between copies. The primary listens on a local socket and marks
 * itself in the shared block; another copy connects and first sends a record with the shared name,
 * a type, its number and a checksum. Only after that record checks out are the connection's
 * signals wired, and whatever follows it is emitted as receivedMessage. The block must be attached
 * before its flag or counter is touched, and the caller holds its lock while the primary's role is
 * tested or taken.
 */
#include "shell/single_instance/singleapplicationprivate.h"

#include "platform/folders/runtimedir.h"
#include "platform/sharedmem/sharedsegment.h"
#include "shell/single_instance/instanceprotocol.h"
#include "shell/single_instance/singleapplication.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

namespace {
// Held by the primary for its whole life; the kernel drops it when the primary dies.
constexpr int PrimaryMark = 0;
} // namespace

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication *q) : q_ptr(q) {}

SingleApplicationPrivate::~SingleApplicationPrivate()
{
    if (socket) {
        socket->close();
        delete socket;
        socket = nullptr;
    }
    if (memory && memory->isAttached()) {
        // The server, the flag and the mark go together under the lock, so a copy that is starting
        // sees either a whole primary or none.
        memory->lock();
        // Only the primary has a server; a secondary must leave the flag and mark alone, since
        // they belong to another copy.
        if (server) {
            server->close();
            delete server;
            server = nullptr;
            static_cast<char *>(memory->data())[0] = 0;
            memory->releaseMark(PrimaryMark);
        }
        memory->unlock();
    }
    delete memory;
    memory = nullptr;
}

QString SingleApplicationPrivate::genBlockServerName()
{
    return instanceprotocol::blockName();
}

QString SingleApplicationPrivate::serverPath() const
{
    return platform::runtimeDir() + QLatin1Char('/') + blockServerName;
}

bool SingleApplicationPrivate::primaryAlive() const
{
    // The flag alone can outlive a crash, while the kernel drops the mark; both must hold.
    const char flag = static_cast<const char *>(memory->data())[0];
    return flag != 0 && memory->markHeldByOther(PrimaryMark);
}

void SingleApplicationPrivate::startPrimary(bool reset)
{
    // A socket file left by a primary that died would make listen() fail.
    QLocalServer::removeServer(serverPath());
    server = new QLocalServer();
    // Must be set before listen, which applies the access rights when it creates the socket.
    server->setSocketOptions((options & SingleApplication::UserOnly)
                                 ? QLocalServer::UserAccessOption
                                 : QLocalServer::WorldAccessOption);
    server->listen(serverPath());
    connect(server, &QLocalServer::newConnection, this,
            &SingleApplicationPrivate::slotConnectionEstablished);

    memory->claimMark(PrimaryMark);
    auto *block = static_cast<char *>(memory->data());
    // Set after listen and within the caller's lock, so a copy that reads the flag finds the
    // socket already set up.
    block[0] = 1;
    // A fresh block starts counting at 0. After a takeover the old count stays, because
    // secondaries of the dead primary may still run under their numbers.
    if (reset)
        qToLittleEndian<quint32>(0, block + 4);
    instanceNumber = 0;
}

void SingleApplicationPrivate::connectToPrimary(int msecs, char type)
{
    if (!socket)
        socket = new QLocalSocket();
    // The record opens a connection and is sent once; on a connection already open it would reach
    // the primary as message data.
    if (socket->state() == QLocalSocket::ConnectedState)
        return;
    if (socket->state() == QLocalSocket::UnconnectedState
        || socket->state() == QLocalSocket::ClosingState)
        socket->connectToServer(serverPath(), QIODevice::ReadWrite);
    // A local connection is often made at once, so the wait is needed only while still connecting.
    // There is no result: callers look at the socket's state.
    if (socket->state() == QLocalSocket::ConnectingState)
        socket->waitForConnected(msecs);
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(instanceprotocol::initialRecord(blockServerName, type, instanceNumber));
        socket->flush();
        socket->waitForBytesWritten(msecs);
    }
}

void SingleApplicationPrivate::slotConnectionEstablished()
{
    QLocalSocket *next = server->nextPendingConnection();
    if (!next)
        return;
    // The connection can arrive before its first bytes. This wait comes on top of the 200 ms
    // shared by all reads below, so a silent peer costs about 100 ms more than that.
    if (next->bytesAvailable() <= 0)
        next->waitForReadyRead(100);

    const QByteArray name = blockServerName.toLatin1();
    auto reject = [next]() {
        next->close();
        next->deleteLater();
    };
    // Reads exactly n bytes or fails; the record may still be arriving, but a
    // trickling peer cannot hold the GUI thread beyond one short deadline.
    QElapsedTimer clock;
    clock.start();
    auto readExact = [next, &clock](qint64 n, QByteArray *out) {
        out->clear();
        while (out->size() < n) {
            // What is left of the common deadline: after 150 ms a read may wait 50 ms more. Bytes
            // that have already arrived are still taken after the deadline.
            const int left = int(200 - clock.elapsed());
            if (next->bytesAvailable() <= 0 && (left <= 0 || !next->waitForReadyRead(left)))
                return false;
            // Never asks for more than is missing, so message bytes behind the record stay in the
            // socket for slotDataAvailable.
            out->append(next->read(n - out->size()));
        }
        return true;
    };

    QByteArray got;
    if (!readExact(name.size(), &got) || got != name)
        return reject();
    QByteArray typeByte;
    if (!readExact(1, &typeByte))
        return reject();
    const char type = typeByte.at(0);
    if (type != instanceprotocol::TypeNewInstance && type != instanceprotocol::TypeReconnect
        && type != instanceprotocol::TypeSecondary)
        return reject();
    QByteArray numberBytes;
    if (!readExact(4, &numberBytes))
        return reject();
    const quint32 number = qFromLittleEndian<quint32>(numberBytes.constData());
    // Computed before reading, because its length of one or two bytes tells how much to read.
    const QByteArray expected = instanceprotocol::checksumText(
        instanceprotocol::crc16x25(name + typeByte + numberBytes));
    QByteArray checksum;
    if (!readExact(expected.size(), &checksum) || checksum != expected)
        return reject();

    // The number from the record is bound into both handlers, since later data does not carry it.
    connect(next, &QLocalSocket::aboutToClose, this,
            [this, next, number]() { slotClientConnectionClosed(next, number); });
    connect(next, &QLocalSocket::readyRead, this,
            [this, next, number]() { slotDataAvailable(next, number); });

    // A reconnect stays silent. A secondary is announced only if this primary was itself started
    // with NotifySecondaryStart.
    if (type == instanceprotocol::TypeNewInstance
        || (type == instanceprotocol::TypeSecondary
            && (options & SingleApplication::NotifySecondaryStart)))
        emit q_ptr->instanceStarted();

    // Data that came along with the record may have raised readyRead before the handler was
    // connected, so it is fetched here or could lie unread.
    if (next->bytesAvailable() > 0)
        slotDataAvailable(next, number);
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket *from, uint instanceId)
{
    // Messages have no length or end mark: one signal carries whatever has arrived, so quick
    // writes can come joined and a long one in pieces.
    const QByteArray data = from->readAll();
    if (!data.isEmpty())
        emit q_ptr->receivedMessage(instanceId, data);
}

void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket *from, uint instanceId)
{
    // aboutToClose comes before the socket closes, so the last bytes can still be read.
    if (from->bytesAvailable() > 0)
        slotDataAvailable(from, instanceId);
    // Deleted later because this runs inside the socket's own signal.
    from->deleteLater();
}
