#include "receiver_sim/cursorreceiver.h"

#include "receiver_sim/receiversim.h"

#include <QImage>
#include <QNetworkDatagram>
#include <QtEndian>

namespace receiversim {

CursorReceiver::CursorReceiver(ReceiverSim *sim, QObject *parent)
    : QObject(parent), m_sim(sim), m_socket(this)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &CursorReceiver::onReadyRead);
}

bool CursorReceiver::bind(const QHostAddress &address, quint16 port)
{
    if (!m_socket.bind(address, port)) {
        qWarning("receiver-sim: cursor cannot bind %s:%u: %s", qPrintable(address.toString()), port,
                 qPrintable(m_socket.errorString()));
        return false;
    }
    return true;
}

void CursorReceiver::onReadyRead()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram dg = m_socket.receiveDatagram();
        if (m_sim->fault(Channel::Cursor).fault == Fault::RefuseConnections)
            continue;
        handle(dg.data(), QStringLiteral("%1:%2").arg(dg.senderAddress().toString()).arg(dg.senderPort()));
    }
}

void CursorReceiver::handle(const QByteArray &d, const QString &peer)
{
    const uchar *p = reinterpret_cast<const uchar *>(d.constData());
    QString error;
    SimCursor cur;
    if (d.size() < 32) {
        error = QStringLiteral("datagram of %1 bytes is shorter than the header").arg(d.size());
    } else {
        const quint32 magic = qFromLittleEndian<quint32>(p);
        const quint32 visible = qFromLittleEndian<quint32>(p + 4);
        cur.x = qFromLittleEndian<qint32>(p + 8);
        cur.y = qFromLittleEndian<qint32>(p + 12);
        const quint32 n = qFromLittleEndian<quint32>(p + 16);
        bool zero = true;
        for (int i = 20; i < 32; ++i)
            zero = zero && p[i] == 0;
        if (magic != 0x2929)
            error = QStringLiteral("magic %1 instead of 0x2929").arg(magic, 0, 16);
        else if (visible > 1)
            error = QStringLiteral("visible field %1").arg(visible);
        else if (!zero)
            error = QStringLiteral("header bytes 20-31 are not zero");
        else if (quint64(n) + 32 != quint64(d.size()))
            error = QStringLiteral("PNG length %1 does not match the datagram size %2").arg(n).arg(d.size());
        else {
            cur.visible = visible == 1;
            cur.pngLength = int(n);
            if (n > 0) {
                const QImage img = QImage::fromData(d.mid(32), "PNG");
                if (img.isNull())
                    error = QStringLiteral("the image is not a PNG");
                cur.imageSize = img.size();
            }
        }
    }
    if (!error.isEmpty()) {
        qWarning("receiver-sim: cursor: bad datagram from %s: %s", qPrintable(peer), qPrintable(error));
        m_sim->recorder()->record(Channel::Cursor, QStringLiteral("error"), d.left(32),
                                  {{QStringLiteral("error"), error}}, peer);
        return;
    }
    cur.valid = true;
    {
        QMutexLocker lock(&m_sim->m_mutex);
        ++m_sim->m_cursorDatagrams;
        m_sim->m_lastCursor = cur;
    }
    m_sim->recorder()->record(Channel::Cursor, QStringLiteral("cursor"), d.left(32),
                              {{QStringLiteral("visible"), cur.visible},
                               {QStringLiteral("x"), cur.x},
                               {QStringLiteral("y"), cur.y},
                               {QStringLiteral("pngLength"), cur.pngLength},
                               {QStringLiteral("imageWidth"), cur.imageSize.width()},
                               {QStringLiteral("imageHeight"), cur.imageSize.height()}},
                              peer);
}

} // namespace receiversim
