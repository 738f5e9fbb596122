/*
 * Checks that converting only the changed part of a BGRA picture to I420 gives the same planes as
 * converting all of it, and that a change is widened to whole 2x2 chroma blocks. Both tests are
 * table-driven: a _data slot supplies the rows, and the slot of the same name runs once for each.
 * The pictures are noise from fixed seeds, so a failure repeats exactly.
 */
#include "sender/encoder/i420conversion.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

Q_DECLARE_METATYPE(QVector<QRect>)

namespace {

// A picture in I420 with rows wider than the picture, so a wrong stride shows.
struct Picture
{
    // Chroma sizes round up, so an odd last column or row still gets a sample: 63x47 gives yStride
    // 87, cStride 32 + 16 = 48 and cHeight 24.
    Picture(const QSize &size)
        : yStride(size.width() + 24)
        , cStride((size.width() + 1) / 2 + 16)
        , cHeight((size.height() + 1) / 2)
        , y(size_t(yStride) * size.height(), 0x11)
        , u(size_t(cStride) * cHeight, 0x22)
        , v(size_t(cStride) * cHeight, 0x33)
    {
    }
    // The pointers lead into this Picture's own vectors, so it must outlive their use.
    I420Planes planes() { return {y.data(), u.data(), v.data(), yStride, cStride, cStride}; }

    // Declared before the vectors because members are initialised in declaration order, and the
    // vector sizes are computed from these.
    int yStride, cStride, cHeight;
    std::vector<uint8_t> y, u, v;
};

// Every pixel differs from its neighbours: a chroma sample made from the wrong
// 2x2 block, or a pixel left out, changes the result.
std::vector<unsigned char> noise(const QSize &size, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<unsigned char> px(size_t(size.width()) * size.height() * 4);
    for (unsigned char &b : px)
        b = uchar(random.bounded(256));
    return px;
}

// The first plane row (of width bytes) where a and b differ, or -1.
int firstDifferentRow(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int stride, int width,
                      int rows)
{
    // Compares only the picture's width in each row, leaving out the padding up to the stride.
    for (int r = 0; r < rows; ++r)
        if (memcmp(a.data() + size_t(r) * stride, b.data() + size_t(r) * stride, size_t(width)) != 0)
            return r;
    return -1;
}

} // namespace

class TestI420Conversion : public QObject
{
    Q_OBJECT

private slots:
    void partialEqualsWhole_data();
    void partialEqualsWhole();
    void chromaBlocksCoverChange_data();
    void chromaBlocksCoverChange();
};

void TestI420Conversion::partialEqualsWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<QRect>>("changed");

    const QSize s(64, 48);
    QTest::newRow("even block") << s << QVector<QRect>{QRect(8, 8, 16, 16)};
    QTest::newRow("odd corner and size") << s << QVector<QRect>{QRect(7, 5, 3, 3)};
    // Pixel (13, 9) lies in the block of columns 12-13 and rows 8-9, so its chroma also depends on
    // three pixels outside the change.
    QTest::newRow("one pixel, odd place") << s << QVector<QRect>{QRect(13, 9, 1, 1)};
    QTest::newRow("one pixel, even place") << s << QVector<QRect>{QRect(12, 8, 1, 1)};
    QTest::newRow("top-left pixel") << s << QVector<QRect>{QRect(0, 0, 1, 1)};
    QTest::newRow("right and bottom edges") << s << QVector<QRect>{QRect(61, 43, 3, 5)};
    QTest::newRow("one odd column") << s << QVector<QRect>{QRect(33, 0, 1, 48)};
    QTest::newRow("one odd row") << s << QVector<QRect>{QRect(0, 27, 64, 1)};
    QTest::newRow("several, overlapping")
        << s << QVector<QRect>{QRect(3, 3, 10, 10), QRect(9, 9, 10, 10), QRect(41, 1, 5, 30), QRect(50, 40, 1, 1)};
    // Only 7x7 and 3x3 pixels of these lie inside the picture.
    QTest::newRow("reaching past the picture") << s << QVector<QRect>{QRect(57, 41, 20, 20), QRect(-3, -3, 6, 6)};
    QTest::newRow("odd picture size, edges") << QSize(63, 47) << QVector<QRect>{QRect(61, 45, 2, 2), QRect(0, 46, 5, 1)};
    QTest::newRow("odd picture size, middle") << QSize(63, 47) << QVector<QRect>{QRect(21, 17, 9, 7)};
    QTest::newRow("most of the picture") << s << QVector<QRect>{QRect(1, 1, 62, 46)};
    QVector<QRect> scattered;
    // The positions repeat after 192 steps, so the last 108 rectangles are duplicates.
    for (int i = 0; i < 300; ++i)
        scattered << QRect((i * 37) % 64, (i * 17) % 48, 1, 1);
    QTest::newRow("many small changes") << s << scattered;
    QTest::newRow("nothing") << s << QVector<QRect>{};
}

