/*
 * Lets the picker's tests observe it from outside: PickerReports collects its two signals in order
 * of arrival, and tilesOf() and tileFor() find the tiles in its list. The signals are queued, so a
 * test has to run the event loop before reading them.
 */
#pragma once
#include "windowpicker/mirroritem.h"
#include "windowpicker/startmirror.h"
#include "windowpicker/windowmirror.h"

#include <QListWidget>
#include <QObject>

// What the picker told its main window, received the way the main window
// receives it (queued, in the GUI thread).
class PickerReports : public QObject
{
public:
    explicit PickerReports(StartMirror *picker)
    {
        // With this as the context object, the connection ends when the reports are destroyed.
        connect(picker, &StartMirror::signalStartMirrorTool, this,
                [this](MirrorTool t) { tools << int(t); }, Qt::QueuedConnection);
        connect(picker, &StartMirror::signalSelectedWindowChange, this,
                [this](platform::WindowHandle w) { windows << w; }, Qt::QueuedConnection);
    }
    void clear()
    {
        tools.clear();
        windows.clear();
    }
    QList<int> tools;
    QList<platform::WindowHandle> windows;
};

// Rows that hold no MirrorItem are passed over, so the result counts tiles, not rows.
inline QList<MirrorItem *> tilesOf(StartMirror *picker)
{
    QList<MirrorItem *> tiles;
    QListWidget *list = picker->windowList()->listWidget();
    for (int row = 0; row < list->count(); ++row)
        if (auto *tile = qobject_cast<MirrorItem *>(list->itemWidget(list->item(row))))
            tiles << tile;
    return tiles;
}

// Returns null when no tile belongs to the window.
inline MirrorItem *tileFor(StartMirror *picker, platform::WindowHandle window)
{
    for (MirrorItem *tile : tilesOf(picker))
        if (tile->window() == window)
            return tile;
    return nullptr;
}
