#pragma once
// The picture preview's worker: asks an older receiver for a picture of its
// screen five times a second ("getScreenCap" on UDP 48689) and puts the JPEG
// pieces that answer back together.

#include "shell/desktop_thread.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QUdpSocket;

// The reassembly of picture datagrams: a 44-byte big-endian header (kind,
// total length, piece number, piece count, piece length, tag) and one piece.
// One state for the process: it outlives a loader, so a restarted preview
// continues where the last one stopped.
class ScreenPictureAssembler {
public:
    static constexpr int HeaderBytes = 44;
    // A picture larger than this is not one: the collected pieces are dropped.
    static constexpr int MaxPictureBytes = 4 * 1024 * 1024;

    // One datagram; the complete pictures it closes (none or one).
    QVector<QByteArray> onDatagram(const QByteArray &datagram);
    void reset() { *this = ScreenPictureAssembler(); }

    QByteArray pictureBuffer;
    int lastPiece = 0;
    bool pictureValid = false;
    int lastTotalLength = 0;
    int lastTag = 0;
    int rejected = 0; // malformed datagrams seen (the tests read it)
};

class ImageLoader : public desktop_thread {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 48689;
    static constexpr int RequestIntervalMs = 200;
    static constexpr int ReceiveBufferBytes = 307200;

    explicit ImageLoader(const QString &receiverIp);
    ~ImageLoader() override;

    // The request datagram: command 26 with the text "getScreenCap".
    static QByteArray screenCapRequest();
    void sendScreenCapRequest(QUdpSocket *socket);
    void onDatagram(const QByteArray &datagram);

    static ScreenPictureAssembler &assembler();
    // Tests aim the loader at a receiver of their own.
    static void setPortForTesting(quint16 port);

    // Byte helpers of the picture format.
    static quint32 readBigEndian32(const QByteArray &data, int offset);
    static quint64 readBigEndian64(const QByteArray &data, int offset);
    static void writeBigEndian32(QByteArray &data, int offset, quint32 value);
    static bool isCompleteJpeg(const QByteArray &data);

signals:
    void imageLoadSuccess(QByteArray image);
    void imageLoadFailed();

protected:
    void run() override;

private:
    const QString receiverIp;
};
