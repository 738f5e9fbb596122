#include "shell/workerowner.h"

#include "shell/crash/crashhandler.h"

#include <QMetaObject>
#include <QThread>

namespace {
constexpr unsigned long kWaitStepMs = 20;
}

WorkerOwner::WorkerOwner(QObject *worker)
    : m_worker(worker)
{
}

WorkerOwner::~WorkerOwner() { endThread(); }

void WorkerOwner::start(std::function<void()> body, const std::function<void()> &whileWaiting)
{
    int generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        generation = ++m_startsAsked;
    }
    m_stopRequested.storeRelease(0);
    bool startThread = false;
    if (!m_thread) {
        // The worker moves into the thread, so the thread cannot be its child: the
        // owner ends and deletes it.
        m_thread = new QThread;
        m_worker->moveToThread(m_thread);
        startThread = true;
    }
    // Queued before a new thread starts: the thread then sees the call's data as
    // written before it began, which ThreadSanitizer can tell (Qt's event queue
    // hands it over under a lock of its own that it cannot see).
    QMetaObject::invokeMethod(
        m_worker, [this, body = std::move(body), generation] { runBody(body, generation); }, Qt::QueuedConnection);
    if (startThread)
        m_thread->start(QThread::InheritPriority);
    // Looked at every 20 ms rather than woken at once: callers count on the body's
    // first steps having run when start returns.
    QMutexLocker lock(&m_mutex);
    while (m_startsBegun < generation) {
        lock.unlock();
        if (whileWaiting)
            whileWaiting();
        QThread::msleep(kWaitStepMs);
        lock.relock();
    }
}

void WorkerOwner::runBody(const std::function<void()> &body, int generation)
{
    // A stack overflow in this thread must still reach the crash handler.
    prepareCrashHandlingForThread();
    m_running.storeRelease(1);
    {
        QMutexLocker lock(&m_mutex);
        m_startsBegun = generation;
        m_changed.wakeAll();
    }
    body();
    QMutexLocker lock(&m_mutex);
    // running first: a waiting stop looks at it and then hands the thread back.
    m_running.storeRelease(0);
    m_stopRequested.storeRelease(0);
    m_changed.wakeAll();
}

void WorkerOwner::stop(const std::function<void()> &whileWaiting)
{
    QMutexLocker lock(&m_mutex);
    if (!isRunning())
        return;
    m_stopRequested.storeRelease(1);
    while (isRunning()) {
        if (whileWaiting) {
            lock.unlock();
            whileWaiting();
            lock.relock();
            if (!isRunning())
                break;
        }
        m_changed.wait(&m_mutex, kWaitStepMs);
    }
}

void WorkerOwner::endThread()
{
    stop();
    if (!m_thread)
        return;
    QThread *thread = m_thread;
    m_thread = nullptr;
    thread->quit();
    thread->wait();
    delete thread;
}
