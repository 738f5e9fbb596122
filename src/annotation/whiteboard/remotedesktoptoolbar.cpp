/*
 * Fixes the shared toolbar's object name and its unchecked draw state.
 */
#include "annotation/whiteboard/remotedesktoptoolbar.h"

RemoteDesktopToolBar::RemoteDesktopToolBar(QWidget *parent)
    : RemoteSideToolBar("RemoteDesktopToolBar", false, parent)
{
}
