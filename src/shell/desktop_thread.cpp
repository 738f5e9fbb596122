#include "shell/desktop_thread.h"

#include "shell/logging/qslog.h"

#include <QElapsedTimer>

desktop_thread::desktop_thread(QObject *)
    : QThread(nullptr)
{
}

desktop_thread::~desktop_thread() = default;

void desktop_thread::start()
{
    QMutexLocker lock(&m_mutex);
    m_owner.start([this] { doWork(); });
}

void desktop_thread::stop()
{
    QLOG_DEBUG() << "desktop_thread stop begin";
    {
        QMutexLocker lock(&m_mutex);
        m_owner.stop();
    }
    QLOG_DEBUG() << "desktop_thread stop over";
}

bool desktop_thread::keepRunning() const { return m_owner.keepRunning(); }

void desktop_thread::doWork()
{
    QLOG_DEBUG() << "desktop_thread::doWork thread" << QThread::currentThread();
    QElapsedTimer timer;
    timer.start();
    run();
    // A body that returns at once still counts as having run: a start right before a
    // stop sees it.
    if (timer.elapsed() < 100)
        QThread::msleep(100);
    QLOG_DEBUG() << "desktop_thread::doWork over";
}
