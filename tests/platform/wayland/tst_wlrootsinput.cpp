// The receiver's input on a wlroots desktop (the headless sway of
// scripts/wayland-session) through the compositor's virtual pointer and keyboard,
// as a Wayland client of the test's own on the desktop receives it.

#include "platform/backends.h"
#include "platform/display/displaydevices.h"
#include "platform/input/wlrootsinputinjector.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

class TstWlrootsInput : public QObject
{
    Q_OBJECT
    QProcess m_recorder;
    QStringList m_lines;
    // Lives to the end: while a virtual pointer is there the seat keeps its pointer,
    // which the recorder takes once.
    std::unique_ptr<platform::WlrootsInputInjector> m_first;

    void read()
    {
        while (m_recorder.canReadLine())
            m_lines << QString::fromUtf8(m_recorder.readLine()).trimmed();
    }
    // The pointer's positions on the recorder's window, entry and motion alike.
    QStringList positions()
    {
        read();
        QStringList out;
        for (QString l : qAsConst(m_lines)) {
            if (l.startsWith(QLatin1String("pointer-enter ")))
                l.replace(0, 13, QStringLiteral("motion"));
            if (l.startsWith(QLatin1String("motion ")))
                out << l;
        }
        return out;
    }
    static bool sway(const QStringList &args)
    {
        return QProcess::execute(QStringLiteral("swaymsg"), args) == 0;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("no Wayland desktop: run through scripts/wayland-session (the test command does)");
        m_recorder.setProgram(QStringLiteral(WAYLAND_INPUT_RECORDER));
        m_recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_recorder.start();
        QVERIFY(m_recorder.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT((read(), !m_lines.isEmpty()), 10000);
        QCOMPARE(m_lines.first(), QStringLiteral("ready 1920x1080"));
    }
    void cleanupTestCase()
    {
        m_first.reset();
        platform::updateBackends([](platform::Backends &b) { b.displays = nullptr; });
        if (m_recorder.state() == QProcess::NotRunning)
            return;
        m_recorder.terminate();
        if (!m_recorder.waitForFinished(5000))
            m_recorder.kill();
    }
    void init() { m_lines.clear(); }

    // The compositor not there at the first event: the input is not off for the run,
    // it comes once the compositor can be reached, on an event a few seconds on.
    void unreachableCompositorTriedAgain()
    {
        m_first = std::make_unique<platform::WlrootsInputInjector>();
        platform::WlrootsInputInjector &injector = *m_first;
        injector.setDesktopArea(QRect(0, 0, 1920, 1080));
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", "wayland-nobody-here");
        QVERIFY(!injector.moveTo(QPoint(300, 200)));
        qputenv("WAYLAND_DISPLAY", display);
        QTRY_VERIFY_WITH_TIMEOUT(injector.moveTo(QPoint(700, 400)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(positions().contains(QStringLiteral("motion 700 400")), 5000);
    }

    // Several outputs: the pointer spans the layout, and a position on the primary
    // display lands there, not stretched over the layout.
    void pointerOnSeveralOutputs()
    {
        QVERIFY(sway({QStringLiteral("create_output")}));
        QVERIFY(sway({QStringLiteral("output"), QStringLiteral("HEADLESS-2"), QStringLiteral("resolution"),
                      QStringLiteral("1280x720"), QStringLiteral("position"), QStringLiteral("1920"),
                      QStringLiteral("0")}));
        platform::updateBackends([](platform::Backends &b) {
            b.displays = [] {
                platform::DisplayDevice primary, second;
                primary.width = 1920;
                primary.height = 1080;
                primary.primary = true;
                second.left = 1920;
                second.width = 1280;
                second.height = 720;
                return QList<platform::DisplayDevice>{primary, second};
            };
        });
        platform::WlrootsInputInjector injector; // opened with both outputs there
        QVERIFY(injector.moveTo(QPoint(960, 540)));
        QVERIFY(injector.moveTo(QPoint(480, 270)));
        QTRY_VERIFY2_WITH_TIMEOUT(positions().contains(QStringLiteral("motion 480 270")),
                                 qPrintable(m_lines.join(QLatin1Char('|'))), 5000);
        QCOMPARE(positions().mid(positions().size() - 2),
                 (QStringList{QStringLiteral("motion 960 540"), QStringLiteral("motion 480 270")}));
    }
};

QTEST_GUILESS_MAIN(TstWlrootsInput)
#include "tst_wlrootsinput.moc"
