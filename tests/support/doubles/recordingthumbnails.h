#pragma once
#include "platform/thumbnail/thumbnailcompositor.h"

#include <QList>
#include <QMap>
#include <QMutex>

namespace platform {

// A compositor that draws nothing and writes down every call, for tests.
class RecordingThumbnails : public ThumbnailCompositor
{
public:
    enum class Call { Register, Update, Unregister };
    struct Entry
    {
        Call call;
        ThumbnailId id = 0;
        WindowHandle destination = 0;
        WindowHandle source = 0;
        ThumbnailProperties properties;
        int result = ThumbnailOk;
    };
    struct Registration
    {
        WindowHandle destination = 0;
        WindowHandle source = 0;
        ThumbnailProperties properties;
        bool updated = false;
    };

    int registerThumbnail(WindowHandle destination, WindowHandle source, ThumbnailId *id) override;
    int updateThumbnail(ThumbnailId id, const ThumbnailProperties &properties) override;
    int unregisterThumbnail(ThumbnailId id) override;

    // The next n calls of that kind fail with code.
    void failNext(Call call, int n, int code);

    QList<Entry> calls() const;
    int count(Call call, WindowHandle source = 0) const;
    void clear();
    // Registrations alive now.
    QMap<ThumbnailId, Registration> live() const;
    // The live registration showing source; false when none.
    bool liveFor(WindowHandle source, Registration *out = nullptr) const;

private:
    mutable QMutex m_lock;
    QList<Entry> m_calls;
    QMap<ThumbnailId, Registration> m_live;
    QMap<int, QPair<int, int>> m_failures; // call -> (remaining, code)
    ThumbnailId m_next = 1;
};

} // namespace platform
