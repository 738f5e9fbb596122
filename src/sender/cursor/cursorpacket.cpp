/*
 * Builds the parts of one pointer datagram and decides whether there is a pointer to draw at all.
 * The sending loop asks isVisible first, maps the corner with scaleToReceiver, then encodes the
 * image, because header needs the finished PNG's byte count. No state is kept between calls.
 */
#include "sender/cursor/cursorpacket.h"

#include <QBuffer>
#include <QtEndian>

namespace CursorPacket {

QByteArray header(bool visible, qint32 x, qint32 y, quint32 pngLength)
{
    // Bytes 20 to 31 are never written below, so this fill is what makes them zero.
    QByteArray h(HeaderSize, '\0');
    uchar *p = reinterpret_cast<uchar *>(h.data());
    qToLittleEndian<quint32>(CURSOR_PACKET_MAGIC, p);
    qToLittleEndian<quint32>(visible ? 1 : 0, p + 4);
    qToLittleEndian<qint32>(visible ? x : 0, p + 8);
    qToLittleEndian<qint32>(visible ? y : 0, p + 12);
    qToLittleEndian<quint32>(pngLength, p + 16);
    return h;
}

static QByteArray savePng(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray encodePng(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray png = savePng(argb);
    // The aspect ratio is kept, so a 64 x 32 pointer shrinks to 16 x 8.
    if (png.size() > MaxPngBytes)
        png = savePng(argb.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return png;
}

QPoint scaleToReceiver(const QPoint &topLeft, int screenWidth, int screenHeight)
{
    if (screenWidth <= 0 || screenHeight <= 0)
        return topLeft;
    // On a 2560 wide screen x = 960 gives 720.5, so 720; on a 1920 wide one x = -10 gives -9.5, so
    // -9.
    const float x = float(topLeft.x() * 1920) / float(screenWidth) + 0.5f;
    const float y = float(topLeft.y() * 1080) / float(screenHeight) + 0.5f;
    return QPoint(int(x), int(y)); // truncates toward zero, as the receiver expects
}

bool isVisible(const QImage &image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return !image.isNull();
    const QImage argb = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Alpha is the top byte in both accepted formats.
            if (line[x] >> 24)
                return true;
        }
    }
    return false;
}

} // namespace CursorPacket
