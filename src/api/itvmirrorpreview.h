#pragma once
#include <QString>

class desktop_preview_control;

// The local API's TV-mirror window: the preview its TV-mirror controller drives,
// and the API's branding of it. The program's start-up (app/main.cpp) hands in
// the real window; until then TV-mirror commands only log.
class ITvMirrorPreview
{
public:
    virtual ~ITvMirrorPreview() = default;
    virtual desktop_preview_control *control() = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void setIconPath(const QString &path) = 0;
};
