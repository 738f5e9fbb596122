// The real PalventoClient as a process in the PC host of a test LAN, driven only
// from outside as a user or a script would: start arguments, the local stop
// request, the test display (a backdrop the capture must show, keys pressed
// through XTest) and the receiver's side of every protocol. In the unprivileged
// pass the client runs as an ordinary account; everything it writes (its log, a
// downloaded file) must land in that account's own folders.
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/receiversim.h"
#include "support/receivingkey.h"
#include "support/testhome.h"
#include "support/xdesktop.h"
#include "testfileserver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QWidget>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {
constexpr quint32 Professional = 1u << 8;
constexpr quint32 JsonChannel = 1u << 20;
constexpr quint32 PreviewV2 = 1u << 21;
const char *kHardwareAddress = "02:50:41:4c:56:44";

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int countJson(ReceiverSim *sim, const QString &key)
{
    int n = 0;
    for (const QJsonObject &o : sim->jsonReceived())
        n += o.contains(key) ? 1 : 0;
    return n;
}

int countJson(ReceiverSim *sim, const QString &key, int value)
{
    int n = 0;
    for (const QJsonObject &o : sim->jsonReceived())
        n += o.contains(key) && o.value(key).toInt() == value ? 1 : 0;
    return n;
}

// Percent of 3-pixel steps along the middle row (left of the preview's own
// buttons) where grey rises, the ramp's wrap-arounds being the rest.
int rising(const QImage &image)
{
    const int y = image.height() / 2;
    int up = 0, steps = 0, low = 255, high = 0;
    for (int x = 0; x + 3 < image.width() - 60; x += 3) {
        const int a = qGray(image.pixel(x, y)), b = qGray(image.pixel(x + 3, y));
        up += b > a ? 1 : 0;
        ++steps;
        low = qMin(low, a);
        high = qMax(high, a);
    }
    return steps > 0 && high - low > 200 ? 100 * up / steps : 0;
}

bool near(QRgb a, QColor b, int tolerance = 40)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance
           && qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// The test display as a desktop sees it: the client's top-level windows, and
// input focus and keys given to one of them.
using Desktop = XDesktop;

// A full-screen window in one colour behind the client's windows: what the
// casting must show wherever the client's own windows are not.
class Backdrop : public QWidget
{
public:
    explicit Backdrop(QColor c) : m_colour(c)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    void setColour(QColor c)
    {
        m_colour = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};
} // namespace

class TstMainWindowProgram : public QObject
{
    Q_OBJECT

    struct Home
    {
        TestHome dir;
        // A saved client name keeps the first start from asking for one; extra
        // lines go to the same settings file.
        bool use(const QByteArray &extra = QByteArray())
        {
            return dir.runtime().install()
                   && dir.writeFile("data/PalventoClient/Palvento.ini", "[General]\nclient_name=Desk PC\n" + extra);
        }
        QString path(const QString &relative) const { return dir.path(relative); }
        QString log() const
        {
            QFile f(path(QStringLiteral("data/PalventoClient/PalventoClientLog/Palvento.txt")));
            return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
    };

    static QString client() { return QStringLiteral(CLIENT_PATH); }

    // Waits until the client shows at least n windows; when it does not, the message
    // says whether it still runs and what it wrote (a sanitizer's report, a fatal
    // log line) and what its log holds.
    static QByteArray windowsMissing(const Desktop &desktop, QProcess *process, const Home &home, int n,
                                     int timeoutMs = 30000)
    {
        if (QTest::qWaitFor([&] { return desktop.windowsOf(process->processId()).size() >= n; }, timeoutMs))
            return QByteArray();
        QByteArray why = "fewer than " + QByteArray::number(n) + " windows; the client "
                         + (process->state() == QProcess::Running
                                ? QByteArray("still runs")
                                : "ended with " + QByteArray::number(process->exitCode()));
        why += "\n--- its output:\n" + process->readAllStandardOutput().right(4000);
        why += "\n--- its errors:\n" + process->readAllStandardError().right(8000);
        why += "\n--- the end of its log:\n" + home.log().right(4000).toUtf8();
        return why;
    }

