#include "sender/encoder/i420conversion.h"

#include <libyuv/convert.h>

#include <QVector>

namespace {
// Past these a partial conversion costs about what a whole one does: the blocks
// are many and thin, or they cover most of the picture.
constexpr int kMaxRects = 256;
constexpr int kWholeAreaPercent = 70;

void convertRect(const unsigned char *bgra, int stride, const QRect &r, const I420Planes &dst)
{
    // r starts on even coordinates, so its chroma rows and columns are r's halves.
    const int x = r.x(), y = r.y();
    libyuv::ARGBToI420(bgra + qint64(y) * stride + qint64(x) * 4, stride,
                       dst.y + qint64(y) * dst.yStride + x, dst.yStride,
                       dst.u + qint64(y / 2) * dst.uStride + x / 2, dst.uStride,
                       dst.v + qint64(y / 2) * dst.vStride + x / 2, dst.vStride, r.width(), r.height());
}
} // namespace

QRegion chromaAligned(const QRegion &region, const QSize &size)
{
    const QRect bounds(QPoint(0, 0), size);
    QVector<QRect> rects;
    rects.reserve(region.rectCount());
    for (const QRect &r : region) {
        const int left = r.left() & ~1;
        const int top = r.top() & ~1;
        const int right = (r.x() + r.width() + 1) & ~1; // one past, rounded up to even
        const int bottom = (r.y() + r.height() + 1) & ~1;
        const QRect even = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(bounds);
        if (!even.isEmpty())
            rects.append(even);
    }
    // Grown rectangles may overlap: the union converts each block once.
    QRegion merged;
    for (const QRect &r : rects)
        merged += r;
    return merged;
}

void convertBgraToI420(const unsigned char *bgra, int stride, const QSize &size,
                       const FrameChange &change, const I420Planes &dst)
{
    if (!bgra || size.isEmpty())
        return;
    if (!change.whole) {
        const QRegion aligned = chromaAligned(change.region, size);
        qint64 area = 0;
        for (const QRect &r : aligned)
            area += qint64(r.width()) * r.height();
        if (aligned.rectCount() <= kMaxRects
            && area * 100 < qint64(size.width()) * size.height() * kWholeAreaPercent) {
            for (const QRect &r : aligned)
                convertRect(bgra, stride, r, dst);
            return;
        }
    }
    convertRect(bgra, stride, QRect(QPoint(0, 0), size), dst);
}
