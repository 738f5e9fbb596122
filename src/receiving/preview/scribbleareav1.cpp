/*
 * Draws pen strokes locally through InkCanvas and mirrors them to the command sender when one is
 * set. The pen calls decide first: an event they turn down is neither sent nor allowed to touch
 * the wipe timer.
 */
#include "receiving/preview/scribbleareav1.h"

#include "connect/desktop_eventhelper.h"

#include <QMouseEvent>
#include <QTimer>

ScribbleAreaV1::ScribbleAreaV1(QWidget *parent) : InkCanvas(parent)
{
    addLayer(&image);
    setLocalPen(LocalPen::WholePath);
    wipeTimer = new QTimer(this);
    wipeTimer->setSingleShot(true);
    connect(wipeTimer, &QTimer::timeout, this, &ScribbleAreaV1::clearImage);
}

ScribbleAreaV1::~ScribbleAreaV1() = default;

void ScribbleAreaV1::setEventHelper(desktop_eventhelper *helper) { commandSender = helper; }

void ScribbleAreaV1::clearAndDetach()
{
    clearImage();
    commandSender = nullptr;
}

bool ScribbleAreaV1::isWipePending() const { return wipeTimer->isActive(); }

void ScribbleAreaV1::mousePressEvent(QMouseEvent *event)
{
    if (!penPress(event))
        return;
    // The style goes out before the press, so the receiver has colour and width when the stroke
    // begins.
    if (commandSender) {
        commandSender->sendPenStyle(int(penColor().rgba()), penWidth());
        commandSender->sendPaintPress(this, event);
    }
    // A stroke within the wipe delay joins the ink still shown.
    if (wipeTimer->isActive())
        wipeTimer->stop();
}

void ScribbleAreaV1::mouseMoveEvent(QMouseEvent *event)
{
    if (penMove(event) && commandSender)
        commandSender->sendPaintMove(this, event);
}

void ScribbleAreaV1::mouseReleaseEvent(QMouseEvent *event)
{
    if (!penRelease(event))
        return;
    if (commandSender)
        commandSender->sendPaintRelease(this, event);
    // Counted from the latest release; a press before it runs out cancels the wipe.
    wipeTimer->start(WipeDelayMs);
}
