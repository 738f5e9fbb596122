#pragma once
#include <QMutex>
#include <QString>

#include <memory>

namespace platform {

// Keeps the display and the system awake while held, the way a presentation needs:
// the desktop's screen saver service (org.freedesktop.ScreenSaver Inhibit on the
// session bus) where one runs, else logind's idle and sleep inhibitor on the system
// bus, else the X server's own screen saver is suspended (XScreenSaverSuspend, which
// also holds off display power saving). Holds are counted across the process.
class IdleInhibitor
{
public:
    enum class Mechanism { NotHeld, ScreenSaver, Logind, X11 };

    static IdleInhibitor *instance();

    // Every acquire is paired with one release; the first takes the inhibitor, the
    // last gives it back.
    void acquire(const QString &reason);
    void release();

    // What holds the inhibitor now (NotHeld while not held or when nothing was available).
    Mechanism mechanism() const;
    int holds() const;

    // Tests point the two buses elsewhere; an empty text means the usual bus, "none"
    // means no bus at all. Takes effect at the next first acquire.
    void setBusAddresses(const QString &session, const QString &system);

    ~IdleInhibitor();

private:
    IdleInhibitor();
    struct Private;
    std::unique_ptr<Private> d;
    mutable QMutex m_mutex;
};

} // namespace platform
