#pragma once
// The local API's TV-mirror window: the main window's kind of preview, made for the
// controller and kept for its life.
#include "api/itvmirrorpreview.h"
#include "receiving/preview/desktop_preview_v2.h"

#include <memory>

class TvMirrorAdapter : public ITvMirrorPreview
{
public:
    TvMirrorAdapter() : window(std::make_unique<desktop_preview_v2>(nullptr)) {}
    bool isPreviewing() const override { return window->isPreviewing(); }
    void startPreview(const QString &ip, const QString &secondIp, bool hideBack, bool hideToolbar) override
    {
        window->startPreview(ip, secondIp, hideBack, hideToolbar);
    }
    void stopPreview() override { window->stopPreview(); }
    void resetServerRotation(int rotation) override { window->resetServerRotation(rotation); }
    void setTitle(const QString &title) override { window->setPreviewTitle(title); }
    void setIconPath(const QString &path) override { window->setPreviewIcon(path); }

private:
    std::unique_ptr<desktop_preview_v2> window;
};
