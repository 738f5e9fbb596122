#pragma once
// The events of the user's session that end a receiver session: the screen
// locks, or the PC is about to suspend. logind reports them over D-Bus where
// it runs; tests install a simulated source and fire them by hand.

#include <QObject>

namespace platform {

class SessionEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SessionEvents() override = default;

signals:
    void sessionLocked();
    void aboutToSuspend();
};

// Listens to logind on the system bus: the session's Lock signal and the
// manager's PrepareForSleep(true). Without a system bus or logind it stays quiet.
class LogindSessionEvents : public SessionEvents
{
    Q_OBJECT
public:
    explicit LogindSessionEvents(QObject *parent = nullptr);
    bool isListening() const { return mListening; }

private slots:
    void onPrepareForSleep(bool start);
    void onLock();

private:
    bool mListening = false;
};

// A source that tests drive.
class SimulatedSessionEvents : public SessionEvents
{
    Q_OBJECT
public:
    using SessionEvents::SessionEvents;
    void simulateLock() { emit sessionLocked(); }
    void simulateSuspend() { emit aboutToSuspend(); }
};

// The process's source: Backends::sessionEvents, logind (made on first use) when none
// is installed.
SessionEvents *sessionEvents();

} // namespace platform
