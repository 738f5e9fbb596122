/*
 * Turns the mouse events of one widget into moves and resizes. A press records which borders were
 * hit and where the pointer lies in the frame; later moves use that record to change either the
 * widget or a rubber band, and the release gives the band's geometry to the widget. With no button
 * down, moves only pick the cursor shape. Points are global and compared with the frame geometry,
 * which suits a top-level window; without a system frame its geometry and frame geometry agree.
 */
#include "widgets/ncframelesswidgetstate.h"

#include "widgets/ncframelesshelperimpl.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

NcFramelessWidgetState::NcFramelessWidgetState(NcFramelessHelperImpl *h, QWidget *w)
    : helper(h), watched(w)
{
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over a border.
    watched->setMouseTracking(true);
    watched->setAttribute(Qt::WA_Hover, true);
    updateRubberBandStatus();
}

NcFramelessWidgetState::~NcFramelessWidgetState()
{
    // The band is a window without a parent, so nothing else deletes it.
    delete band;
}

void NcFramelessWidgetState::updateRubberBandStatus()
{
    // One band serves both kinds of drag, so it goes only when both switches are off.
    if (helper->rubberBandForMove || helper->rubberBandForResize) {
        if (!band)
            band = new QRubberBand(QRubberBand::Line);
    } else {
        delete band;
        band = nullptr;
    }
}

void NcFramelessWidgetState::handleEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePress(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        mouseRelease(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        mouseMove(static_cast<QMouseEvent *>(event)->globalPos());
        break;
    case QEvent::Leave:
        if (!leftPressed)
            watched->unsetCursor();
        leftPressed = false;
        break;
    case QEvent::HoverMove:
        // Hover positions are local to the widget, while the border test works on global points.
        if (helper->resizeEnabled)
            updateCursor(watched->mapToGlobal(static_cast<QHoverEvent *>(event)->pos()));
        break;
    default:
        break;
    }
}

void NcFramelessWidgetState::mousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    leftPressed = true;
    const QRect frame = watched->frameGeometry();
    pressedEdges.test(event->globalPos(), frame, NcFramelessHelperImpl::edgeWidth);
    // Keeping this offset stops the window from jumping to the pointer: pressed at (130, 90) in a
    // frame at (100, 80) it is (30, 10), so a pointer at (150, 95) puts the frame at (120, 85).
    dragOffset = event->globalPos() - frame.topLeft();
    const bool useBand = pressedEdges.anyEdge ? helper->rubberBandForResize : helper->rubberBandForMove;
    if (useBand && band) {
        band->setGeometry(frame);
        band->show();
    }
}

void NcFramelessWidgetState::mouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    leftPressed = false;
    pressedEdges.reset();
    // A hidden band means the drag changed the widget directly, and there is nothing left to
    // apply.
    if (band && band->isVisible()) {
        band->hide();
        watched->setGeometry(band->geometry());
    }
}

void NcFramelessWidgetState::mouseMove(const QPoint &global)
{
    if (leftPressed) {
        // With resizing off, a drag that began on a border moves the widget instead.
        if (helper->resizeEnabled && pressedEdges.anyEdge)
            resizeTo(global);
        else if (helper->moveEnabled)
            moveTo(global);
    } else if (helper->resizeEnabled) {
        updateCursor(global);
    }
}

void NcFramelessWidgetState::moveTo(const QPoint &global)
{
    if (helper->rubberBandForMove && band)
        band->move(global - dragOffset);
    else
        watched->move(global - dragOffset);
}

void NcFramelessWidgetState::resizeTo(const QPoint &g)
{
    const bool useBand = helper->rubberBandForResize && band;
    // Starts from the current geometry, not the one at the press, so each step builds on the last
    // accepted one.
    const QRect start = useBand ? band->frameGeometry() : watched->frameGeometry();
    int left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();
    int newLeft = left, newTop = top, newRight = right, newBottom = bottom;
    const NcFrameEdgeTest &e = pressedEdges;
    // Corners come first because a corner also sets its two side flags; testing left first would
    // lose the vertical part.
    if (e.topLeft) {
        newLeft = g.x();
        newTop = g.y();
    } else if (e.bottomLeft) {
        newLeft = g.x();
        newBottom = g.y();
    } else if (e.topRight) {
        newRight = g.x();
        newTop = g.y();
    } else if (e.bottomRight) {
        newRight = g.x();
        newBottom = g.y();
    } else if (e.left) {
        newLeft = g.x();
    } else if (e.right) {
        newRight = g.x();
    } else if (e.top) {
        newTop = g.y();
    } else if (e.bottom) {
        newBottom = g.y();
    }
    // The pointer has crossed the opposite edge; the step is dropped and the last geometry stays.
    if (newLeft > newRight || newTop > newBottom)
        return;
    QRect r(QPoint(newLeft, newTop), QPoint(newRight, newBottom));
    // Too narrow, so the edge that moved goes back to where this step began: from left 100 and
    // right 299 with a minimum of 150, a pointer at x 200 would leave 100 pixels, and left returns
    // to 100.
    if (r.width() < watched->minimumWidth()) {
        if (newLeft != left)
            r.setLeft(left);
        else
            r.setRight(right);
    }
    if (r.height() < watched->minimumHeight()) {
        if (newTop != top)
            r.setTop(top);
        else
            r.setBottom(bottom);
    }
    if (useBand)
        band->setGeometry(r);
    else
        watched->setGeometry(r);
}

void NcFramelessWidgetState::updateCursor(const QPoint &g)
{
    // A maximised or full-screen window shows no resize cursor.
    if (watched->isMaximized() || watched->isFullScreen()) {
        if (cursorChanged)
            watched->unsetCursor();
        return;
    }
    hoverEdges.test(g, watched->frameGeometry(), NcFramelessHelperImpl::edgeWidth);
    if (hoverEdges.topLeft || hoverEdges.bottomRight) {
        watched->setCursor(Qt::SizeFDiagCursor);
        cursorChanged = true;
    } else if (hoverEdges.topRight || hoverEdges.bottomLeft) {
        watched->setCursor(Qt::SizeBDiagCursor);
        cursorChanged = true;
    } else if (hoverEdges.left || hoverEdges.right) {
        watched->setCursor(Qt::SizeHorCursor);
        cursorChanged = true;
    } else if (hoverEdges.top || hoverEdges.bottom) {
        watched->setCursor(Qt::SizeVerCursor);
        cursorChanged = true;
    } else if (cursorChanged) {
        // Clears only a cursor set by this method, so one the widget chose itself survives moves
        // over its interior.
        watched->unsetCursor();
        cursorChanged = false;
    }
}
