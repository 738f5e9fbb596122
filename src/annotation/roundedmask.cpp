/*
 * Each call decides anew between clearing the window's shape and cutting one from its current
 * rect, so a resize needs another call.
 */
#include "annotation/roundedmask.h"

#include "platform/window/compositing.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace roundedmask {

void apply(QWidget *window, double radius)
{
    if (platform::compositingManagerRunning()) {
        window->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(window->rect()), radius, radius);
    window->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace roundedmask
