#pragma once
#include "annotation/whiteboard/remotesidetoolbar.h"

// The side toolbar of the remote desktop view: drawing starts off.
class RemoteDesktopToolBar : public RemoteSideToolBar
{
    Q_OBJECT
public:
    explicit RemoteDesktopToolBar(QWidget *parent = nullptr);
};
