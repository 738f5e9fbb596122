// Casting from a Wayland desktop. The cast tests run inside the headless desktop the
// test command starts for this program (scripts/wayland-session): sway, PipeWire and
// xdg-desktop-portal with its wlr back-end, a client painting known colours, and the
// receiver simulator decoding what the client sends. The stand-in tests put the real
// front-end, for their time, in front of a recording ScreenCast back-end of the
// test's own, for the answers that desktop cannot give (a cancelled chooser, a
// failing Start, a window source).

#include "platform/backends.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencast.h"
#include "platform/screencast/screencastportal.h"
#include "platform/screencast/waylandsession.h"
#include "receiver_sim/receiversim.h"
#include "sender/capture/desktop_portalcapture.h"
#include "sender/cursor/cursorpacket.h"
#include "sender/cursor/desktop_mouse.h"
#include "sender/desktop_rtsp.h"
#include "shell/socketporttool.h"
#include "portaldesktop.h"
#include "testproducer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>

using namespace receiversim;

// A stand-in row's answer where the back-end never answers.
constexpr uint kNoAnswer = 0xffffffffu;

namespace {
const QRgb kRed = qRgb(230, 30, 30);
const QRgb kBlue = qRgb(30, 30, 230);

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 24;
}

// The colour that fills the picture, sampled on a grid; 0 when it is not one colour.
QRgb fill(const QImage &picture)
{
    if (picture.isNull())
        return 0;
    const QRgb first = picture.pixel(picture.width() / 2, picture.height() / 2);
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            if (!near(picture.pixel(picture.width() * x / 8, picture.height() * y / 8), first))
                return 0;
    return first | 0xff000000u;
}

