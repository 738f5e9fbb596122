/*
 * Stores each new picture and schedules a repaint, which draws it with the pointer on top. The
 * pointer is read from the simulator while painting, so the simulator must outlive the last paint.
 */
#include "videowindow.h"

#include "receiver_sim/receiversim.h"

#include <QPainter>

VideoWindow::VideoWindow(receiversim::ReceiverSim *sim, QWidget *parent) : QWidget(parent), m_sim(sim)
{
    setWindowTitle(QStringLiteral("receiver-sim: %1").arg(sim->identity().name));
    resize(960, 540);
    // Qt no longer clears the background, so paintEvent must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWindow::showPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void VideoWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_picture.isNull()) {
        p.setPen(Qt::gray);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("waiting for video"));
        return;
    }
    // A 1920x1080 picture in a 960x700 window becomes 960x540, centred at y 80.
    const QSize s = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.drawImage(target, m_picture);
    const receiversim::SimCursor c = m_sim->lastCursor();
    // In a target 960 wide, cursor x 960 lands 480 pixels from its left edge.
    if (c.valid && c.visible) {
        // Cursor positions are in a 1920 x 1080 space.
        const QPoint at(target.x() + c.x * target.width() / 1920, target.y() + c.y * target.height() / 1080);
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(at, at + QPoint(12, 12));
        p.drawLine(at, at + QPoint(0, 14));
        p.drawLine(at, at + QPoint(14, 0));
    }
}
