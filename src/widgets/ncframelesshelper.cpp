/*
 * Attaches a state object to each widget and filters the widget's events, passing mouse, hover and
 * leave events to that state, which does the moving and resizing. The switches live in the shared
 * private object, where the states read them while handling events, so a change also reaches
 * widgets attached earlier. The rubber band switches need an extra pass over the states, because
 * the band itself has to be made or deleted.
 */
#include "widgets/ncframelesshelper.h"

#include "widgets/ncframelesshelperimpl.h"
#include "widgets/ncframelesswidgetstate.h"

#include <QEvent>
#include <QWidget>

// Depth in pixels of the border zone, one value for all helpers.
int NcFramelessHelperImpl::edgeWidth = 8;

NcFramelessHelper::NcFramelessHelper(QObject *parent)
    : QObject(parent), d(new NcFramelessHelperImpl)
{
}

NcFramelessHelper::~NcFramelessHelper()
{
    for (auto it = d->widgets.begin(); it != d->widgets.end(); ++it) {
        QWidget *w = it.key();
        // The widgets may outlive the helper, so each is released before its state goes.
        w->removeEventFilter(this);
        w->setAttribute(Qt::WA_MouseTracking, false);
        w->setAttribute(Qt::WA_Hover, false);
        delete it.value();
    }
    delete d;
}

void NcFramelessHelper::attach(QWidget *widget)
{
    // A second insert for the same widget would overwrite the pointer to its first state and leak
    // it.
    if (!widget || d->widgets.contains(widget))
        return;
    d->widgets.insert(widget, new NcFramelessWidgetState(d, widget));
    widget->installEventFilter(this);
    // A widget that goes away while attached must not leave a dangling entry behind.
    connect(widget, &QObject::destroyed, this, [this](QObject *gone) {
        // Only the address is used here, as a key: the widget part is already destroyed, and the
        // state's destructor does not touch the widget.
        delete d->widgets.take(static_cast<QWidget *>(gone));
    });
}

void NcFramelessHelper::detach(QWidget *widget)
{
    // Yields null for a widget that was not attached, which makes detaching it harmless.
    NcFramelessWidgetState *state = d->widgets.take(widget);
    if (!state)
        return;
    // Without this, attaching the widget again would leave two handlers for its destruction.
    disconnect(widget, &QObject::destroyed, this, nullptr);
    widget->removeEventFilter(this);
    widget->setAttribute(Qt::WA_MouseTracking, false);
    widget->setAttribute(Qt::WA_Hover, false);
    delete state;
}

bool NcFramelessHelper::isAttached(QWidget *widget) const
{
    return d->widgets.contains(widget);
}

void NcFramelessHelper::setMoveEnabled(bool enabled)
{
    d->moveEnabled = enabled;
}

void NcFramelessHelper::setResizeEnabled(bool enabled)
{
    d->resizeEnabled = enabled;
}

void NcFramelessHelper::setRubberBandForMove(bool enabled)
{
    d->rubberBandForMove = enabled;
    updateRubberBands();
}

void NcFramelessHelper::setRubberBandForResize(bool enabled)
{
    d->rubberBandForResize = enabled;
    updateRubberBands();
}

void NcFramelessHelper::updateRubberBands()
{
    for (NcFramelessWidgetState *state : qAsConst(d->widgets))
        state->updateRubberBandStatus();
}

void NcFramelessHelper::setEdgeWidth(int width)
{
    if (width >= 0)
        NcFramelessHelperImpl::edgeWidth = width;
}

int NcFramelessHelper::edgeWidth()
{
    return NcFramelessHelperImpl::edgeWidth;
}

bool NcFramelessHelper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove: {
        QWidget *w = static_cast<QWidget *>(watched);
        if (watched->isWidgetType()) {
            if (NcFramelessWidgetState *state = d->widgets.value(w, nullptr))
                state->handleEvent(event);
        }
        break;
    }
    default:
        break;
    }
    // The event is not consumed, so the widget still gets its own clicks and moves.
    return false;
}