    // The local stop request, as a second program of the same user sends it.
    static bool stop(testlan::TestLan &lan, QProcess *process)
    {
        {
            NetnsScope inPc(lan.pc().netns);
            if (!inPc.ok())
                return false;
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        }
        return process->waitForFinished(15000) && process->exitStatus() == QProcess::NormalExit
               && process->exitCode() == 0;
    }

    // In the unprivileged pass: the file was written by the client's own uid.
    static bool writtenByTheClient(const QString &path)
    {
        const QString uid = qEnvironmentVariable("PC_TEST_CLIENT_UID");
        return QFileInfo::exists(path) && (uid.isEmpty() || QFileInfo(path).ownerId() == uid.toUInt());
    }

    // Whether the process has a shared library of this name mapped.
    static bool hasMapped(qint64 pid, const QByteArray &library)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QFile::ReadOnly))
            return false;
        return maps.readAll().contains("/" + library + ".so");
    }

private slots:
    // A receiver that asks for a password: the code from the start argument is
    // checked, the JSON channel introduces the PC by name and beats, and the stop
    // request ends the session before the program ends.
    void connectionFlow_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right code") << QStringLiteral("Q7X2M9") << true;
        QTest::newRow("wrong code") << QStringLiteral("Q7X2M8") << false;
    }
    void connectionFlow()
    {
        QFETCH(QString, pin);
        QFETCH(bool, accepted);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.use());
        SimIdentity id;
        id.name = QStringLiteral("Locked Room");
        id.feature = Professional | JsonChannel;
        id.requirePassword = true;
        id.password = QStringLiteral("Q7X2M9");
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        const QString ip = lan->receiver(0).address.toString();

        QProcess *process = lan->startClientInHost(lan->pc(), client(), {ip, QStringLiteral("pin:") + pin});
        QVERIFY(process->waitForStarted(5000));
        QVERIFY(host.sim->recorder()->waitUntil([&] { return !host.sim->commands(QStringLiteral("CHECKPASSWORD")).isEmpty(); },
                                                30000));
        QCOMPARE(host.sim->commands(QStringLiteral("CHECKPASSWORD")).first().args.value(0), pin);
        if (accepted) {
            QVERIFY(host.sim->recorder()->waitUntil([&] { return countJson(host.sim, QStringLiteral("heartbeat")) >= 3; },
                                                    20000));
            QJsonObject hello;
            for (const QJsonObject &o : host.sim->jsonReceived())
                if (o.contains(QStringLiteral("clientName")))
                    hello = o;
            QCOMPARE(hello.value(QStringLiteral("clientName")).toString(), QStringLiteral("Desk PC"));
            QCOMPARE(host.sim->connectionCount(Channel::Json), 1);
            // Connected, casting nothing: the codec libraries are not loaded yet.
            QVERIFY(QFile::exists(QStringLiteral("/proc/%1/maps").arg(process->processId())));
            QVERIFY(hasMapped(process->processId(), "libQt5Core"));
            QVERIFY(!hasMapped(process->processId(), "libavcodec"));
        } else {
            // A refused code asks the user for the password (a window of its own
            // next to the main window) and opens no session at all.
            Desktop desktop;
            QVERIFY(desktop.ok());
            {
                const QByteArray missing = windowsMissing(desktop, process, home, 2);
                QVERIFY2(missing.isEmpty(), missing.constData());
            }
            QCOMPARE(host.sim->recorder()->count(Channel::Json, QStringLiteral("connected")), 0);
            QCOMPARE(countJson(host.sim, QStringLiteral("heartbeat")), 0);
        }
        QVERIFY(stop(*lan, process));
        if (accepted)
            QTRY_COMPARE_WITH_TIMEOUT(host.sim->connectionCount(Channel::Json), 0, 5000);
        QVERIFY(!home.log().contains(pin)); // the code itself stays out of the log
        QVERIFY(writtenByTheClient(home.path(QStringLiteral("data/PalventoClient/PalventoClientLog/Palvento.txt"))));
    }

    // The first start, with no name saved, on a display without a window manager:
    // the modal name dialog is mapped above the stay-on-top main window (the X
    // server's stacking order) and transient for it, so a window manager keeps it
    // there too; it lies over the middle of the window.
    void firstStartAsksForTheNameAboveTheWindow()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.dir.runtime().install());
        QProcess *process = lan->startClientInHost(lan->pc(), client(), {});
        QVERIFY(process->waitForStarted(5000));
        Desktop desktop;
        QVERIFY(desktop.ok());
        {
            const QByteArray missing = windowsMissing(desktop, process, home, 2);
            QVERIFY2(missing.isEmpty(), missing.constData());
        }
        QTest::qWait(1000); // the window's own start-up raise and focus come after its map
        QList<XDesktop::Window> windows = desktop.windowsOf(process->processId());
        QCOMPARE(windows.size(), 2);
        // The main window is the larger.
        const int main = windows[0].geometry.width() > windows[1].geometry.width() ? 0 : 1;
        const XDesktop::Window window = windows[main], dialog = windows[1 - main];
        QVERIFY2(1 - main > main, "the name dialog lies below the main window");
        QCOMPARE(desktop.transientFor(dialog.id), window.id);
        QVERIFY(window.geometry.contains(dialog.geometry.center()));
        QVERIFY(stop(*lan, process));
    }

    // Casting the screen from the start argument: the receiver decodes pictures of
    // the size it asked for, and they show the test display as it is now.
    void castingTheScreen()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.use());
        Backdrop backdrop(QColor(200, 30, 160));
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        SimIdentity id;
        id.name = QStringLiteral("Cast Room");
        id.feature = Professional | JsonChannel;
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id, [](ReceiverSim *sim) {
            sim->setCastingParams(320, 240, 20, 1);
            sim->setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), 1}}});
        }));
        QProcess *process = lan->startClientInHost(
            lan->pc(), client(), {lan->receiver(0).address.toString(), QStringLiteral("ShareScreen")});
        QVERIFY(process->waitForStarted(5000));
        QVERIFY(host.sim->recorder()->waitUntil([&] { return host.sim->videoFramesDecoded() > 3; }, 40000));
        // Loaded for the cast: the scaler (the receiver asks a smaller picture), and not
        // libavcodec, which the encoder does without.
        QVERIFY(hasMapped(process->processId(), "libswscale"));
        QVERIFY(!hasMapped(process->processId(), "libavcodec"));
        // The width asked for, the screen's shape kept.
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QSize expected(320, 320 * screen.height() / screen.width());
        QCOMPARE(host.sim->videoFrameSize(), expected);
        // A corner of the screen, far from the client's own window.
        QTRY_VERIFY_WITH_TIMEOUT(near(host.sim->lastPicture().pixel(8, 8), QColor(200, 30, 160)), 10000);
        // The picture follows the screen.
        backdrop.setColour(QColor(20, 180, 60));
        QTRY_VERIFY_WITH_TIMEOUT(near(host.sim->lastPicture().pixel(8, 8), QColor(20, 180, 60)), 10000);
        QVERIFY(near(host.sim->lastPicture().pixel(expected.width() - 8, expected.height() - 8), QColor(20, 180, 60)));
        QVERIFY(stop(*lan, process));
        QTRY_COMPARE_WITH_TIMEOUT(host.sim->recorder()->count(Channel::Session, QStringLiteral("teardown")), 1, 5000);
    }

    // TV mirror from the start argument: the receiver's pushing role streams its
    // screen to the PC's receiving service, which checks in with the PC's own key,
    // and the preview window on the test display shows the moving picture.
    void tvMirror()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        const QString key = home.path(QStringLiteral("receiving-key.pem"));
        const QString pub = home.path(QStringLiteral("receiving-key.pub"));
        QVERIFY(home.use(QStringLiteral("[receiver]\nrsaKeyFile=%1\nhardwareAddress=%2\n")
                             .arg(key, QLatin1String(kHardwareAddress))
                             .toUtf8()));
        QVERIFY(makeReceivingKey(key, pub));

        QProcess *receiver = lan->startInHost(
            lan->receiver(0), QStringLiteral(RECEIVER_SIM_PATH),
            {"--headless", "--name", "Mirror Room", "--feature",
             QString::number(Professional | JsonChannel | PreviewV2, 16), "--modes", "1,1", "--push-on-tvmirror",
             "--push-key", pub, "--push-hwaddr", kHardwareAddress, "--push-size", "640x360@30"});
        QVERIFY(receiver->waitForStarted(5000));
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] {
            said += receiver->readAllStandardOutput();
            return said.contains("remote-input") || receiver->state() != QProcess::Running;
        }, 15000));
        QVERIFY2(receiver->state() == QProcess::Running, (said + receiver->readAllStandardError()).constData());

        Desktop desktop;
        QVERIFY(desktop.ok());
        QProcess *process = lan->startClientInHost(
            lan->pc(), client(), {lan->receiver(0).address.toString(), QStringLiteral("TVMirror")});
        QVERIFY(process->waitForStarted(5000));
        // The main window shows first; the preview is a window of its own.
        QList<::Window> mainWindows;
        const QByteArray missing = windowsMissing(desktop, process, home, 1);
        QVERIFY2(missing.isEmpty(), missing.constData());
        for (const Desktop::Window &w : desktop.windowsOf(process->processId()))
            mainWindows << w.id;
        // The push starts once the PC's answer to the challenge verifies against its key.
        const QByteArray pushing = "receiver-sim: pushing screen 640x360 at 30 fps to " + lan->pc().address.toString().toUtf8();
        QVERIFY2(QTest::qWaitFor([&] {
            said += receiver->readAllStandardOutput();
            return said.contains(pushing);
        }, 40000), said.constData());
        QVERIFY2(!said.contains("does not verify"), said.constData());

        // The preview shows the pushed picture: a diagonal ramp of grey that rises
        // left to right (an empty or still-black preview, or the main window, does not).
        int risingPercent = 0;
        QRect shown;
        QString windows;
        const bool showsPicture = QTest::qWaitFor([&] {
            windows.clear();
            for (const Desktop::Window &w : desktop.windowsOf(process->processId())) {
                windows += QStringLiteral("\"%1\" %2x%3+%4+%5; ")
                               .arg(w.name)
                               .arg(w.geometry.width())
                               .arg(w.geometry.height())
                               .arg(w.geometry.x())
                               .arg(w.geometry.y());
                if (mainWindows.contains(w.id))
                    continue;
                const QImage grab = QGuiApplication::primaryScreen()
                                        ->grabWindow(0, w.geometry.x(), w.geometry.y(), w.geometry.width(),
                                                     w.geometry.height())
                                        .toImage();
                risingPercent = rising(grab);
                shown = w.geometry;
                if (risingPercent > 85)
                    return true;
            }
            return false;
        }, 20000);
        QVERIFY2(showsPicture, qPrintable(QStringLiteral("%1 % rising in %2x%3+%4+%5 (windows: %6)")
                                           .arg(risingPercent)
                                           .arg(shown.width())
                                           .arg(shown.height())
                                           .arg(shown.x())
                                           .arg(shown.y())
                                           .arg(windows)));
        // And it moves: the ramp shifts from frame to frame.
        auto grabShown = [&] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                .toImage();
        };
        const QImage first = grabShown();
        QTRY_VERIFY_WITH_TIMEOUT(grabShown() != first, 5000);
        said += receiver->readAllStandardOutput();
        QVERIFY2(!said.contains("closed the mirror-data connection"), said.constData());
        QVERIFY(stop(*lan, process));
        // The PC says TVMirrorStop as it goes; the push ends with what it sent.
        QVERIFY2(QTest::qWaitFor([&] {
            said += receiver->readAllStandardOutput();
            return said.contains("receiver-sim: pushed ");
        }, 15000), said.constData());
    }

    // A file the receiver offers: the prompt and the save dialog answered with the
    // keyboard, the download lands whole in the user's own Downloads folder (made
    // for it, not the folder the program was started in), and the receiver hears
    // that it arrived.
    void fileOfferDownloaded()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.use());
        // A fresh account's home: no Downloads folder yet.
        QVERIFY(!QFileInfo::exists(home.path(QStringLiteral("Downloads"))));
        SimIdentity id;
        id.name = QStringLiteral("File Room");
        id.feature = Professional | JsonChannel;
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        const QByteArray content = randomBytes(700 * 1024 + 17);
        std::unique_ptr<TestFileServer> server;
        {
            NetnsScope inReceiver(lan->receiver(0).netns);
            QVERIFY(inReceiver.ok());
            server = std::make_unique<TestFileServer>(content, TestFileServer::Ranged, lan->receiver(0).address);
        }
        QVERIFY(server->port() != 0);
        Desktop desktop;
        QVERIFY(desktop.ok());

        // Connected by the start argument alone.
        QProcess *process = lan->startClientInHost(lan->pc(), client(), {lan->receiver(0).address.toString()});
        QVERIFY(process->waitForStarted(5000));
        QVERIFY(host.sim->recorder()->waitUntil([&] { return countJson(host.sim, QStringLiteral("heartbeat")) >= 1; }, 30000));
        QList<::Window> before;
        const QByteArray missing = windowsMissing(desktop, process, home, 1);
        QVERIFY2(missing.isEmpty(), missing.constData());
        for (const Desktop::Window &w : desktop.windowsOf(process->processId()))
            before << w.id;
        // A window that shows up after `known`, once it is there.
        auto newWindow = [&](const QList<::Window> &known) {
            ::Window found = 0;
            const bool shown = QTest::qWaitFor([&] {
                for (const Desktop::Window &w : desktop.windowsOf(process->processId()))
                    if (!known.contains(w.id))
                        found = w.id;
                return found != 0;
            }, 10000);
            return shown ? found : ::Window(0);
        };

        host.sim->sendFileOffer(QStringLiteral("http://%1:%2/shared/Minutes%20May.bin")
                                    .arg(lan->receiver(0).address.toString())
                                    .arg(server->port()));
        const ::Window prompt = newWindow(before);
        QVERIFY2(prompt, "no save prompt");
        // Save is the prompt's default button; the save dialog proposes the offered
        // name in the Downloads folder.
        desktop.pressKeyIn(prompt, XK_Return);
        const ::Window chooser = newWindow(before + QList<::Window>{prompt});
        QVERIFY2(chooser, "no save dialog");
        QTest::qWait(500); // the dialog fills in its proposal after it shows
        desktop.pressKeyIn(chooser, XK_Return);

        const QString target = home.path(QStringLiteral("Downloads/Minutes May.bin"));
        QVERIFY(host.sim->recorder()->waitUntil([&] { return countJson(host.sim, QStringLiteral("replyShareFile"), 1) == 1; },
                                                10000));
        QVERIFY(host.sim->recorder()->waitUntil([&] { return countJson(host.sim, QStringLiteral("shareFileStatus"), 1) == 1; },
                                                30000));
        QCOMPARE(QCryptographicHash::hash(fileBytes(target), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QVERIFY(writtenByTheClient(target));
        QVERIFY(stop(*lan, process));
    }
};

QTEST_MAIN(TstMainWindowProgram)
#include "tst_mainwindow_program.moc"
