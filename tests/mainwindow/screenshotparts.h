#pragma once
// Helpers of the programs that write screenshots of the main window.
#include "connect/discovereddevice.h"
#include "mainwindow/vornixclientmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <functional>

namespace shots {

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

// The desktop, the window and every dialog that is shown, composed as on screen.
inline bool shoot(VornixClientMain &w, const QSize &screen, const QString &file)
{
    wait(400); // let animations and style sheets settle
    QImage image(screen, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient desk(0, 0, screen.width(), screen.height());
    desk.setColorAt(0, QColor(0x2B, 0x36, 0x5C));
    desk.setColorAt(1, QColor(0x4E, 0x5E, 0x92));
    p.fillRect(image.rect(), desk);
    p.drawPixmap(w.pos(), w.grab());
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != &w && top->isVisible() && top->isWindow() && top->width() > 1)
            p.drawPixmap(top->pos(), top->grab());
    p.end();
    const bool ok = image.save(file);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "written" : "cannot write", qPrintable(file));
    return ok;
}

inline DiscoveredDeviceList *sampleDevices()
{
    auto *list = new DiscoveredDeviceList;
    const char *const names[][2] = {{"Board Room", "192.168.1.20"},
                                    {"Training Hall 2", "192.168.1.31"},
                                    {"Reception Screen", "192.168.1.47"}};
    for (const auto &n : names) {
        DiscoveredDevice d;
        d.name = QString::fromUtf8(n[0]);
        d.ip = QString::fromLatin1(n[1]);
        d.sn = QStringLiteral("100100");
        list->append(d);
    }
    return list;
}

} // namespace shots