QString hex(QRgb c)
{
    return QStringLiteral("%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

// A connection to the desktop's PipeWire, as the portal hands one out; -1 on failure.
int connectToPipeWire(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    if (fd < 0 || size_t(p.size()) >= sizeof(addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QImage solidImage(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The pixel at (x, y) of a frame in the pipeline's layout.
QRgb framePixel(const std::vector<unsigned char> &frame, int width, int x, int y)
{
    quint32 word = 0;
    std::memcpy(&word, frame.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, 4);
    return word | 0xff000000u;
}
} // namespace

// The desktop's portal for a stand-in row: ScreenCast only, Start naming one stream
// of 640 x 360.
struct CastDesktop : PortalDesktop
{
    CastDesktop() { backEnd.screenCast()->streams = {portaltest::Stream(77, QSize(640, 360))}; }
    QVariantMap lastSelectOptions() const
    {
        const QList<portaltest::Call> c = backEnd.calls(QStringLiteral("ScreenCast.SelectSources"));
        return c.isEmpty() ? QVariantMap() : c.last().options();
    }
};

const QString kDesktop = QStringLiteral("org.freedesktop.portal.Desktop");
// A restore token in the front-end's form (a UUID) that it never gave out.
const QString kUnknownToken = QStringLiteral("5b0d6c1e-8f3a-4c2b-9d7e-2a1f0c3b4d5e");

class tst_PortalCast : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void sessionType_data();
    void sessionType();
    void desktopCapabilities();
    void busActivatesOnlyItsOwn();

    void castsScreenThroughPortal();
    void desktopEndingSession_data();
    void desktopEndingSession();

    void standInAnswers_data();
    void standInAnswers();
    void standInKeepsRestoreToken();
    void standInTimeLimits_data();
    void standInTimeLimits();

    void producerMetadata();

private:
    bool haveDesktop() const { return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }
    void startPainter(const QStringList &args);
    void stopPainter();
    void startSim();
    void stopSim();
    std::unique_ptr<platform::ScreenCast> startCast();

    QTemporaryDir m_dir;
    QProcess m_painter;
    QThread m_simThread;
    ReceiverSim *m_sim = nullptr;
};

void tst_PortalCast::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QStandardPaths::setTestModeEnabled(true);
    QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
                QSettings::IniFormat);
    s.setValue("HardwareEncode", 0);
    s.setValue("virtual_audio_enable", 0);
    if (haveDesktop())
        qInfo("headless desktop ready in %s ms", qPrintable(qEnvironmentVariable("PC_WAYLAND_SETUP_MS")));
}

void tst_PortalCast::cleanup()
{
    platform::ScreenCast::setActiveStream(nullptr);
    stopPainter();
    stopSim();
}

void tst_PortalCast::cleanupTestCase()
{
    stopPainter();
    stopSim();
}

void tst_PortalCast::sessionType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("wayland");
    QTest::newRow("wayland session") << "wayland" << "wayland-0" << true;
    QTest::newRow("wayland without a display name") << "wayland" << "" << true;
    QTest::newRow("x11 session under XWayland") << "x11" << "wayland-0" << false;
    QTest::newRow("unknown type with a Wayland display") << "" << "wayland-1" << true;
    QTest::newRow("tty type with a Wayland display") << "tty" << "wayland-1" << true;
    QTest::newRow("nothing set") << "" << "" << false;
    QTest::newRow("upper case") << "Wayland" << "" << true;
}

void tst_PortalCast::sessionType()
{
    QFETCH(QString, type);
    QFETCH(QString, display);
    QFETCH(bool, wayland);
    QCOMPARE(platform::isWaylandSession(type, display), wayland);
}

// What the chooser gives inside the headless desktop, and in the same process once
// the session says it is X11 (a desktop under XWayland that asks for X).
void tst_PortalCast::desktopCapabilities()
{
    if (!haveDesktop())
        QSKIP("no headless desktop");
    const QByteArray was = qgetenv("XDG_SESSION_TYPE");
    const auto restore = qScopeGuard([&] { qputenv("XDG_SESSION_TYPE", was); });
    qunsetenv("XDG_SESSION_TYPE");
    const platform::DesktopCapabilities wayland = platform::desktopCapabilities();
    QCOMPARE(wayland.screen, platform::ScreenSource::Portal);
    QVERIFY(!wayland.globalKeys);
    QVERIFY(wayland.injectInput); // sway offers its virtual pointer and keyboard
    QVERIFY(!wayland.liveWindows);
    QVERIFY(!wayland.extendedScreen);

    qputenv("XDG_SESSION_TYPE", "x11");
    const platform::DesktopCapabilities x11 = platform::desktopCapabilities();
    QCOMPARE(x11.screen, platform::ScreenSource::X11);
    QVERIFY(x11.globalKeys);
    QVERIFY(x11.injectInput);
    QVERIFY(x11.liveWindows);
    QVERIFY(x11.extendedScreen);

    // An installed value wins over the session's.
    platform::DesktopCapabilities installed;
    installed.globalKeys = false;
    platform::updateBackends([&installed](platform::Backends &b) { b.desktop = installed; });
    const auto uninstall =
        qScopeGuard([] { platform::updateBackends([](platform::Backends &b) { b.desktop.reset(); }); });
    QVERIFY(platform::desktopCapabilities() == installed);
}

void tst_PortalCast::startPainter(const QStringList &args)
{
    stopPainter();
    m_painter.setProgram(QStringLiteral(WAYLAND_PAINT));
    m_painter.setArguments(args);
    m_painter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_painter.start();
    QVERIFY(m_painter.waitForStarted(5000));
    QVERIFY(m_painter.waitForReadyRead(10000));
    QVERIFY2(m_painter.readLine().startsWith("painted 1920x1080"), "the painter's window does not fill the output");
}

// The desktop's bus starts nothing from the machine's service folders: the portals
// and services a test meets are the ones its desktop started, whatever else the
// machine has installed (another desktop's portal back-ends among them).
void tst_PortalCast::busActivatesOnlyItsOwn()
{
    if (!haveDesktop())
        QSKIP("no headless desktop");
    QDBusMessage list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(list, QDBus::Block, 5000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QStringList names = reply.arguments().value(0).toStringList();
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("org.freedesktop.DBus"),
                                 QStringLiteral("org.freedesktop.portal.Documents")}));
}

void tst_PortalCast::stopPainter()
{
    if (m_painter.state() == QProcess::NotRunning)
        return;
    m_painter.terminate();
    if (!m_painter.waitForFinished(5000))
        m_painter.kill();
    m_painter.waitForFinished(2000);
}

void tst_PortalCast::startSim()
{
    m_simThread.start();
    m_sim = new ReceiverSim;
    m_sim->moveToThread(&m_simThread);
    m_sim->setPorts(SimPorts::ephemeral());
    QVERIFY(m_sim->start(QHostAddress::LocalHost));
    const SimPorts p = m_sim->boundPorts();
    socketPortTool::getInstance()->resetPorts();
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(QJsonObject{
        {"hasChanged", true}, {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}}}}).toJson());
}

