/*
 * Polls a receiver over UDP for pictures of its screen and joins the answering pieces into whole
 * JPEGs. ImageLoader::run alternates between draining the socket and sending a request; each
 * datagram goes through onDatagram to the assembler, and finished pictures leave by
 * imageLoadSuccess. The assembler is one static object without a lock, so two loaders must not run
 * at once. It relies on the order of the pieces: a gap spoils the current picture, and the next
 * close makes the state valid again.
 */
#include "receiving/preview/imageloader.h"

#include "platform/tick.h"
#include "shell/logging/qslog.h"

#include <QHostAddress>
#include <QMetaType>
#include <QUdpSocket>

namespace {
// run reads the port once, when it connects, so setPortForTesting has to come before the start.
quint16 &loaderPort()
{
    static quint16 port = ImageLoader::DefaultPort;
    return port;
}
constexpr int CommandScreenCap = 26;
} // namespace

// With count 3, pieces 1, 2 and 3 are appended in turn, and piece 3 closes the picture if the
// collected bytes add up to total. The first picture after a reset is not returned, because
// pictureValid starts false and turns true only at a close.
QVector<QByteArray> ScreenPictureAssembler::onDatagram(const QByteArray &d)
{
    QVector<QByteArray> done;
    if (d.size() < HeaderBytes) {
        ++rejected;
        QLOG_WARN() << "screen picture datagram too short:" << d.size();
        return done;
    }
    // Other kinds are skipped without counting as rejected.
    if (ImageLoader::readBigEndian32(d, 0) != 1)
        return done;
    const int total = int(ImageLoader::readBigEndian32(d, 16));
    const int piece = int(ImageLoader::readBigEndian32(d, 20));
    const int count = int(ImageLoader::readBigEndian32(d, 24));
    const quint32 length = ImageLoader::readBigEndian32(d, 36);
    const int tag = int(ImageLoader::readBigEndian32(d, 40));
    // A 1044-byte datagram may claim at most 1000 bytes. The subtraction relies on the size check
    // above; a negative result would become a huge unsigned number.
    if (length > quint32(d.size() - HeaderBytes)) {
        ++rejected;
        QLOG_WARN() << "screen picture piece longer than its datagram:" << length << d.size();
        return done;
    }
    const char *bytes = d.constData() + HeaderBytes;
    auto append = [&] {
        if (pictureBuffer.size() + int(length) > MaxPictureBytes) {
            QLOG_WARN() << "screen picture larger than" << MaxPictureBytes << "bytes: dropped";
            pictureBuffer.clear();
            pictureValid = false;
            return;
        }
        pictureBuffer.append(bytes, int(length));
    };
    const int previous = lastPiece;
    // The last piece closes the picture even after a gap, and the length check then refuses it: a
    // jump from piece 3 to 5 of 5 leaves the buffer short by piece 4.
    if (previous > 0 && previous < count && piece == count) {
        lastPiece = 0;
        append();
        if (pictureValid && total == pictureBuffer.size())
            done << QByteArray(pictureBuffer.constData(), pictureBuffer.size());
        pictureValid = true;
        pictureBuffer.clear();
    } else if (piece != 0) {
        lastPiece = piece;
        if (piece < 0) {
            pictureValid = false;
        } else if (qint64(piece) == qint64(previous) + 1) {
            // Compared in 64 bits, as previous + 1 would overflow an int at 2147483647.
            append();
        } else {
            pictureValid = false; // a piece was skipped or repeated
        }
    } else if (previous == 0) {
        append();
    } else if (previous > 0) {
        // Piece 0 after a running count begins a new picture: the old buffer is returned or
        // dropped, then this piece becomes the first of the next.
        lastPiece = 0;
        if (pictureValid && pictureBuffer.size() > lastTotalLength + 2500) {
            done << QByteArray(pictureBuffer.constData(), pictureBuffer.size());
            QLOG_DEBUG() << "Play imgage...";
        }
        pictureValid = true;
        pictureBuffer.clear();
        append();
    } else {
        // Reached when the previous piece number was negative. Counting restarts, but the picture
        // stays spoiled until the next close.
        lastPiece = 0;
        pictureValid = false;
    }
    lastTotalLength = total;
    lastTag = tag;
    return done;
}