// The kept picture, brought up to date by converting only what changed, is the
// conversion of the whole new picture.
void TestI420Conversion::partialEqualsWhole()
{
    QFETCH(QSize, size);
    QFETCH(QVector<QRect>, changed);

    const std::vector<unsigned char> before = noise(size, 1);
    std::vector<unsigned char> after = before;
    const std::vector<unsigned char> fresh = noise(size, 2);
    QRegion region;
    for (const QRect &r : changed) {
        // The region takes the rectangle unclipped, while the pixels below are copied clipped. The
        // converter is therefore handed areas outside the picture.
        region += r;
        const QRect in = r.intersected(QRect(QPoint(0, 0), size));
        // A rectangle wholly outside gives an empty intersection, whose bottom is above its top,
        // so nothing is copied.
        for (int y = in.top(); y <= in.bottom(); ++y)
            memcpy(&after[(size_t(y) * size.width() + in.left()) * 4], &fresh[(size_t(y) * size.width() + in.left()) * 4],
                   size_t(in.width()) * 4);
    }

    Picture kept(size);
    // This full conversion must come first: the partial one below relies on the planes already
    // holding the old picture wherever nothing changed.
    convertBgraToI420(before.data(), size.width() * 4, size, FrameChange::everything(), kept.planes());
    convertBgraToI420(after.data(), size.width() * 4, size, FrameChange::in(region), kept.planes());

    Picture whole(size);
    convertBgraToI420(after.data(), size.width() * 4, size, FrameChange::everything(), whole.planes());

    const int cWidth = (size.width() + 1) / 2;
    QCOMPARE(firstDifferentRow(kept.y, whole.y, kept.yStride, size.width(), size.height()), -1);
    QCOMPARE(firstDifferentRow(kept.u, whole.u, kept.cStride, cWidth, kept.cHeight), -1);
    QCOMPARE(firstDifferentRow(kept.v, whole.v, kept.cStride, cWidth, kept.cHeight), -1);
    // The bytes past each row are the planes' own.
    QCOMPARE(kept.y, whole.y);
    QCOMPARE(kept.u, whole.u);
}

void TestI420Conversion::chromaBlocksCoverChange_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("changed");
    QTest::addColumn<QRect>("blocks");
    QTest::newRow("even") << QSize(64, 48) << QRect(8, 4, 6, 2) << QRect(8, 4, 6, 2);
    // Columns 7-8 and rows 5-6 touch blocks spanning 6-9 and 4-7, hence 4x4 from (6, 4).
    QTest::newRow("odd start") << QSize(64, 48) << QRect(7, 5, 2, 2) << QRect(6, 4, 4, 4);
    QTest::newRow("odd end") << QSize(64, 48) << QRect(8, 4, 3, 1) << QRect(8, 4, 4, 2);
    // Column 62 is the last of 63, so its block is cut to one column and the width is 3, not 4.
    QTest::newRow("clipped") << QSize(63, 47) << QRect(60, 44, 10, 10) << QRect(60, 44, 3, 3);
    QTest::newRow("outside") << QSize(64, 48) << QRect(70, 50, 4, 4) << QRect();
}

void TestI420Conversion::chromaBlocksCoverChange()
{
    QFETCH(QSize, size);
    QFETCH(QRect, changed);
    QFETCH(QRect, blocks);
    QCOMPARE(chromaAligned(QRegion(changed), size), QRegion(blocks));
}

// No application object is created, so tests added here cannot rely on one.
QTEST_APPLESS_MAIN(TestI420Conversion)
#include "tst_i420conversion.moc"
