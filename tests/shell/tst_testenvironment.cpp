// What the test command hands every test besides its displays: folders, buses and
// settings of the run's own, never the account's or another run's. A test that
// writes under $HOME (Qt's test-mode folders, a settings file) must not find what
// an earlier run left there, nor have a run from another checkout at the same time
// rewrite its files between two of its steps.
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {
// Whether path is run or lies inside it.
bool inside(const QString &path, const QString &run)
{
    const QString p = QDir(path).canonicalPath();
    const QString r = QDir(run).canonicalPath();
    return !p.isEmpty() && !r.isEmpty() && (p == r || p.startsWith(r + QLatin1Char('/')));
}

// The default sink of the PulseAudio daemon the environment names.
QString defaultSink(const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString accountHome()
{
    const passwd *pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_dir) : QString();
}
} // namespace

class TestTestEnvironment : public QObject
{
    Q_OBJECT
    QString run;

private slots:
    void initTestCase()
    {
        run = qEnvironmentVariable("PC_TEST_RUN");
        if (run.isEmpty())
            QSKIP("PC_TEST_RUN is not set: run through scripts/test");
    }

    void foldersAreTheRuns_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::newRow("home") << "HOME";
        QTest::newRow("runtime folder") << "XDG_RUNTIME_DIR";
        QTest::newRow("configuration folders") << "XDG_CONFIG_DIRS";
    }
    void foldersAreTheRuns()
    {
        QFETCH(QString, variable);
        const QString value = qEnvironmentVariable(variable.toLatin1().constData());
        QVERIFY2(inside(value, run), qPrintable(QStringLiteral("%1=%2 is not inside %3").arg(variable, value, run)));
    }

    void homeIsNotTheAccounts()
    {
        const QString account = accountHome();
        QVERIFY(!account.isEmpty());
        QVERIFY2(QDir(QDir::homePath()).canonicalPath() != QDir(account).canonicalPath(), qPrintable(account));
    }

    // The user folders derive from that home: none is set to the account's.
    void userFoldersFollowTheHome_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<int>("location");
        QTest::newRow("configuration") << "XDG_CONFIG_HOME" << int(QStandardPaths::GenericConfigLocation);
        QTest::newRow("data") << "XDG_DATA_HOME" << int(QStandardPaths::GenericDataLocation);
        QTest::newRow("cache") << "XDG_CACHE_HOME" << int(QStandardPaths::GenericCacheLocation);
        QTest::newRow("state") << "XDG_STATE_HOME" << -1;
    }
    void userFoldersFollowTheHome()
    {
        QFETCH(QString, variable);
        QFETCH(int, location);
        QVERIFY2(!qEnvironmentVariableIsSet(variable.toLatin1().constData()), qPrintable(variable));
        if (location < 0)
            return;
        // Qt's test mode (what most tests turn on) and the plain folders alike.
        for (bool testMode : {false, true}) {
            QStandardPaths::setTestModeEnabled(testMode);
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location));
            QDir().mkpath(folder);
            QVERIFY2(inside(folder, run), qPrintable(folder));
        }
        QStandardPaths::setTestModeEnabled(false);
    }

    // Both buses are addresses of the run's own where nothing listens: a test that
    // needs a bus starts one (scripts/private-bus, scripts/wayland-session).
    void noBusOfTheMachines_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::newRow("session") << "DBUS_SESSION_BUS_ADDRESS";
        QTest::newRow("system") << "DBUS_SYSTEM_BUS_ADDRESS";
    }
    void noBusOfTheMachines()
    {
        QFETCH(QString, variable);
        const QString address = qEnvironmentVariable(variable.toLatin1().constData());
        QVERIFY2(address.startsWith(QLatin1String("unix:path=")), qPrintable(variable + "=" + address));
        QVERIFY2(address.mid(10).startsWith(run), qPrintable(address));
        QVERIFY2(!QFileInfo::exists(address.mid(10)), qPrintable(address));
    }

    // A test that casts with sound moves its daemon's default sink: under
    // own-pulse it has a daemon of its own, made like the shared one (its default
    // sink "speaker"), which ends with it, and the shared one's default sink stays
    // where it was.
    void castSoundDaemonIsItsOwn()
    {
        const QString shared = qEnvironmentVariable("PULSE_SERVER");
        if (shared.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("no PulseAudio daemon in this run");
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Where the shared one's stands is whatever the tests before left it.
        const QString sharedSink = defaultSink(env);
        QVERIFY(!sharedSink.isEmpty());
        // The test under the wrapper moves its daemon's away from that.
        const QString moved = sharedSink == QLatin1String("screenshare") ? QStringLiteral("speaker")
                                                                        : QStringLiteral("screenshare");
        QProcess own;
        own.setProcessEnvironment(env);
        own.start(QStringLiteral("bash"),
                  {QStringLiteral(OWN_PULSE), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("echo \"$PULSE_SERVER\"; pactl get-default-sink; "
                                  "pactl set-default-sink %1 && pactl get-default-sink")
                       .arg(moved)});
        QVERIFY(own.waitForFinished(30000));
        QCOMPARE(own.exitCode(), 0);
        const QStringList said = QString::fromUtf8(own.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(said.size(), 3);
        const QString server = said.at(0);
        QVERIFY2(server.startsWith(QLatin1String("unix:")) && server != shared, qPrintable(server));
        QVERIFY2(server.mid(5).startsWith(run + QLatin1Char('/')), qPrintable(server)); // the run's, gone with it
        QCOMPARE(said.at(1), QStringLiteral("speaker"));
        QCOMPARE(said.at(2), moved);
        // Its daemon is gone, the shared one untouched.
        QProcess daemons;
        daemons.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), QStringLiteral("socket=") + server.mid(5)});
        QVERIFY(daemons.waitForFinished(10000));
        QVERIFY2(daemons.exitCode() == 1, daemons.readAllStandardOutput().constData());
        QCOMPARE(defaultSink(env), sharedSink);
    }

    // Without an address, libdbus would autolaunch a session bus (dbus-launch, where
    // dbus-x11 is installed and there is an X display) that reads the machine's
    // service folders and activates whatever the machine has installed.
    void noSessionBusStartedOnDemand()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(!bus.isConnected(), qPrintable(bus.baseService()));
    }
};

QTEST_GUILESS_MAIN(TestTestEnvironment)
#include "tst_testenvironment.moc"
