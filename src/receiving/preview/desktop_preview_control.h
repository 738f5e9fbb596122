#pragma once
// What the main window and the local control API drive on a preview window,
// whichever of the two kinds fits the connected receiver.

#include <QString>
#include <QtPlugin>
#include <qwindowdefs.h>

class desktop_preview_control {
public:
    virtual ~desktop_preview_control() = default;

    // second: the PC's own address; typing is forwarded unless it equals ip.
    virtual void startPreview(QString ip, QString second, bool hideBack, bool hideToolbar) = 0;
    virtual void setTouchEnabled(bool enabled) = 0;
    virtual void setReconnectEnabled(bool enabled) = 0;
    virtual void setRotation(int degrees) = 0;
    virtual void resetServerRotation(int degrees) = 0;
    virtual void stopPreview() = 0;
    virtual void setMainWindow(void *mainWindow) = 0;
    virtual bool isPreviewing() = 0;
    virtual void checkTouchPermission() = 0;
    virtual void showPreviewNormal() = 0;
    virtual WId previewWinId() = 0;
};

Q_DECLARE_INTERFACE(desktop_preview_control, "desktop_preview_control")
