/*
 * Checks the 128-byte packet header, the scrambling of a payload's head and the search for start
 * codes in encoded video. Millisecond ticks go through forTicks into whole seconds and a 32-bit
 * binary fraction, out through toBytes and back through parse. Scrambling works in place and is
 * checked by undoing it. The cases share no state and work on memory alone, so they can run in any
 * order.
 */
#include "sender/desktop_namager.h"
#include "sender/frameheader.h"

#include <QtTest>

class tst_FrameHeader : public QObject
{
    Q_OBJECT
private slots:
    void timeStamp_data();
    void timeStamp();
    void layout();
    void parseShort();
    void scramble_data();
    void scramble();
    void startCode_data();
    void startCode();
};

void tst_FrameHeader::timeStamp_data()
{
    QTest::addColumn<quint32>("ticks");
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<quint32>("fraction");
    QTest::newRow("zero") << 0u << 0u << 0u;
    QTest::newRow("whole second") << 5000u << 5u << 0u;
    QTest::newRow("half second") << 1500u << 1u << 0x80000000u;
    // 2^32 / 1000 is 4294967.296 and the fraction is cut to 4294967. Going back gives slightly
    // less than 1 ms, so timeStampMs has to round to return 1.
    QTest::newRow("one ms") << 1u << 0u << 4294967u;
    QTest::newRow("999 ms") << 999u << 0u << 4290672328u;
    // The largest tick value is 4294967 s and 295 ms, and 0.295 * 2^32 cut down is 1267015352.
    QTest::newRow("wrap edge") << 4294967295u << 4294967u << 1267015352u;
}

void tst_FrameHeader::timeStamp()
{
    QFETCH(quint32, ticks);
    QFETCH(quint32, seconds);
    QFETCH(quint32, fraction);
    const FrameHeader h = FrameHeader::forTicks(10, STREAM_TYPE_FRAME, ticks);
    QCOMPARE(h.seconds, seconds);
    QCOMPARE(h.fraction, fraction);
    QCOMPARE(h.timeStamp(), (quint64(seconds) << 32) | fraction);
    QCOMPARE(h.timeStampMs(), quint64(ticks));
}

void tst_FrameHeader::layout()
{
    const FrameHeader h = FrameHeader::forTicks(0x01020304, STREAM_TYPE_SAFE_FRAME, 2500);
    const QByteArray b = h.toBytes();
    QCOMPARE(b.size(), 128);
    // Numbers are little-endian: 0x01020304 starts with its lowest byte.
    QCOMPARE(b.left(4), QByteArray("\x04\x03\x02\x01", 4));
    QCOMPARE(b.mid(4, 2), QByteArray("\x03\x01", 2)); // 259
    QCOMPARE(b.mid(6, 2), QByteArray(2, '\0'));
    // The fraction stands before the seconds, so bytes 8 to 15 together are the 64-bit time stamp
    // in little-endian order.
    QCOMPARE(b.mid(8, 4), QByteArray("\x00\x00\x00\x80", 4)); // 0.5 s
    QCOMPARE(b.mid(12, 4), QByteArray("\x02\x00\x00\x00", 4));
    QCOMPARE(b.mid(16), QByteArray(112, '\0'));

    FrameHeader back;
    QVERIFY(FrameHeader::parse(b.constData(), b.size(), &back));
    QCOMPARE(back.length, h.length);
    QCOMPARE(back.type, h.type);
    QCOMPARE(back.timeStamp(), h.timeStamp());
}

void tst_FrameHeader::parseShort()
{
    const QByteArray b = FrameHeader::forTicks(1, STREAM_TYPE_CONFIG, 1).toBytes();
    FrameHeader h;
    // The buffer holds 128 bytes but 127 are announced: parse has to go by the length it is given.
    QVERIFY(!FrameHeader::parse(b.constData(), 127, &h));
}

void tst_FrameHeader::scramble_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("changed");
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("15 bytes stay") << 15 << false;
    QTest::newRow("16 bytes") << 16 << true;
    QTest::newRow("long") << 1000 << true;
}

void tst_FrameHeader::scramble()
{
    QFETCH(int, length);
    QFETCH(bool, changed);
    QByteArray payload(length, '\0');
    for (int i = 0; i < length; ++i)
        payload[i] = char(i * 7 + 1);
    QByteArray work = payload;
    scrambleFrameHead(reinterpret_cast<unsigned char *>(work.data()), work.size());
    QCOMPARE(work != payload, changed);
    if (length > 16)
        QCOMPARE(work.mid(16), payload.mid(16)); // only the first 16 bytes are touched
    unscrambleFrameHead(reinterpret_cast<unsigned char *>(work.data()), work.size());
    QCOMPARE(work, payload);
}

void tst_FrameHeader::startCode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("idr");
    // A start code needs three zero bytes before the 1; the short form with two is not found.
    QTest::newRow("none") << QByteArray("\x00\x00\x01\x65\x88", 5) << -1 << false;
    // The low five bits of the byte after the start code are the NAL type: 0x65 gives 5, an IDR
    // picture, and 0x41 gives 1.
    QTest::newRow("at 0, idr") << QByteArray("\x00\x00\x00\x01\x65\x88", 6) << 0 << true;
    QTest::newRow("at 0, p-frame") << QByteArray("\x00\x00\x00\x01\x41\x9a", 6) << 0 << false;
    // The search finds the code at 2, but isIdrNal judges only the start of the data, so the IDR
    // picture behind it does not count.
    QTest::newRow("after sei") << QByteArray("\x06\x05\x00\x00\x00\x01\x65\x01", 8) << 2 << false;
    // The last four bytes are not searched.
    QTest::newRow("at the very end") << QByteArray("\x11\x00\x00\x00\x01", 5) << -1 << false;
    QTest::newRow("idr too short") << QByteArray("\x00\x00\x00\x01", 4) << -1 << false;
}

void tst_FrameHeader::startCode()
{
    QFETCH(QByteArray, data);
    QFETCH(int, start);
    QFETCH(bool, idr);
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    QCOMPARE(desktop_namager::findStartCode(p, data.size()), start);
    QCOMPARE(desktop_namager::isIdrNal(p, data.size()), idr);
}

QTEST_GUILESS_MAIN(tst_FrameHeader)
#include "tst_frameheader.moc"