void tst_PortalCast::stopSim()
{
    if (!m_sim)
        return;
    m_sim->stop();
    ReceiverSim *sim = m_sim;
    m_sim = nullptr;
    QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
    m_simThread.quit();
    m_simThread.wait();
}

std::unique_ptr<platform::ScreenCast> tst_PortalCast::startCast()
{
    auto cast = std::make_unique<platform::ScreenCast>();
    QSignalSpy ready(cast.get(), &platform::ScreenCast::ready);
    QSignalSpy failed(cast.get(), &platform::ScreenCast::failed);
    cast->start(platform::ScreenCast::Source::Monitor, QString());
    if (!ready.wait(15000) && ready.isEmpty()) {
        qWarning() << "the portal did not start:" << failed;
        return nullptr;
    }
    platform::ScreenCast::setActiveStream(cast->stream());
    return cast;
}

void tst_PortalCast::castsScreenThroughPortal()
{
    if (!haveDesktop())
        QSKIP("no Wayland desktop: run through scripts/wayland-session (the test command does)");
    QVERIFY(platform::isWaylandSession());
    // Two colours in turn, so the desktop keeps sending frames.
    startPainter({hex(kRed), hex(kBlue), QStringLiteral("150")});
    startSim();
    QElapsedTimer toFirst;
    toFirst.start();
    std::unique_ptr<platform::ScreenCast> cast = startCast();
    QVERIFY(cast);
    QCOMPARE(cast->stream()->size(), QSize(1920, 1080));

    QList<QRgb> colours;
    int pictures = 0, wrong = 0;
    QString firstWrong; // its size and the colours down its middle
    QObject guard; // ends the connection with this test's locals
    connect(m_sim, &ReceiverSim::pictureDecoded, &guard, [&](const QImage &picture) {
        ++pictures;
        const QRgb c = fill(picture);
        if (picture.size() != QSize(1920, 1080) || !(near(c, kRed) || near(c, kBlue))) {
            if (wrong++ == 0) {
                firstWrong = QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height());
                for (int y = 0; y < 8 && !picture.isNull(); ++y)
                    firstWrong += QLatin1Char(' ') + hex(picture.pixel(picture.width() / 2, picture.height() * y / 8));
            }
        } else if (colours.isEmpty() || !near(colours.last(), c))
            colours.append(c);
    }, Qt::QueuedConnection);

    {
        desktop_rtsp session("127.0.0.1", 0, true, false);
        session.setComponentFactory(SessionComponentFactory()); // pictures only
        session.startRTSP();
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->videoFramesDecoded() > 0, 20000);
        qInfo("portal start to the first decoded frame: %lld ms", qint64(toFirst.elapsed()));

        // The frames go on flowing: fifty more decoded pictures. How fast they come is the
        // machine's (bench_portal_capture measures the rate); the log says what it was.
        const int before = m_sim->videoFramesDecoded();
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->videoFramesDecoded() >= before + 50, 60000);
        qInfo("decoded %.1f frames/s", (m_sim->videoFramesDecoded() - before) * 1000.0 / double(t.elapsed()));

        // New casting parameters rebuild the pipeline's grabber: it reads the same
        // stream, the user is not asked again and the frames go on.
        m_sim->setCastingParams(1920, 1080, 25, 1);
        const int afterRebuild = m_sim->videoFramesDecoded();
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->videoFramesDecoded() > afterRebuild + 25, 10000);
        session.stopRTSP();
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_sim->videoFrameSize(), QSize(1920, 1080));
    // The painter fills only buffers the desktop has released, so every frame the
    // desktop composes is one colour from edge to edge: each picture is too.
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of %2 pictures are neither colour; the first: %3")
                                        .arg(wrong)
                                        .arg(pictures)
                                        .arg(firstWrong)));
    // Both colours arrived, in turn.
    QVERIFY2(colours.size() >= 4, qPrintable(QString::number(colours.size())));

    cast->stop();
    stopSim();
    stopPainter();
}

void tst_PortalCast::desktopEndingSession_data()
{
    QTest::addColumn<bool>("oneWindow");
    QTest::addColumn<int>("status");
    // Cast as the screen: a lost stream. Cast with the node as the target (what the
    // portal's window source gives): the window closed.
    QTest::newRow("screen") << false << int(STATUS_ERROR_STREAM_H264);
    QTest::newRow("one window") << true << int(MIRROR_STATUS_WINDOW_CLOSED);
}

