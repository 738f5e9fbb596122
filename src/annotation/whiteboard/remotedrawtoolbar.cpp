/*
 * Fixes the shared toolbar's object name and its checked draw state.
 */
#include "annotation/whiteboard/remotedrawtoolbar.h"

RemoteDrawToolBar::RemoteDrawToolBar(QWidget *parent)
    : RemoteSideToolBar("RemoteDrawToolBar", true, parent)
{
}
