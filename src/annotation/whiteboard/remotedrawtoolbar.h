#pragma once
#include "annotation/whiteboard/remotesidetoolbar.h"

// The side toolbar of the remote drawing view: drawing starts on.
class RemoteDrawToolBar : public RemoteSideToolBar
{
    Q_OBJECT
public:
    explicit RemoteDrawToolBar(QWidget *parent = nullptr);
};
