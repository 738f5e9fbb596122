#pragma once
#include "shell/workerowner.h"

#include <QMutex>
#include <QThread>

// Base of the long-running worker loops. The worker lives in an inner thread that is
// created at the first start and kept until the worker is destroyed; each start runs
// the body (`run`) once there, and `stop` waits until it has returned.
class desktop_thread : public QThread
{
    Q_OBJECT
public:
    explicit desktop_thread(QObject *parent = nullptr);
    ~desktop_thread() override;

    // Begins the loop in the inner thread and returns once it runs.
    void start();
    // Asks the loop to end and returns once it has ended; at once when not running.
    void stop();
    // True while the body should go on looping.
    bool keepRunning() const;

public slots:
    void doWork();

protected:
    // The loop body: polls keepRunning() and returns soon after it turns false.
    void run() override = 0;

private:
    QMutex m_mutex;
    WorkerOwner m_owner{this};
};
