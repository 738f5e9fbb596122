/*
 * Turns pointer positions into a smooth path. Each curve runs from the previous midpoint to the
 * next, with the last accepted position as its control point, so neighbouring curves join without
 * a corner.
 */
#include "widgets/inkstroke.h"

void InkStroke::begin(const QPoint &at)
{
    path_ = std::make_unique<QPainterPath>(QPointF(at));
    segment_ = QPainterPath();
    last = at;
}

void InkStroke::clear()
{
    path_.reset();
    segment_ = QPainterPath();
}

bool InkStroke::extend(const QPoint &to, QPoint *start, QPoint *mid)
{
    if (!path_)
        return false;
    const QPoint from = path_->currentPosition().toPoint();
    const QPoint m(qRound((last.x() + to.x()) / 2.0), qRound((last.y() + to.y()) / 2.0));
    if (start)
        *start = from;
    if (mid)
        *mid = m;
    if (steps == Steps::Gathered) {
        segment_ = QPainterPath(QPointF(from));
        // From (10,10) to (15,12) the midpoint is (13,11), 3 px away, so a piece is added. On
        // false, last stays put and movement adds up, though start and mid are already filled in.
        if (qAbs(m.x() - last.x()) <= 2 && qAbs(m.y() - last.y()) <= 2)
            return false; // small movements gather until the pointer is far enough
        path_->quadTo(QPointF(last), QPointF(m));
        segment_.quadTo(QPointF(last), QPointF(m));
    } else if (to != last) {
        path_->quadTo(QPointF(last), QPointF(m));
    }
    last = to;
    return true;
}

QPoint InkStroke::finish(const QPoint &to)
{
    if (!path_)
        return to;
    // The path is kept and the stroke stays active until clear, takePath or a new begin.
    const QPoint from = path_->currentPosition().toPoint();
    path_->lineTo(QPointF(to));
    return from;
}