ImageLoader::ImageLoader(const QString &ip) : receiverIp(ip)
{
    qRegisterMetaType<QByteArray>("QByteArray");
}

// Stopped here because run and receiverIp belong to this class and are gone once its destructor
// has ended.
ImageLoader::~ImageLoader() { stop(); }

void ImageLoader::setPortForTesting(quint16 port) { loaderPort() = port; }

ScreenPictureAssembler &ImageLoader::assembler()
{
    static ScreenPictureAssembler state;
    return state;
}

// Builds 50 bytes: the command at offset 0, the text length 12 at offset 12, the text in bytes 20
// to 31, zeros elsewhere.
QByteArray ImageLoader::screenCapRequest()
{
    QByteArray d(50, '\0');
    writeBigEndian32(d, 0, CommandScreenCap);
    const QByteArray text("getScreenCap");
    writeBigEndian32(d, 12, quint32(text.size()));
    d.replace(20, text.size(), text);
    return d;
}

void ImageLoader::sendScreenCapRequest(QUdpSocket *socket)
{
    socket->write(screenCapRequest());
    socket->flush();
}

void ImageLoader::onDatagram(const QByteArray &datagram)
{
    for (const QByteArray &picture : assembler().onDatagram(datagram))
        emit imageLoadSuccess(picture);
}

void ImageLoader::run()
{
    // Created inside run so that the socket belongs to the thread that uses it.
    auto *socket = new QUdpSocket;
    // Connected: it sends to and only hears from the receiver's port.
    socket->connectToHost(QHostAddress(receiverIp), loaderPort(), QIODevice::ReadWrite);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    quint32 lastRequest = 0;
    bool first = true;
    while (keepRunning()) {
        while (keepRunning() && socket->hasPendingDatagrams()) {
            const qint64 size = socket->pendingDatagramSize();
            // The pending size can be -1, which must not reach the array's constructor.
            QByteArray datagram(int(qMax<qint64>(size, 0)), '\0');
            const qint64 n = socket->readDatagram(datagram.data(), datagram.size());
            if (n < 0)
                break;
            datagram.truncate(int(n));
            onDatagram(datagram);
        }
        const quint32 now = platform::tickMs();
        // Unsigned subtraction survives the wrap of the tick count: from 4294967200 to 104 gives
        // 200, so a request is due.
        const quint32 since = quint32(now - lastRequest);
        // The flag sends the first request at once, whatever the clock reads. Past this branch
        // since is below 200, so the wait is 1 to 200 ms; at 150 it is up to 50.
        if (first || since >= quint32(RequestIntervalMs)) {
            first = false;
            sendScreenCapRequest(socket);
            lastRequest = now;
            continue;
        }
        // Sleep on the socket until a datagram comes or the next request is due.
        socket->waitForReadyRead(int(quint32(RequestIntervalMs) - since));
    }
    delete socket;
}

// An offset out of range gives 0, which looks like a real zero, so onDatagram checks for a full
// header first.
quint32 ImageLoader::readBigEndian32(const QByteArray &data, int offset)
{
    if (offset < 0 || offset + 4 > data.size())
        return 0;
    // Read as uchar, since a signed char of 0xFF would spread its sign into the upper bits.
    const uchar *p = reinterpret_cast<const uchar *>(data.constData()) + offset;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 ImageLoader::readBigEndian64(const QByteArray &data, int offset)
{
    if (offset < 0 || offset + 8 > data.size())
        return 0;
    return (quint64(readBigEndian32(data, offset)) << 32) | readBigEndian32(data, offset + 4);
}

// Never grows the array: a value that does not fit whole is not written.
void ImageLoader::writeBigEndian32(QByteArray &data, int offset, quint32 value)
{
    if (offset < 0 || offset + 4 > data.size())
        return;
    data[offset] = char(value >> 24);
    data[offset + 1] = char(value >> 16);
    data[offset + 2] = char(value >> 8);
    data[offset + 3] = char(value);
}

// Looks only at the FF D8 and FF D9 markers at the two ends. At least 4 bytes are needed so that
// the pairs do not overlap.
bool ImageLoader::isCompleteJpeg(const QByteArray &data)
{
    return data.size() > 3 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 && uchar(data[data.size() - 2]) == 0xFF
        && uchar(data[data.size() - 1]) == 0xD9;
}
