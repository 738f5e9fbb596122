/*
 * Runs a thread that sleeps on a UDP socket and turns stop requests into signalNotifyStatus. run
 * owns the socket and passes each datagram to processDatagram, which drops senders outside this
 * PC, splits the text into lines and parses each one. The atomic flags link the calling thread
 * with run: stopReceive raises mStopRequest and waits until run has cleared it.
 */
#include "shell/localcommunication/localconmunicationreceiver.h"

#include "shell/jsonvalue.h"
#include "shell/logging/qslog.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace {
QHostAddress plain(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4);
    QHostAddress out(address);
    out.setScopeId(QString());
    return out;
}
} // namespace

LocalConmunicationReceiver::LocalConmunicationReceiver(quint16 port) : mPort(port)
{
    Q_UNUSED(mReserved);
    Q_UNUSED(mUnused);
}

LocalConmunicationReceiver::~LocalConmunicationReceiver()
{
    // The thread must be over before the members that run uses, and the QThread itself, are
    // destroyed.
    stopReceive();
    wait();
}

void LocalConmunicationReceiver::startReceive()
{
    mStopRequest = 0;
    mRunning = 1;
    start(QThread::InheritPriority);
}

void LocalConmunicationReceiver::stopReceive()
{
    if (!isRunning())
        return;
    mStopRequest = 1;
    quit(); // the receive loop ends, also one that has not begun yet
    while (mStopRequest.load() && isRunning())
        QThread::msleep(20);
}

bool LocalConmunicationReceiver::isLocalSender(const QHostAddress &sender)
{
    const QHostAddress from = plain(sender);
    if (from.isNull())
        return false;
    if (from.isLoopback())
        return true;
    // The list is read anew for each sender that is not loopback, so a changed network is noticed.
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &a : own) {
        if (plain(a) == from)
            return true;
    }
    return false;
}

void LocalConmunicationReceiver::dealMessage(const QVariantMap &message)
{
    for (const QString &key : mWatchedKeys) {
        const auto it = message.constFind(key);
        if (it != message.constEnd() && !it.value().isNull() && key == QLatin1String("stopRunning"))
            emit signalNotifyStatus(StatusStopRequest);
    }
}

void LocalConmunicationReceiver::processDatagram(const QByteArray &datagram,
                                                 const QHostAddress &sender)
{
    qDebug() << "LocalConmunicationReceiver::run" << "data:" << datagram;
    if (!isLocalSender(sender))
        return;

    // Text ends at the first zero byte, so a sender may include its string terminator.
    const int zero = datagram.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? datagram : datagram.left(zero));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString &line : lines) {
        // A closing newline leaves an empty last piece, which would otherwise be logged as a parse
        // error.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = jsonFromNetwork(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            QLOG_ERROR() << "JsonParseError::" << int(error.error);
            QLOG_ERROR() << line;
            // A bad line costs only itself; the lines after it are still handled.
            continue;
        }
        if (!doc.isObject()) {
            QLOG_ERROR() << "Json is Null" << line;
            continue;
        }
        const QJsonObject object = doc.object();
        for (const QString &key : mWatchedKeys) {
            const auto value = object.value(key);
            // Only a missing or null value is passed over: {"stopRunning":false} still emits the
            // signal.
            if (value.isUndefined() || value.isNull())
                continue;
            QLOG_INFO() << "LocalConmunicationReceiver::run" << "Message: " << line;
            if (key == QLatin1String("stopRunning"))
                emit signalNotifyStatus(StatusStopRequest);
        }
    }
}

// The thread sleeps in its event loop until a datagram comes or a stop is requested.
void LocalConmunicationReceiver::run()
{
    // Created here and not in the constructor, so that the socket belongs to this thread and its
    // signals are handled in this event loop.
    mSocket = new QUdpSocket();
    mSocket->bind(QHostAddress::Any, mPort,
                  QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    const auto readPending = [this] {
        // One readyRead may stand for several datagrams, so the queue is emptied each time.
        while (!mPaused.load() && mSocket->hasPendingDatagrams()) {
            const qint64 size = mSocket->pendingDatagramSize();
            QByteArray datagram(int(qMax<qint64>(size, 0)), Qt::Uninitialized);
            QHostAddress sender;
            const qint64 got = mSocket->readDatagram(datagram.data(), datagram.size(), &sender);
            if (got < 0)
                break;
            datagram.truncate(int(got));
            processDatagram(datagram, sender);
        }
    };
    connect(mSocket, &QUdpSocket::readyRead, mSocket, readPending);
    readPending();
    // A stop requested before this point skips the event loop.
    if (mRunning.load() && !mStopRequest.load())
        exec();
    // The socket goes first and mStopRequest is cleared last, since stopReceive takes the cleared
    // flag as the end.
    delete mSocket;
    mSocket = nullptr;
    mRunning = 0;
    mStopRequest = 0;
}
