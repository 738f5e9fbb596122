#pragma once
#include <QString>

// What the controller needs of its TV-mirror window. The program's start-up
// (app/main.cpp) hands in the real preview; until then TV-mirror commands only
// log. The flags hide the preview's Back button and its toolbar.
class ITvMirrorPreview
{
public:
    virtual ~ITvMirrorPreview() = default;
    virtual bool isPreviewing() const = 0;
    virtual void startPreview(const QString &ip, const QString &secondIp, bool hideBack, bool hideToolbar) = 0;
    virtual void stopPreview() = 0;
    virtual void resetServerRotation(int rotation) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void setIconPath(const QString &path) = 0;
};
