/*
 * Measures the primary screen, or the size put in its place, against a 1920 by 1080 design, turned
 * upright for tall screens. Nothing is cached, so a new size counts from the next call.
 */
#include "widgets/screenmetrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
QSize &overrideSize()
{
    static QSize size;
    return size;
}
} // namespace

void setScreenSizeOverride(const QSize &size)
{
    overrideSize() = size;
}

QSize primaryScreenSize()
{
    if (overrideSize().isValid())
        return overrideSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    // With no screen to ask, both factors come out as 1.
    return QSize(1920, 1080);
}

int screenLongSide()
{
    const QSize s = primaryScreenSize();
    return s.height() < s.width() ? s.width() : s.height();
}

int screenFactorBase()
{
    const QSize s = primaryScreenSize();
    return s.height() > s.width() ? 1080 : 1920;
}

float screenFactor()
{
    // A 1366 by 768 screen gives 1366 / 1920, about 0.71.
    return float(primaryScreenSize().width()) / float(screenFactorBase());
}

float screenVerticalFactor()
{
    const QSize s = primaryScreenSize();
    const int base = s.height() > s.width() ? 1920 : 1080;
    return float(s.height()) / float(base);
}
