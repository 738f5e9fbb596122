#include "shell/desktop_thread.h"

#include "shell/crash/crashhandler.h"
#include "shell/logging/qslog.h"

#include <QElapsedTimer>
#include <QMetaObject>

desktop_thread::desktop_thread(QObject *)
    : QThread(nullptr)
{
}

desktop_thread::~desktop_thread()
{
    if (m_innerThread) {
        m_innerThread->quit();
        m_innerThread->wait();
        delete m_innerThread;
        m_innerThread = nullptr;
    }
}

void desktop_thread::start()
{
    QMutexLocker lock(&m_mutex);
    if (!m_innerThread) {
        m_innerThread = new QThread;
        moveToThread(m_innerThread);
        connect(m_innerThread, &QThread::started, this, &desktop_thread::doWork);
        m_innerThread->start(QThread::InheritPriority);
    } else {
        QMetaObject::invokeMethod(this, "doWork", Qt::QueuedConnection);
    }
    while (m_running.loadAcquire() == 0)
        QThread::msleep(20);
}

void desktop_thread::stop()
{
    QLOG_DEBUG() << "desktop_thread stop begin";
    {
        QMutexLocker lock(&m_mutex);
        if (m_running.loadAcquire() == 1) {
            m_stopRequested.storeRelease(1);
            while (m_stopRequested.loadAcquire() == 1)
                QThread::msleep(20);
        }
    }
    QLOG_DEBUG() << "desktop_thread stop over";
}

bool desktop_thread::keepRunning() const
{
    return m_running.loadAcquire() == 1 && m_stopRequested.loadAcquire() == 0;
}

void desktop_thread::doWork()
{
    // A stack overflow in this thread must still reach the crash handler.
    prepareCrashHandlingForThread();
    QLOG_DEBUG() << "desktop_thread::doWork thread" << QThread::currentThread();
    m_stopRequested.storeRelease(0);
    m_running.storeRelease(1);
    QElapsedTimer timer;
    timer.start();
    run();
    if (timer.elapsed() < 100)
        QThread::msleep(100);
    m_stopRequested.storeRelease(0);
    m_running.storeRelease(0);
    QLOG_DEBUG() << "desktop_thread::doWork running" << m_running.loadAcquire();
}
