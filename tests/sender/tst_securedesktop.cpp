/*
 * Exercises SecureDesktopReader against shared segments that each test publishes itself. A
 * Publisher writes a segment under the reader's own key, and a fresh reader then attaches and
 * reports a visible flag or copies a picture. The flag segment holds one 32-bit int; the picture
 * segment holds a 32-bit byte count followed by the pixels. Destination buffers are prefilled with
 * 0x7f, so a refused read must leave them untouched. The last two tests hold the segment's lock
 * through a second attachment while the reader runs on another thread.
 */
#include "platform/sharedmem/sharedsegment.h"
#include "platform/folders/runtimedir.h"
#include "sender/securedesktopreader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <cstring>

// Stands in for the family's helper process that publishes secure-desktop pictures.
class Publisher
{
public:
    // Content longer than the segment is cut and a shorter one leaves zeros behind it. With a
    // 20-byte segment and 4 + 128 bytes of content, only the count and 16 pixel bytes are stored.
    bool publish(const char *key, int segmentSize, const QByteArray &content)
    {
        auto *m = new platform::SharedSegment(QLatin1String(key));
        // Listed before create(), so the destructor also frees a segment whose creation failed.
        m_segments.append(m);
        if (!m->create(segmentSize))
            return false;
        std::memset(m->data(), 0, size_t(m->size()));
        std::memcpy(m->data(), content.constData(), size_t(qMin(content.size(), m->size())));
        return true;
    }
    ~Publisher() { qDeleteAll(m_segments); }

private:
    QList<platform::SharedSegment *> m_segments;
};

// Bytes are in the machine's own order; the constructor copies them, so nothing points at v
// afterwards.
static QByteArray int32(qint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }

class tst_SecureDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void visible_data();
    void visible();
    void picture_data();
    void picture();
    void missingPicture();
    void segmentShrinksBeforeRead();
    void lockWaitIsBounded();

private:
    QTemporaryDir m_dir;
};

void tst_SecureDesktop::initTestCase()
{
    QVERIFY(m_dir.isValid());
    platform::setRuntimeDirOverride(m_dir.path());
}

void tst_SecureDesktop::cleanupTestCase() { platform::setRuntimeDirOverride(QString()); }

void tst_SecureDesktop::visible_data()
{
    QTest::addColumn<int>("segment"); // 0: no segment
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("no memory") << 0 << 0 << false;
    QTest::newRow("one") << 4 << 1 << true;
    QTest::newRow("zero") << 4 << 0 << false;
    QTest::newRow("two") << 4 << 2 << false;
    // The two stored bytes of the value 1 would look like a set flag on a little-endian machine,
    // yet a partial int must count as not visible.
    QTest::newRow("segment too small for the int") << 2 << 1 << false;
}

void tst_SecureDesktop::visible()
{
    QFETCH(int, segment);
    QFETCH(int, value);
    QFETCH(bool, expected);
    Publisher pub;
    if (segment)
        QVERIFY(pub.publish(SecureDesktopReader::VisibleKey, segment, int32(value).left(segment)));
    SecureDesktopReader reader;
    QCOMPARE(reader.isVisible(), expected);
}

void tst_SecureDesktop::picture_data()
{
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("copied");
    const int pic = 8 * 4 * 4; // 8 x 4 pixels
    QTest::newRow("exact") << 4 + pic << pic << pic << true;
    QTest::newRow("segment larger than needed") << 4 + pic + 100 << pic << pic << true;
    // A count of 124 against the 128 the caller expects: a mismatch is refused whole, with no
    // partial copy.
    QTest::newRow("other size is ignored") << 4 + pic << pic - 4 << pic << false;
    // The count claims more than the segment holds: nothing may be read past it.
    QTest::newRow("count beyond the segment") << 4 + 16 << pic << pic << false;
    // No pixels are generated for -1, so the 128 bytes after the count stay zero.
    QTest::newRow("negative count") << 4 + pic << -1 << pic << false;
    QTest::newRow("segment smaller than the count field") << 2 << pic << pic << false;
}

