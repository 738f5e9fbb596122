/*
 * Turns audio datagrams into packet counts, error counts and signal levels. The socket's readyRead
 * signal drains the queue into handle(), which checks the header, tracks the sequence, decodes the
 * payload and then updates the ReceiverSim totals under its mutex. The sequence state, the decoder
 * and the running level window belong to this object and carry over from packet to packet.
 * Malformed packets are recorded as errors and leave all of that state untouched.
 */
#include "receiver_sim/audioreceiver.h"

#include "receiver_sim/aacelddecoder.h"
#include "receiver_sim/receiversim.h"

#include <QNetworkDatagram>
#include <QtEndian>

#include <cmath>

namespace receiversim {

static const int kHeader = 12;
static const int kMaxDatagram = 2048;

AudioReceiver::AudioReceiver(ReceiverSim *sim, QObject *parent)
    : QObject(parent), m_sim(sim), m_socket(this)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &AudioReceiver::onReadyRead);
}

AudioReceiver::~AudioReceiver() = default;

bool AudioReceiver::bind(const QHostAddress &address, quint16 port)
{
    if (!m_socket.bind(address, port)) {
        qWarning("receiver-sim: audio cannot bind %s:%u: %s", qPrintable(address.toString()), port,
                 qPrintable(m_socket.errorString()));
        return false;
    }
    return true;
}

void AudioReceiver::onReadyRead()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram dg = m_socket.receiveDatagram();
        // Tested after the read on purpose: a datagram left in the queue would keep this loop
        // spinning.
        if (m_sim->fault(Channel::Audio).fault == Fault::RefuseConnections)
            continue;
        handle(dg.data(), QStringLiteral("%1:%2").arg(dg.senderAddress().toString()).arg(dg.senderPort()));
    }
}

void AudioReceiver::handle(const QByteArray &d, const QString &peer)
{
    const uchar *p = reinterpret_cast<const uchar *>(d.constData());
    QString error;
    // The length test has to come first, because the later ones index bytes up to p[11].
    if (d.size() < kHeader)
        error = QStringLiteral("datagram of %1 bytes is shorter than the header").arg(d.size());
    else if (d.size() > kMaxDatagram)
        error = QStringLiteral("datagram of %1 bytes exceeds %2").arg(d.size()).arg(kMaxDatagram);
    else if (p[0] != 0x80 || p[1] != 0x60)
        error = QStringLiteral("header starts %1 instead of 8060").arg(QString::fromLatin1(d.left(2).toHex()));
    else if (p[8] != 1 || p[9] != 0 || p[10] != 0 || p[11] != 0)
        error = QStringLiteral("header bytes 8-11 are %1 instead of 01000000").arg(QString::fromLatin1(d.mid(8, 4).toHex()));
    if (!error.isEmpty()) {
        qWarning("receiver-sim: audio: bad packet from %s: %s", qPrintable(peer), qPrintable(error));
        m_sim->recorder()->record(Channel::Audio, QStringLiteral("error"), d.left(32),
                                  {{QStringLiteral("error"), error}}, peer);
        return;
    }
    const quint16 seq = qFromBigEndian<quint16>(p + 2);
    const quint32 tick = qFromBigEndian<quint32>(p + 4);
    // The first packet counts as in order, whatever its number. The expectation then follows the
    // packet just seen, so 5, 6, 8, 9 gives one error, at 8, and the quint16 cast lets 65535 be
    // followed by 0.
    const bool inOrder = !m_haveSeq || seq == m_nextSeq;
    m_haveSeq = true;
    m_nextSeq = quint16(seq + 1);
    const QByteArray payload = d.mid(kHeader);

    // Created on the first valid packet and then kept, so a configuration stored in m_asc after
    // that has no effect here. The mutex is held only for the copy.
    if (!m_decoder) {
        QByteArray asc;
        {
            QMutexLocker lock(&m_sim->m_mutex);
            asc = m_sim->m_asc;
        }
        if (asc.isEmpty())
            asc = AacEldDecoder::defaultConfig();
        m_decoder.reset(new AacEldDecoder(asc));
    }
    QVector<qint16> pcm;
    int channels = 0, rate = 0;
    const bool ok = m_decoder->decode(payload, pcm, channels, rate);
    {
        QMutexLocker lock(&m_sim->m_mutex);
        ++m_sim->m_audioPackets;
        if (!inOrder)
            ++m_sim->m_audioSeqErrors;
        if (!ok) {
            ++m_sim->m_audioDecodeErrors;
        } else if (channels > 0) {
            m_sim->m_audioSamples += pcm.size() / channels;
            for (qint16 s : qAsConst(pcm)) {
                const double v = std::abs(double(s)) / 32768.0;
                m_sim->m_audioPeak = std::max(m_sim->m_audioPeak, v);
                m_windowSum += v * v;
            }
            m_windowCount += pcm.size();
            // The level is published about once per second of audio: at 44100 Hz stereo the window
            // needs 88200 values, which 960-value packets reach on the 92nd.
            if (m_windowCount >= qint64(rate > 0 ? rate : 44100) * channels) {
                m_sim->m_audioRms = std::sqrt(m_windowSum / double(m_windowCount));
                m_windowSum = 0;
                m_windowCount = 0;
            } else if (m_sim->m_audioRms == 0 && m_windowCount > 0) {
                m_sim->m_audioRms = std::sqrt(m_windowSum / double(m_windowCount));
            }
        }
    }
    m_sim->recorder()->record(Channel::Audio, QStringLiteral("packet"), d.left(kHeader),
                              {{QStringLiteral("sequence"), seq},
                               {QStringLiteral("tick"), tick},
                               {QStringLiteral("length"), payload.size()},
                               {QStringLiteral("inOrder"), inOrder},
                               {QStringLiteral("decoded"), ok},
                               {QStringLiteral("samples"), channels > 0 ? pcm.size() / channels : 0}},
                              peer);
}

} // namespace receiversim
