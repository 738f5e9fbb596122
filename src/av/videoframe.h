#pragma once
// A decoded picture. It shares the decoder's frame buffer by reference, so a
// copy is cheap; conversions (libswscale) produce new pictures or images.

#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

struct AVFrame;

namespace av {

class VideoFrame {
public:
    enum PixelFormat { Format_Invalid = -1, Format_YUV420P = 0, Format_RGB32 = 1, Format_Other = 2 };

    VideoFrame() = default;
    // Takes a new reference on frame (the caller keeps its own).
    static VideoFrame fromAVFrame(const AVFrame *frame);

    bool isValid() const;
    int width() const;
    int height() const;
    QSize size() const { return QSize(width(), height()); }
    PixelFormat pixelFormat() const;
    int planeCount() const;
    const uchar *constBits(int plane) const;
    int bytesPerLine(int plane) const;

    // Scaled and converted to planar YUV 4:2:0 of the given size; invalid when
    // the size is empty or the conversion fails.
    VideoFrame toYUV420P(const QSize &size) const;
    // Scaled and converted to 0xffRRGGBB; a null image on failure.
    QImage toImage(const QSize &size) const;
    // Converted to 0xffRRGGBB at the given size into dst, rows bytesPerLine apart
    // (at least width * 4), scaled bilinearly where the size is not the picture's
    // (scratch holds the scaled planes and may be kept from call to call); for 4:2:0
    // and 32-bit BGRA pictures, false for others.
    bool toRgb32(uchar *dst, qsizetype bytesPerLine, const QSize &size, std::vector<uchar> *scratch) const;
    bool toRgb32(uchar *dst, qsizetype bytesPerLine) const { return toRgb32(dst, bytesPerLine, size(), nullptr); }
    // Whether toRgb32 takes the picture.
    bool convertsToRgb32() const;

private:
    std::shared_ptr<AVFrame> frame_;
};

} // namespace av
