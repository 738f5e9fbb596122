#pragma once
#include <QAtomicInt>
#include <QMutex>
#include <QWaitCondition>

#include <functional>

class QObject;
class QThread;

// Owns the thread a worker object's loop runs in, and the start/stop handshake with
// that loop. The worker moves into the thread at the first start; the thread is kept
// for later starts and ended when the owner goes (stop first, then quit and wait), so
// a worker holding its owner as a member cannot outlive its thread's loop.
//
// The body polls keepRunning() (or stopRequested()) and returns soon after it turns
// false; the body itself may end its loop with requestStop().
class WorkerOwner
{
public:
    explicit WorkerOwner(QObject *worker);
    ~WorkerOwner();
    WorkerOwner(const WorkerOwner &) = delete;
    WorkerOwner &operator=(const WorkerOwner &) = delete;

    // Hands the body to the worker's thread and returns once it has begun (it may
    // already have returned by then). whileWaiting is called at each 20 ms step of
    // that wait (the body has not begun yet).
    void start(std::function<void()> body, const std::function<void()> &whileWaiting = {});
    // Asks the body to end and returns once it has; at once when no body runs.
    // whileWaiting is called about every 20 ms of the wait, for a body blocked
    // somewhere that has to be nudged out.
    void stop(const std::function<void()> &whileWaiting = {});
    // Stops, then ends and deletes the thread.
    void endThread();

    bool isRunning() const { return m_running.loadAcquire() != 0; }
    bool stopRequested() const { return m_stopRequested.loadAcquire() != 0; }
    bool keepRunning() const { return isRunning() && !stopRequested(); }
    void requestStop() { m_stopRequested.storeRelease(1); }

private:
    void runBody(const std::function<void()> &body, int generation);

    QObject *m_worker;
    QThread *m_thread = nullptr;
    QMutex m_mutex;
    QWaitCondition m_changed;
    int m_startsAsked = 0;  // under m_mutex
    int m_startsBegun = 0;  // under m_mutex
    QAtomicInt m_running{0};
    QAtomicInt m_stopRequested{0};
};
