#pragma once
// A QPainter renderer: receive() may be called from any thread, with a decoded
// 4:2:0 or 32-bit picture (scaled to the widget and converted in the paint) or an
// image already at the widget's size; the repaint happens in the GUI thread. Mouse
// events pass through to the window that holds it.

#include "av/videoframe.h"

#include <QImage>
#include <QMutex>
#include <QWidget>

#include <vector>

class QPainter;

namespace av {

class FrameWidget : public QWidget {
    Q_OBJECT
public:
    explicit FrameWidget(QWidget *parent = nullptr);

    // Whether receive() takes a picture of this format as it is (the paint scales
    // and converts it).
    static bool isSupported(VideoFrame::PixelFormat format)
    {
        return format == VideoFrame::Format_RGB32 || format == VideoFrame::Format_YUV420P;
    }
    // Thread-safe; the widget keeps the picture (a reference on the decoder's
    // buffer) or the image until the next one.
    void receive(const VideoFrame &picture);
    void receive(const QImage &image);
    // What the widget shows, as an image at the picture's size.
    QImage currentImage() const;
    // Size for a conversion in another thread (read without the GUI thread).
    QSize targetSize() const;
    qint64 paintedFrames() const;
    // Paints that converted the picture straight into the window's back buffer.
    qint64 paintsInPlace() const;

signals:
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void schedule();
    bool paintInPlace(QPainter &painter, const VideoFrame &picture);
    const QImage &converted(const VideoFrame &picture);

    mutable QMutex mutex_;
    VideoFrame picture_;
    QImage image_;
    QSize size_;
    bool repaintQueued_ = false;
    qint64 painted_ = 0;
    qint64 inPlace_ = 0;
    // GUI thread only, kept from paint to paint: the picture as an image of the
    // widget's size, and the planes of its scaling.
    QImage converted_;
    std::vector<uchar> scaled_;
};

} // namespace av