void tst_PortalCast::desktopEndingSession()
{
    if (!haveDesktop())
        QSKIP("no Wayland desktop: run through scripts/wayland-session (the test command does)");
    QFETCH(bool, oneWindow);
    QFETCH(int, status);
    startPainter({hex(kBlue), hex(kRed), QStringLiteral("150")});
    startSim();
    std::unique_ptr<platform::ScreenCast> cast = startCast();
    QVERIFY(cast);

    const platform::WindowHandle target = oneWindow ? platform::WindowHandle(cast->stream()->node()) : 0;
    desktop_rtsp session("127.0.0.1", target, true, false);
    session.setComponentFactory(SessionComponentFactory()); // pictures only
    QList<int> statuses;
    QObject guard; // on this thread, and ends the connection with this test's locals
    connect(&session, &desktop_rtsp::notifyStatus, &guard, [&](int s) { statuses.append(s); }, Qt::QueuedConnection);
    session.startRTSP();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->videoFramesDecoded() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(MIRROR_STATUS_SUCCESS), 5000);

    // What the desktop does when its user stops sharing: the portal back-end closes
    // the session, its PipeWire node goes away.
    const QString handle = cast->sessionHandle();
    QVERIFY(!handle.isEmpty());
    QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.desktop.wlr"),
                                                        handle, QStringLiteral("org.freedesktop.impl.portal.Session"),
                                                        QStringLiteral("Close"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(close, QDBus::Block, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));

    QTRY_VERIFY_WITH_TIMEOUT(statuses.size() > 1, 10000);
    QCOMPARE(statuses.at(1), status);
    QCOMPARE(cast->stream()->state(), platform::PipeWireStream::State::Ended);
    session.stopRTSP();
    cast->stop();
}

void tst_PortalCast::standInAnswers_data()
{
    QTest::addColumn<uint>("types");
    QTest::addColumn<int>("source");
    QTest::addColumn<uint>("selectCode");
    QTest::addColumn<uint>("startCode");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<uint>("cursorModes");
    QTest::addColumn<uint>("cursorMode"); // asked for
    QTest::addColumn<bool>("answerFirst"); // each Response before its call's reply
    using O = platform::ScreenCastPortal::Outcome;
    using S = platform::ScreenCastPortal::Source;
    QTest::newRow("monitor started") << 1u << int(S::Monitor) << 0u << 0u << int(O::Started) << 3u << 2u << false;
    QTest::newRow("window started") << 3u << int(S::Window) << 0u << 0u << int(O::Started) << 3u << 2u << false;
    QTest::newRow("chooser cancelled") << 3u << int(S::Monitor) << 0u << 1u << int(O::Cancelled) << 3u << 2u << false;
    QTest::newRow("cancelled at selection")
        << 1u << int(S::Monitor) << 1u << 0u << int(O::Cancelled) << 3u << 2u << false;
    QTest::newRow("start failed") << 1u << int(S::Monitor) << 0u << 2u << int(O::Failed) << 3u << 2u << false;
    QTest::newRow("no window source offered")
        << 1u << int(S::Window) << 0u << 0u << int(O::Failed) << 3u << 2u << false;
    // The pointer as metadata for the cursor channel where offered; a window's
    // picture keeps it drawn in.
    QTest::newRow("monitor, metadata offered")
        << 1u << int(S::Monitor) << 0u << 0u << int(O::Started) << 7u << 4u << false;
    QTest::newRow("window, metadata offered")
        << 3u << int(S::Window) << 0u << 0u << int(O::Started) << 7u << 2u << false;
    QTest::newRow("metadata only") << 1u << int(S::Monitor) << 0u << 0u << int(O::Started) << 5u << 4u << false;
    QTest::newRow("hidden only") << 1u << int(S::Monitor) << 0u << 0u << int(O::Started) << 1u << 1u << false;
    // A Response may come before its call's reply: the client goes on from the
    // Response and the late reply does not undo that.
    QTest::newRow("monitor started, answers first")
        << 1u << int(S::Monitor) << 0u << 0u << int(O::Started) << 3u << 2u << true;
    QTest::newRow("cancelled at selection, answers first")
        << 1u << int(S::Monitor) << 1u << 0u << int(O::Cancelled) << 3u << 2u << true;
    QTest::newRow("start failed, answers first")
        << 1u << int(S::Monitor) << 0u << 2u << int(O::Failed) << 3u << 2u << true;
}

