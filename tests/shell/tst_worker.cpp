#include "shell/desktop_thread.h"
#include "shell/workerowner.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSet>
#include <QtTest>

#include <thread>

namespace {
// A loop body that records where and how often it ran.
class LoopWorker : public desktop_thread
{
public:
    QAtomicInt runs{0};
    QAtomicInt iterations{0};
    QAtomicPointer<QThread> lastThread;
    bool returnAtOnce = false;

protected:
    void run() override
    {
        runs.ref();
        lastThread.storeRelease(QThread::currentThread());
        if (returnAtOnce)
            return;
        while (keepRunning()) {
            iterations.ref();
            QThread::msleep(5);
        }
    }
};
} // namespace

class TestWorker : public QObject
{
    Q_OBJECT
private slots:
    void startWaitsUntilRunning()
    {
        LoopWorker w;
        w.start();
        QVERIFY(w.keepRunning());
        QTRY_VERIFY(w.iterations.loadAcquire() > 0);
        QVERIFY(w.lastThread.loadAcquire() != QThread::currentThread());
        w.stop();
        QVERIFY(!w.keepRunning());
        QCOMPARE(w.runs.loadAcquire(), 1);
    }

    void stopWaitsForBody()
    {
        LoopWorker w;
        w.start();
        w.stop();
        // After stop returned the body has finished: no more iterations happen.
        const int after = w.iterations.loadAcquire();
        QThread::msleep(50);
        QCOMPARE(w.iterations.loadAcquire(), after);
    }

    void stopWithoutStartReturnsAtOnce()
    {
        LoopWorker w;
        QElapsedTimer t;
        t.start();
        w.stop();
        w.stop();
        QVERIFY(t.elapsed() < 1000);
        QCOMPARE(w.runs.loadAcquire(), 0);
    }

    void fastBodyKeepsRunningStateForAWhile()
    {
        LoopWorker w;
        w.returnAtOnce = true;
        QElapsedTimer t;
        t.start();
        w.start();
        w.stop();
        // The body returned at once, so the worker stays running for its 100 ms rest.
        QVERIFY2(t.elapsed() >= 90, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(w.runs.loadAcquire(), 1);
    }

    void restartUsesTheSameThread()
    {
        LoopWorker w;
        w.start();
        QThread *first = w.lastThread.loadAcquire();
        w.stop();
        w.start();
        QTRY_COMPARE(w.runs.loadAcquire(), 2);
        QCOMPARE(w.lastThread.loadAcquire(), first);
        w.stop();
        QVERIFY(!w.keepRunning());
    }

    void destroyEndsInnerThread()
    {
        QPointer<QThread> inner;
        {
            LoopWorker w;
            w.start();
            inner = w.lastThread.loadAcquire();
            w.stop();
            QVERIFY(inner->isRunning());
        }
        QVERIFY(inner.isNull());
    }

    // A body blocked outside its loop (a grab waiting on a device) is nudged free by
    // the owner's wait steps until it returns.
    void stopNudgesABlockedBody()
    {
        QObject worker;
        QSemaphore blocked;
        QAtomicInt nudges{0};
        {
            WorkerOwner owner(&worker);
            owner.start([&] { blocked.acquire(); });
            QVERIFY(owner.isRunning());
            owner.stop([&] {
                nudges.ref();
                blocked.release();
            });
            QVERIFY(!owner.isRunning());
            QVERIFY(nudges.loadAcquire() >= 1);
        }
    }

    // A start that waits for its body to begin (here behind a body still running in
    // the worker's thread) is told of each step of its wait, and only until it begins.
    void startReportsItsWait()
    {
        QObject worker;
        WorkerOwner owner(&worker);
        QSemaphore firstRuns, releaseFirst;
        owner.start([&] {
            firstRuns.release();
            releaseFirst.acquire();
        });
        QVERIFY(firstRuns.tryAcquire(1, 5000));
        QAtomicInt steps{0};
        QAtomicInt stepsWhenBegun{-1};
        std::thread releaser([&] {
            QThread::msleep(150);
            releaseFirst.release();
        });
        owner.start([&] { stepsWhenBegun.storeRelease(steps.loadAcquire()); },
                    [&] { steps.ref(); });
        releaser.join();
        QVERIFY(steps.loadAcquire() >= 3); // 150 ms of 20 ms steps, with room for a slow machine
        QTRY_VERIFY(!owner.isRunning());
        QVERIFY(stepsWhenBegun.loadAcquire() >= 1);
        QVERIFY(steps.loadAcquire() <= stepsWhenBegun.loadAcquire() + 1);
    }

    // The body may end its own loop; a later stop returns at once and start runs again.
    void bodyEndsItsOwnLoop()
    {
        QObject worker;
        WorkerOwner owner(&worker);
        QAtomicInt passes{0};
        auto body = [&] {
            while (owner.keepRunning()) {
                if (passes.fetchAndAddOrdered(1) == 3)
                    owner.requestStop();
                QThread::msleep(2);
            }
        };
        owner.start(body);
        QTRY_VERIFY(!owner.isRunning());
        QVERIFY(!owner.stopRequested()); // cleared when the body returned
        QElapsedTimer t;
        t.start();
        owner.stop();
        QVERIFY(t.elapsed() < 1000);
        passes.storeRelease(0);
        owner.start(body);
        QTRY_VERIFY(!owner.isRunning());
        QCOMPARE(passes.loadAcquire(), 4);
        QCOMPARE(worker.thread() == QThread::currentThread(), false);
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
