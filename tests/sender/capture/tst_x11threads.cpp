#include "platform/capture/screencapture.h"
#include "platform/display/displaydevices.h"

#include "sender/capture/privatexserver.h"

#include <QApplication>
#include <QAtomicInt>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
const QSize kScreen(1024, 640);
constexpr int kThreads = 8;
constexpr int kRounds = 25;
} // namespace

// The capture, display and window code each open connections of their own to the X
// server, on whatever thread they run, and close them again.
class TestX11Threads : public QObject
{
    Q_OBJECT

private slots:
    void connectionsOnManyThreads();
};

// Connections opened, used for extension queries (XRandR, MIT-SHM) and closed on
// several threads at once: every one answers, and the X libraries' shared
// bookkeeping of extensions is neither lost (a leak) nor freed twice.
void TestX11Threads::connectionsOnManyThreads()
{
    QAtomicInt wrongScreens, failedGrabs;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([t, &wrongScreens, &failedGrabs] {
            std::vector<unsigned char> frame(size_t(64) * 64 * 4);
            for (int round = 0; round < kRounds; ++round) {
                if ((t + round) % 2 == 0) {
                    const QList<platform::DisplayDevice> screens = platform::displayDevices();
                    if (screens.size() != 1 || screens.first().width != kScreen.width()
                        || screens.first().height != kScreen.height())
                        wrongScreens.fetchAndAddRelaxed(1);
                } else {
                    platform::ScreenCapture capture(QRect(0, 0, 64, 64),
                                                    platform::ScreenCapture::Shm::Auto);
                    if (!capture.capture(frame.data(), qint64(frame.size())))
                        failedGrabs.fetchAndAddRelaxed(1);
                }
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(wrongScreens.loadRelaxed(), 0);
    QCOMPARE(failedGrabs.loadRelaxed(), 0);
}

PC_PRIVATE_X_TEST_MAIN(TestX11Threads, 1024, 640)
#include "tst_x11threads.moc"