void tst_PortalCast::standInAnswers()
{
    if (QDBusConnection::sessionBus().interface() == nullptr)
        QSKIP("no session bus");
    QFETCH(uint, types);
    QFETCH(int, source);
    QFETCH(uint, selectCode);
    QFETCH(uint, startCode);
    QFETCH(int, outcome);
    QFETCH(uint, cursorModes);
    QFETCH(uint, cursorMode);
    QFETCH(bool, answerFirst);
    // The real front-end sends each Response after its call's reply: the order the
    // row asked for is up to it.
    Q_UNUSED(answerFirst)
    const QString service = kDesktop;
    CastDesktop desktop;
    desktop.backEnd.screenCast()->sourceTypes = types;
    desktop.backEnd.screenCast()->cursorModes = cursorModes;
    desktop.backEnd.setAnswer(QStringLiteral("ScreenCast.SelectSources"), portaltest::Answer{portaltest::Answer::Respond, selectCode, 0, {}});
    desktop.backEnd.setAnswer(QStringLiteral("ScreenCast.Start"), portaltest::Answer{portaltest::Answer::Respond, startCode, 0, {}});
    QString why;
    QVERIFY2(desktop.start(&why), qPrintable(why));

    platform::ScreenCastPortal client(nullptr, service);
    QSignalSpy started(&client, &platform::ScreenCastPortal::started);
    QSignalSpy cancelled(&client, &platform::ScreenCastPortal::cancelled);
    QSignalSpy failed(&client, &platform::ScreenCastPortal::failed);
    client.start(platform::ScreenCastPortal::Source(source), QString());
    QTRY_VERIFY_WITH_TIMEOUT(started.count() + cancelled.count() + failed.count() == 1, 30000);
    QCOMPARE(int(client.outcome()), outcome);
    if (client.outcome() == platform::ScreenCastPortal::Outcome::Started) {
        QCOMPARE(client.node(), 77u);
        QCOMPARE(client.streamSize(), QSize(640, 360));
        const int fd = client.takePipeWireFd();
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const QVariantMap asked = desktop.lastSelectOptions();
    if (desktop.backEnd.count(QStringLiteral("ScreenCast.SelectSources")) > 0) {
        QCOMPARE(asked.value("types").toUInt(), uint(source));
        // The choice is kept until revoked.
        QCOMPARE(asked.value("cursor_mode").toUInt(), cursorMode);
        QCOMPARE(asked.value("persist_mode").toUInt(), 2u);
    }
}

// The token the desktop gives for a kept choice is the one the next start hands back:
// the front-end then gives its back-end the data it kept with it.
void tst_PortalCast::standInKeepsRestoreToken()
{
    if (QDBusConnection::sessionBus().interface() == nullptr)
        QSKIP("no session bus");
    CastDesktop desktop;
    desktop.backEnd.screenCast()->restoreVendor = QStringLiteral("pctest");
    desktop.backEnd.screenCast()->persistMode = 2;
    QString why;
    QVERIFY2(desktop.start(&why), qPrintable(why));
    QString given;
    {
        platform::ScreenCastPortal client(nullptr, kDesktop);
        QSignalSpy started(&client, &platform::ScreenCastPortal::started);
        client.start(platform::ScreenCastPortal::Source::Monitor, kUnknownToken);
        QVERIFY(started.wait(30000));
        given = client.restoreToken();
        QVERIFY(!given.isEmpty());
        QVERIFY(given != kUnknownToken);
        // A token the front-end never gave out brings its back-end nothing.
        QVERIFY(!desktop.lastSelectOptions().contains("restore_data"));
        QVERIFY(!desktop.lastSelectOptions().contains("restore_token"));
        client.close();
    }
    platform::ScreenCastPortal again(nullptr, kDesktop);
    QSignalSpy started(&again, &platform::ScreenCastPortal::started);
    again.start(platform::ScreenCastPortal::Source::Monitor, given);
    QVERIFY(started.wait(30000));
    const QVariantList restored = desktop.lastSelectOptions().value("restore_data").toList();
    QCOMPARE(restored.value(0).toString(), QStringLiteral("pctest"));
}

void tst_PortalCast::standInTimeLimits_data()
{
    QTest::addColumn<uint>("createCode");
    QTest::addColumn<uint>("selectCode");
    QTest::addColumn<int>("startDelay");  // ms, with the limit at 3 s
    QTest::addColumn<QString>("failure"); // empty: started
    const uint none = kNoAnswer;
    QTest::newRow("session never answered") << none << 0u << 0 << "the portal gave no answer to CreateSession within 3000 ms";
    QTest::newRow("selection never answered")
        << 0u << none << 0 << "the portal gave no answer to SelectSources within 3000 ms";
    // The user may take long over the chooser: Start waits far longer.
    QTest::newRow("slow choice") << 0u << 0u << 6000 << QString();
}

// The steps no user sees have a short time limit; Start, where the user chooses, a long one.
void tst_PortalCast::standInTimeLimits()
{
    if (QDBusConnection::sessionBus().interface() == nullptr)
        QSKIP("no session bus");
    QFETCH(uint, createCode);
    QFETCH(uint, selectCode);
    QFETCH(int, startDelay);
    QFETCH(QString, failure);
    const QString service = kDesktop;
    CastDesktop desktop;
    const auto answer = [](uint code) {
        return code == kNoAnswer ? portaltest::Answer::never() : portaltest::Answer{portaltest::Answer::Respond, code, 0, {}};
    };
    desktop.backEnd.setAnswer(QStringLiteral("ScreenCast.CreateSession"), answer(createCode));
    desktop.backEnd.setAnswer(QStringLiteral("ScreenCast.SelectSources"), answer(selectCode));
    desktop.backEnd.setAnswer(QStringLiteral("ScreenCast.Start"), portaltest::Answer::granted(startDelay));
    QString why;
    QVERIFY2(desktop.start(&why), qPrintable(why));

    platform::ScreenCastPortal client(nullptr, service);
    client.setResponseTimeouts(3000, 300000);
    QSignalSpy started(&client, &platform::ScreenCastPortal::started);
    QSignalSpy failed(&client, &platform::ScreenCastPortal::failed);
    if (!failure.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("screen-cast portal: \"%1\"").arg(failure)));
    client.start(platform::ScreenCastPortal::Source::Monitor, QString());
    QTRY_VERIFY_WITH_TIMEOUT(started.count() + failed.count() == 1, 30000);
    if (failure.isEmpty()) {
        QCOMPARE(client.outcome(), platform::ScreenCastPortal::Outcome::Started);
    } else {
        QCOMPARE(client.outcome(), platform::ScreenCastPortal::Outcome::Failed);
        QCOMPARE(client.failureText(), failure);
    }
}

