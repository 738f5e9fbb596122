#pragma once
#include "platform/thumbnail/thumbnailcompositor.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// Thumbnails on X: the source window is redirected with XComposite so its
// picture stays whole under other windows, and a painter thread scales that
// picture with XRender into a child window of the destination, placed on the
// thumbnail's rectangle (aspect kept, centred) and transparent to input. It
// repaints a few times a second; calls from the GUI thread only update a table.
class XCompositeThumbnails : public ThumbnailCompositor
{
public:
    static constexpr int PaintIntervalMs = 200;

    XCompositeThumbnails();
    ~XCompositeThumbnails() override;

    int registerThumbnail(WindowHandle destination, WindowHandle source, ThumbnailId *id) override;
    int updateThumbnail(ThumbnailId id, const ThumbnailProperties &properties) override;
    int unregisterThumbnail(ThumbnailId id) override;

    // The rectangle a picture of size source takes inside area: as large as
    // fits, aspect ratio kept, centred.
    static QRect fitted(const QSize &source, const QRect &area);

private:
    struct Entry
    {
        WindowHandle destination = 0;
        WindowHandle source = 0;
        ThumbnailProperties properties;
        bool removed = false;
        int error = ThumbnailOk; // what the painter found, as the callers see it
        // Painter thread only.
        int paintError = ThumbnailOk;
        unsigned long child = 0;
        bool redirected = false;
        bool mapped = false;
        QRect placed;
    };

    bool start();
    void run();
    void paint(Entry &e, const ThumbnailProperties &properties);
    void release(Entry &e);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<ThumbnailId, std::shared_ptr<Entry>> m_entries;
    ThumbnailId m_next = 1;
    bool m_stop = false;
    int m_state = 0; // 0 not tried, 1 running, -1 unavailable
    void *m_display = nullptr;
    std::thread m_thread;
};

} // namespace platform
