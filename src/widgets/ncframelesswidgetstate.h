/*
 * Holds what must be remembered between the mouse events of one widget: the button, the borders
 * hit, the pointer offset and the optional band.
 */
#pragma once
#include "widgets/ncframeedgetest.h"

#include <QPoint>

class NcFramelessHelperImpl;
class QEvent;
class QMouseEvent;
class QRubberBand;
class QWidget;

// The drag state of one widget attached to a frameless helper.
class NcFramelessWidgetState
{
public:
    NcFramelessWidgetState(NcFramelessHelperImpl *helper, QWidget *widget);
    ~NcFramelessWidgetState();

    void handleEvent(QEvent *event);
    void updateRubberBandStatus();
    QRubberBand *rubberBand() const { return band; }
    QWidget *widget() const { return watched; }

private:
    void mousePress(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void mouseMove(const QPoint &global);
    void moveTo(const QPoint &global);
    void resizeTo(const QPoint &global);
    void updateCursor(const QPoint &global);

    // Not owned; it must outlive this object, as its switches are read during events.
    NcFramelessHelperImpl *helper;
    // Owned, and null while both rubber band switches are off.
    QRubberBand *band = nullptr;
    bool leftPressed = false;
    QWidget *watched;
    QPoint dragOffset;
    // Fixed by the press and kept until release, so a resize keeps its direction wherever the
    // pointer goes.
    NcFrameEdgeTest pressedEdges;
    NcFrameEdgeTest hoverEdges;
    bool cursorChanged = false;
};