void tst_PortalCast::producerMetadata()
{
    const QString socketPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pipewire-0");
    if (!haveDesktop() || !QFileInfo::exists(socketPath))
        QSKIP("no PipeWire of a desktop session");
    const QRgb red = qRgb(230, 30, 30), blue = qRgb(30, 30, 230), green = qRgb(30, 200, 30),
               yellow = qRgb(240, 220, 20);
    const int w = 64, h = 48;
    TestProducer producer(w, h);
    QVERIFY(producer.start());
    QTRY_VERIFY_WITH_TIMEOUT(producer.node() != 0, 10000);
    auto stream = std::make_shared<platform::PipeWireStream>();
    QVERIFY(stream->open(connectToPipeWire(socketPath), producer.node(), QSize(w, h)));
    QTRY_VERIFY_WITH_TIMEOUT(producer.streaming(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(stream->state() == platform::PipeWireStream::State::Streaming, 15000);
    // Sends a frame once and waits for the consumer to show its effect, starting
    // cycles meanwhile (a queued buffer moves on at a cycle; a frame waiting for a
    // free buffer goes out at one). The first frame goes again until one arrives:
    // cycles before the link is complete may lose it.
    auto sendUntil = [&producer](const TestProducer::Frame &f, const std::function<bool()> &done,
                                 bool again = false) {
        producer.send(f);
        for (int i = 0; i < 50 && !done(); ++i) {
            if (QTest::qWaitFor(done, 200))
                break;
            if (again)
                producer.send(f);
            else
                producer.trigger();
        }
        if (!done())
            qWarning("%d frames sent, %s waiting", producer.sent(), producer.pending() ? "one" : "none");
        return done();
    };
    auto newestColour = [&stream] {
        std::vector<unsigned char> f;
        QSize s;
        quint64 n = 0;
        return stream->copyNewest(&f, &s, &n) ? framePixel(f, s.width(), 5, 5) : QRgb(0);
    };

    std::vector<unsigned char> frame;
    QSize size;
    quint64 serial = 0;
    QVector<QRect> changed;
    platform::CursorImage cursor;

    // A picture, its changed areas and the pointer with its shape.
    TestProducer::Frame a;
    a.colour = red;
    a.changed = {QRect(0, 0, w, h)};
    a.position = QPoint(10, 12);
    a.hotSpot = QPoint(1, 2);
    a.shape = solidImage(8, 8, green);
    QVERIFY(sendUntil(a, [&] { return stream->frames() >= 1; }, true));
    QVERIFY(stream->copyNewest(&frame, &size, &serial, &changed));
    QCOMPARE(size, QSize(w, h));
    QCOMPARE(hex(framePixel(frame, w, 5, 5)), hex(red));
    QCOMPARE(changed, QVector<QRect>{QRect(0, 0, w, h)});
    QVERIFY(stream->hasDamageInfo());
    QVERIFY(stream->hasCursorInfo());
    QVERIFY(stream->cursor(&cursor));
    QCOMPARE(cursor.position, QPoint(10, 12));
    QCOMPARE(cursor.hotSpot, QPoint(1, 2));
    QCOMPARE(cursor.image.size(), QSize(8, 8));
    QCOMPARE(hex(cursor.image.pixel(3, 3)), hex(green));

    // Buffers arrive in order: once the pointer has moved, every copy of the first
    // frame is in, and the next changed areas are the next frame's alone.
    TestProducer::Frame moved;
    moved.picture = false;
    moved.position = QPoint(11, 12);
    QVERIFY(sendUntil(moved, [&] { return stream->cursor(&cursor) && cursor.position == QPoint(11, 12); }));
    const unsigned long firstShape = cursor.serial;
    stream->copyNewest(&frame, &size, &serial, &changed);

    // Two changed areas; the pointer moves, its shape stays.
    TestProducer::Frame b;
    b.colour = blue;
    b.changed = {QRect(4, 5, 10, 6), QRect(30, 20, 3, 3)};
    b.position = QPoint(20, 30);
    const quint64 beforeB = stream->frames();
    QVERIFY(sendUntil(b, [&] { return newestColour() == (blue | 0xff000000u); }));
    QCOMPARE(stream->frames(), beforeB + 1);
    QVERIFY(stream->copyNewest(&frame, &size, &serial, &changed));
    QCOMPARE(hex(framePixel(frame, w, 5, 5)), hex(blue));
    QCOMPARE(changed, (QVector<QRect>{QRect(4, 5, 10, 6), QRect(30, 20, 3, 3)}));
    QVERIFY(stream->cursor(&cursor));
    QCOMPARE(cursor.position, QPoint(20, 30));
    QCOMPARE(cursor.hotSpot, QPoint(1, 2));
    QCOMPARE(cursor.serial, firstShape);
    QCOMPARE(cursor.image.size(), QSize(8, 8));

    // The pointer alone, with a new shape: no picture comes with it.
    TestProducer::Frame c;
    c.picture = false;
    c.position = QPoint(40, 8);
    c.hotSpot = QPoint(0, 0);
    c.shape = solidImage(4, 4, yellow);
    QVERIFY(sendUntil(c, [&] { return stream->cursor(&cursor) && cursor.position == QPoint(40, 8); }));
    QCOMPARE(stream->frames(), beforeB + 1); // no picture came with it
    QVERIFY(cursor.serial != firstShape);
    QCOMPARE(cursor.image.size(), QSize(4, 4));
    QCOMPARE(hex(cursor.image.pixel(1, 1)), hex(yellow));
    QCOMPARE(cursor.hotSpot, QPoint(0, 0));

    // Where the picture must show the pointer, the grabber draws it in, over the
    // frame that repeats, and takes it out again.
    {
        desktop_portalcapture grabber(stream);
        grabber.setCaptureCursor(true);
        QVERIFY(grabber.grab());
        std::vector<unsigned char> shown(grabber.getBuffer(), grabber.getBuffer() + grabber.getBufferSize());
        QCOMPARE(hex(framePixel(shown, w, 41, 9)), hex(yellow));
        QCOMPARE(hex(framePixel(shown, w, 5, 5)), hex(blue));
        grabber.setCaptureCursor(false);
        QVERIFY(grabber.grab());
        shown.assign(grabber.getBuffer(), grabber.getBuffer() + grabber.getBufferSize());
        QCOMPARE(hex(framePixel(shown, w, 41, 9)), hex(blue));
    }

    // The cursor channel sends that pointer, placed in the receiver's 1920 x 1080.
    {
        platform::ScreenCast::setActiveStream(stream);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        desktop_mouse mouse(QStringLiteral("127.0.0.1"), receiver.localPort());
        mouse.startSendMouse();
        QByteArray datagram;
        QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 5000);
        datagram.resize(int(receiver.pendingDatagramSize()));
        receiver.readDatagram(datagram.data(), datagram.size());
        mouse.stopSendMouse();
        QVERIFY(datagram.size() > CursorPacket::HeaderSize);
        const auto *p = reinterpret_cast<const uchar *>(datagram.constData());
        QCOMPARE(qFromLittleEndian<quint32>(p), CursorPacket::CURSOR_PACKET_MAGIC);
        QCOMPARE(qFromLittleEndian<quint32>(p + 4), 1u); // shown
        const QPoint expected = CursorPacket::scaleToReceiver(QPoint(40, 8), w, h);
        QCOMPARE(QPoint(qFromLittleEndian<qint32>(p + 8), qFromLittleEndian<qint32>(p + 12)), expected);
        const quint32 pngBytes = qFromLittleEndian<quint32>(p + 16);
        QCOMPARE(int(pngBytes), datagram.size() - CursorPacket::HeaderSize);
        const QImage png = QImage::fromData(datagram.mid(CursorPacket::HeaderSize), "PNG");
        QCOMPARE(png.size(), QSize(4, 4));
        QCOMPARE(hex(png.pixel(2, 2)), hex(yellow));
    }

    // A frame whose damage list names no area counts as changed everywhere; the
    // pointer left the picture.
    TestProducer::Frame d;
    d.colour = green;
    d.cursorShown = false;
    QVERIFY(sendUntil(d, [&] { return newestColour() == (green | 0xff000000u); }));
    QVERIFY(stream->copyNewest(&frame, &size, &serial, &changed));
    QCOMPARE(changed, QVector<QRect>{QRect(0, 0, w, h)});
    QVERIFY(!stream->cursor(&cursor));

    // The grabber tells the encoder what changed: the stream's changed areas and
    // where the pointer it draws in was and is; the first picture is changed whole.
    {
        desktop_portalcapture grabber(stream);
        grabber.setCaptureCursor(true);
        QVERIFY(grabber.grab());
        QVERIFY(grabber.lastChange().whole);

        TestProducer::Frame e;
        e.colour = blue;
        e.changed = {QRect(2, 3, 5, 4)};
        e.position = QPoint(30, 20);
        e.hotSpot = QPoint(0, 0);
        e.shape = solidImage(4, 4, yellow);
        QVERIFY(sendUntil(e, [&] { return newestColour() == (blue | 0xff000000u); }));
        QTRY_VERIFY_WITH_TIMEOUT(stream->cursor(&cursor) && cursor.position == QPoint(30, 20), 5000);
        QVERIFY(grabber.grab());
        FrameChange change = grabber.lastChange();
        QVERIFY(!change.whole);
        QCOMPARE(change.region, QRegion(2, 3, 5, 4) + QRegion(30, 20, 4, 4));

        // The pointer alone moves: its old and new places, nothing else.
        TestProducer::Frame f;
        f.picture = false;
        f.position = QPoint(62, 46); // partly outside the picture
        QVERIFY(sendUntil(f, [&] { return stream->cursor(&cursor) && cursor.position == QPoint(62, 46); }));
        QVERIFY(grabber.grab());
        change = grabber.lastChange();
        QVERIFY(!change.whole);
        QCOMPARE(change.region, QRegion(30, 20, 4, 4) + QRegion(62, 46, 2, 2));

        // Nothing new: a repeated picture.
        QVERIFY(grabber.grab());
        change = grabber.lastChange();
        QVERIFY(!change.whole);
        QVERIFY(change.region.isEmpty());

        // The pointer no longer drawn in: where it was.
        grabber.setCaptureCursor(false);
        QVERIFY(grabber.grab());
        change = grabber.lastChange();
        QVERIFY(!change.whole);
        QCOMPARE(change.region, QRegion(62, 46, 2, 2));
        std::vector<unsigned char> shown(grabber.getBuffer(), grabber.getBuffer() + grabber.getBufferSize());
        QCOMPARE(hex(framePixel(shown, w, 63, 47)), hex(blue));
    }
    stream->close();
}
QTEST_GUILESS_MAIN(tst_PortalCast)
#include "tst_portalcast.moc"
