#pragma once
#include <QPainter>
#include <QWidget>

// A top-level window at a fixed place that paints a pattern whose every pixel
// tells its own position: red = x mod 256, green = y mod 256, blue = 0x80.
// Or one solid colour.
class PatternWidget : public QWidget
{
public:
    explicit PatternWidget(const QRect &geometry, QColor solid = QColor())
        : m_solid(solid)
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(geometry);
    }

    static QRgb patternAt(int x, int y) { return qRgb(x & 0xff, y & 0xff, 0x80); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_solid.isValid()) {
            p.fillRect(rect(), m_solid);
            return;
        }
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = patternAt(x, y);
        }
        p.drawImage(0, 0, image);
    }

private:
    QColor m_solid;
};

// The RGB of one pixel of a packed BGRA frame.
inline QRgb framePixel(const unsigned char *frame, int width, int x, int y)
{
    const unsigned char *p = frame + (size_t(y) * width + x) * 4;
    return qRgb(p[2], p[1], p[0]);
}