void tst_SecureDesktop::picture()
{
    QFETCH(int, segment);
    QFETCH(int, count);
    QFETCH(int, expected);
    QFETCH(bool, copied);
    QByteArray pixels(qMax(count, 0), '\0');
    // The 128 values are all different, so a copy that starts at the wrong offset shows up.
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i + 3);
    Publisher pub;
    QVERIFY(pub.publish(SecureDesktopReader::PictureKey, segment, int32(count) + pixels));

    SecureDesktopReader reader;
    QByteArray dest(expected, '\x7f');
    QCOMPARE(reader.readPicture(reinterpret_cast<unsigned char *>(dest.data()), expected), copied);
    // Holds for refused rows too: the segment exists, and only its content is rejected.
    QVERIFY(!reader.lastAttachFailed());
    if (copied)
        QCOMPARE(dest, pixels.left(expected));
    else
        QCOMPARE(dest, QByteArray(expected, '\x7f'));
}

void tst_SecureDesktop::missingPicture()
{
    SecureDesktopReader reader;
    unsigned char dest[16];
    QVERIFY(!reader.readPicture(dest, 16));
    QVERIFY(reader.lastAttachFailed());
}

void tst_SecureDesktop::segmentShrinksBeforeRead()
{
    // The publisher cuts the segment down between our attach and our read: the read
    // may only take what the segment holds now.
    const int pic = 64 * 64 * 4; // several pages
    Publisher pub;
    QVERIFY(pub.publish(SecureDesktopReader::PictureKey, 4 + pic, int32(pic) + QByteArray(pic, '\x11')));
    // A second attachment to the same segment, whose lock stalls the reader.
    platform::SharedSegment holder{QLatin1String(SecureDesktopReader::PictureKey)};
    QVERIFY(holder.attach());
    QVERIFY(holder.lock());
    QByteArray dest(pic, '\x7f');
    SecureDesktopReader reader;
    QFuture<bool> read = QtConcurrent::run([&] {
        return reader.readPicture(reinterpret_cast<unsigned char *>(dest.data()), pic);
    });
    QTest::qWait(300); // the reader has attached the full segment and waits for the lock
    // Only the count survives, still claiming 16384 bytes, so a size remembered from attaching
    // would lead the read past the end.
    QVERIFY(QFile::resize(holder.filePath(), 4));
    holder.unlock();
    read.waitForFinished();
    QVERIFY(!read.result());
    QCOMPARE(dest, QByteArray(pic, '\x7f'));
}

void tst_SecureDesktop::lockWaitIsBounded()
{
    // A publisher that holds its lock and hangs must not stop the frame pipeline.
    const int pic = 8 * 4 * 4;
    Publisher pub;
    QVERIFY(pub.publish(SecureDesktopReader::VisibleKey, 4, int32(1)));
    QVERIFY(pub.publish(SecureDesktopReader::PictureKey, 4 + pic, int32(pic) + QByteArray(pic, '\x22')));
    platform::SharedSegment visibleHolder{QLatin1String(SecureDesktopReader::VisibleKey)};
    platform::SharedSegment pictureHolder{QLatin1String(SecureDesktopReader::PictureKey)};
    // Both locks are held because each reader call waits on its own segment.
    QVERIFY(visibleHolder.attach() && visibleHolder.lock());
    QVERIFY(pictureHolder.attach() && pictureHolder.lock());
    SecureDesktopReader reader;
    QByteArray dest(pic, '\x7f');
    QFuture<bool> calls = QtConcurrent::run([&] {
        const bool visible = reader.isVisible();
        const bool copied = reader.readPicture(reinterpret_cast<unsigned char *>(dest.data()), pic);
        return visible || copied;
    });
    QElapsedTimer waited;
    waited.start();
    while (!calls.isFinished() && waited.elapsed() < 5000)
        QTest::qWait(20);
    // Sampled before the unlocks, which would let a stuck reader finish and hide the failure.
    const bool inTime = calls.isFinished();
    // Released in any case, so that a reader still waiting can end.
    visibleHolder.unlock();
    pictureHolder.unlock();
    // The worker uses reader and dest by reference, so it must end before a failing check below
    // returns and destroys them.
    calls.waitForFinished();
    QVERIFY2(inTime, "the reader waited for the lock without bound");
    QVERIFY(!calls.result());
    QCOMPARE(dest, QByteArray(pic, '\x7f'));
}

QTEST_GUILESS_MAIN(tst_SecureDesktop)
#include "tst_securedesktop.moc"
