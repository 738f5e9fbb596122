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
    desktop_preview_control *control() override { return window.get(); }
    void setTitle(const QString &title) override { window->setPreviewTitle(title); }
    void setIconPath(const QString &path) override { window->setPreviewIcon(path); }

private:
    std::unique_ptr<desktop_preview_v2> window;
};
