#pragma once
#include <QByteArray>
#include <QImage>
#include <QPoint>

// One cursor datagram: a 32-byte little-endian header and the pointer image as PNG.
namespace CursorPacket {
constexpr quint32 CURSOR_PACKET_MAGIC = 0x2929;
constexpr int HeaderSize = 32;
constexpr int MaxPngBytes = 1350; // larger images go out re-encoded at 16 x 16

QByteArray header(bool visible, qint32 x, qint32 y, quint32 pngLength);
// PNG of the image; re-encoded at 16 x 16 when the first PNG is too long. Empty for a null image.
QByteArray encodePng(const QImage &image);
// A pointer shows only when its image has at least one pixel that is not fully
// transparent: programs hide the pointer by giving it a blank shape.
bool isVisible(const QImage &image);
// The image's top-left corner in the 1920 x 1080 space of the receiver.
QPoint scaleToReceiver(const QPoint &topLeft, int screenWidth, int screenHeight);
} // namespace CursorPacket
