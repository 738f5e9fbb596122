// Scripted mouse input for the annotation tests.
#pragma once
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace annotationtest {

inline void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget *w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, p, b, b);
}
inline void moveTo(QWidget *w, QPoint p, Qt::MouseButtons held = Qt::LeftButton)
{
    mouse(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
inline void release(QWidget *w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
// A stroke from `from` to `to` in steps of `step` pixels.
inline void stroke(QWidget *w, QPoint from, QPoint to, int steps = 20)
{
    press(w, from);
    for (int i = 1; i <= steps; ++i)
        moveTo(w, from + (to - from) * i / steps);
    release(w, to);
}

} // namespace annotationtest
