#pragma once
// A QPainter renderer: receive() may be called from any thread with an image
// already at the widget's size; the repaint happens in the GUI thread. Mouse
// events pass through to the window that holds it.

#include "av/videoframe.h"

#include <QImage>
#include <QMutex>
#include <QWidget>

namespace av {

class FrameWidget : public QWidget {
    Q_OBJECT
public:
    explicit FrameWidget(QWidget *parent = nullptr);

    // Whether receive() takes this format without conversion (packed RGB).
    static bool isSupported(VideoFrame::PixelFormat format) { return format == VideoFrame::Format_RGB32; }
    // Thread-safe; the widget keeps the image until the next one.
    void receive(const QImage &image);
    QImage currentImage() const;
    // Size for a conversion in another thread (read without the GUI thread).
    QSize targetSize() const;
    qint64 paintedFrames() const;

signals:
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    mutable QMutex mutex_;
    QImage image_;
    QSize size_;
    bool repaintQueued_ = false;
    qint64 painted_ = 0;
};

} // namespace av
