#pragma once
// Shared by the main window's screenshot programs: waiting with the event loop
// running, and composing the window with every other shown window over a plain
// desktop of the screen's size (menus last, as they stand above dialogs).
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace screenkit {

inline void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline bool shoot(QWidget &w, const QSize &screen, const QString &file)
{
    wait(400); // let animations and style sheets settle
    QImage image(screen, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient desk(0, 0, screen.width(), screen.height());
    desk.setColorAt(0, QColor(0x2B, 0x36, 0x5C));
    desk.setColorAt(1, QColor(0x4E, 0x5E, 0x92));
    p.fillRect(image.rect(), desk);
    p.drawPixmap(w.pos(), w.grab());
    QList<QWidget *> menus;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == &w || !top->isVisible() || !top->isWindow() || top->width() <= 1)
            continue;
        if (qobject_cast<QMenu *>(top))
            menus << top;
        else
            p.drawPixmap(top->pos(), top->grab());
    }
    for (QWidget *m : menus)
        p.drawPixmap(m->pos(), m->grab());
    p.end();
    const bool ok = image.save(file);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "written" : "cannot write", qPrintable(file));
    return ok;
}

} // namespace screenkit
