#pragma once
// The virtual display on a desktop whose screen comes through the desktop portal:
// the portal's virtual source, a monitor the desktop adds for one consented screen
// cast. The user's consent is asked before the cast starts (by whoever opens the
// portal session); the session's open stream is then offered here, so that the
// pipeline's plug-in takes it at once. Plugged in, the monitor is listed among the
// display devices with the stream's negotiated size; a mode change renegotiates the
// stream; its images are the stream's frames; plugging out (or closing the handle
// that plugged in) closes the portal session.

#include "platform/vdisplay/virtualmonitordriver.h"

#include <QPoint>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class PipeWireStream;
class PortalMonitorChannel;

// The added monitor's stream, as the receiver's input into it needs it: the PipeWire
// node and the size positions are given in (the monitor's own coordinates, from 0, 0).
struct ExtendedScreenStream
{
    quint32 node = 0; // 0: no extended screen of the portal is plugged in
    QSize size;
    QString session; // the portal session the stream belongs to
};

// The portal's extended screen while it is plugged in; node 0 otherwise.
ExtendedScreenStream extendedScreenStream();

class PortalMonitorDriver : public VirtualMonitorDriver
{
public:
    static PortalMonitorDriver *instance();

    // The consent for one extended screen: the open stream of a portal session of the
    // virtual source and how that session is closed (called at most once, from any
    // thread). Offering the stream already offered or plugged in changes nothing.
    void offer(std::shared_ptr<PipeWireStream> stream, const QString &session, std::function<void()> closeSession);
    // The session's owner closed it itself: it is not offered (nor closed from here) any more.
    void withdraw(const std::shared_ptr<PipeWireStream> &stream);

    // Where the desktop portal lists the virtual source (the desktop's capabilities say).
    bool isInstalled() const override;
    MonitorChannel *open() override;
    QSharedPointer<MonitorSharedMemory> mapSharedMemory() const override;
    bool setResolution(const QSize &size) override;

    bool isPlugged() const;
    // The stream is offered, or plugged in, here (a plug-out used its consent up).
    bool holds(const std::shared_ptr<PipeWireStream> &stream) const;
    ExtendedScreenStream pluggedStream() const;

private:
    friend class PortalMonitorChannel;
    PortalMonitorDriver() = default;
    MonitorRequestResult plugIn(PortalMonitorChannel *channel);
    // Takes the monitor away; returns the session's closer to call (outside the lock).
    std::function<void()> plugOutLocked();
    void unplug();
    MonitorRequestResult waitImage(PortalMonitorChannel *channel, quint32 *record);
    void cancel(PortalMonitorChannel *channel);
    void closed(PortalMonitorChannel *channel);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<PipeWireStream> m_offered;
    QString m_offeredSession;
    std::function<void()> m_closeSession;
    bool m_plugged = false;
    PortalMonitorChannel *m_owner = nullptr;
    QPoint m_position;
    QSharedPointer<MonitorSharedMemory> m_memory;
    QSize m_memorySize;
    quint64 m_generation = 0;
};

} // namespace platform
