// What the software encoder brings into the process. Its own program: one that links
// FFmpeg (as tst_ffencoder does, for its reference) has libavcodec loaded anyway.
#include "sender/encoder/ffencoder.h"

#include <QFile>
#include <QtTest>

#include <vector>

class TestEncoderLibraries : public QObject
{
    Q_OBJECT

private slots:
    void castLoadsNoLibavcodec();
};

namespace {
// The shared objects mapped into this process whose names hold part.
QStringList loaded(const QString &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QFile::ReadOnly))
        return {QStringLiteral("(maps unreadable)")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (line.contains('/') && path.contains(part) && !found.contains(path))
            found << path;
    }
    return found;
}
} // namespace

// A cast at the encoded size (no scaling) encodes with libx264 alone: libavcodec
// would bring its hundred libraries with it, over 12 MB resident while casting.
void TestEncoderLibraries::castLoadsNoLibavcodec()
{
    const int w = 320, h = 240;
    FFEncoder enc;
    QCOMPARE(enc.Init(w, h, 0, 25, 0, 1920, 1080), 0);
    std::vector<unsigned char> picture(size_t(w) * h * 4, 0x80);
    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    for (int n = 0; n < 3; ++n) {
        picture[size_t(n) * 4096] ^= 0xff;
        int len = 0;
        QCOMPARE(enc.Encode(picture.data(), out.data(), &len, n == 0), 0);
        QVERIFY(len > 0);
    }
    enc.Close();
    QVERIFY(!loaded(QStringLiteral("libx264")).isEmpty()); // the maps are read right
    const QStringList avcodec = loaded(QStringLiteral("libavcodec"));
    QVERIFY2(avcodec.isEmpty(), qPrintable(avcodec.join(' ')));
}

QTEST_APPLESS_MAIN(TestEncoderLibraries)
#include "tst_encoderlibraries.moc"
