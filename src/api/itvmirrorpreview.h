#pragma once
#include <QString>

// What the controller needs of its TV-mirror window. The main window hands in
// the real preview; until then TV-mirror commands only log.
class ITvMirrorPreview
{
public:
    virtual ~ITvMirrorPreview() = default;
    virtual bool isPreviewing() const = 0;
    virtual void startPreview(const QString &ip, const QString &secondIp, bool showBack, bool showToolbar) = 0;
    virtual void stopPreview() = 0;
    virtual void resetServerRotation(int rotation) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void setIconPath(const QString &path) = 0;
};
