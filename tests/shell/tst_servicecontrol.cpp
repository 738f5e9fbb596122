/*
 * Checks how service states turn into two answers, installed and running, through a controller
 * over a simulated service table and through a parser for systemctl-style text. The table is one
 * instance for the whole process, so it is emptied around the tests. The last two tests send a
 * query to a program path handed to the manager, so the services of the host play no part.
 */
#include "platform/services/servicemanager.h"
#include "platform/services/simulatedservicetable.h"
#include "platform/services/systemdservicemanager.h"
#include "shell/service_control/qtservicecontroller.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using platform::ServiceState;
// Lets the enum be a column type in the test table. The macro must stand outside any namespace,
// hence the qualified name.
Q_DECLARE_METATYPE(platform::ServiceState)

class TstServiceControl : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init() and cleanup() around each data row too, so a service installed by one
    // row cannot leak into the next.
    void init() { platform::SimulatedServiceTable::instance()->clear(); }
    void cleanup() { platform::SimulatedServiceTable::instance()->clear(); }

    void familyServiceStates_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("running");
        QTest::newRow("absent") << false << ServiceState::Stopped << false << false;
        QTest::newRow("stopped") << true << ServiceState::Stopped << true << false;
        QTest::newRow("running") << true << ServiceState::Running << true << true;
        // Paused and both pending states count as running; of the states listed here, Stopped
        // alone does not.
        QTest::newRow("paused") << true << ServiceState::Paused << true << true;
        QTest::newRow("stop pending") << true << ServiceState::StopPending << true << true;
        QTest::newRow("start pending") << true << ServiceState::StartPending << true << true;
    }
    void familyServiceStates()
    {
        QFETCH(bool, install);
        QFETCH(ServiceState, state);
        if (install)
            platform::SimulatedServiceTable::instance()->install(QStringLiteral("VSystemRemoteService"), state);
        QtServiceController c(QStringLiteral("VSystemRemoteService"));
        QTEST(c.isInstalled(), "installed");
        QTEST(c.isRunning(), "running");
    }

    void systemdOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("running");
        QTest::newRow("not found") << QByteArray("LoadState=not-found\nActiveState=inactive\nSubState=dead\n") << false << false;
        QTest::newRow("inactive") << QByteArray("LoadState=loaded\nActiveState=inactive\nSubState=dead\n") << true << false;
        QTest::newRow("failed") << QByteArray("LoadState=loaded\nActiveState=failed\n") << true << false;
        QTest::newRow("active") << QByteArray("LoadState=loaded\nActiveState=active\nSubState=running\n") << true << true;
        // A unit still starting counts as running, in line with the start pending row above.
        QTest::newRow("activating") << QByteArray("LoadState=loaded\nActiveState=activating\n") << true << true;
        QTest::newRow("garbage") << QByteArray("\x01\x02=\n==\n") << false << false;
    }
    void systemdOutput()
    {
        QFETCH(QByteArray, output);
        const platform::ServiceStatus s = platform::SystemdServiceManager::parse(output);
        QTEST(s.installed, "installed");
        // A unit that is not installed counts as not running, whatever its state field holds.
        QTEST(s.installed && s.state != ServiceState::Stopped, "running");
    }

    // A name full of shell syntax arrives as one plain argument and runs nothing.
    void nameNeverReachesAShell()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString fake = dir.filePath(QStringLiteral("systemctl"));
        const QString args = dir.filePath(QStringLiteral("args"));
        QFile f(fake);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args.toLocal8Bit()
                + "'; done\necho LoadState=loaded\necho ActiveState=active\n");
        // Closed before use: the text must be on disk, and Linux can refuse to run a file still
        // open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QString marker = dir.filePath(QStringLiteral("pwned"));
        // Three ways to make a shell run touch; had one parsed the name, the marker file would
        // exist.
        const QString name = QStringLiteral("x; touch %1 $(touch %1) `touch %1`").arg(marker);
        platform::SystemdServiceManager m(fake);
        const platform::ServiceStatus s = m.query(name);
        QVERIFY(s.installed);
        QVERIFY(!QFile::exists(marker));
        QFile a(args);
        QVERIFY(a.open(QIODevice::ReadOnly));
        const QStringList got = QString::fromLocal8Bit(a.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(got, platform::SystemdServiceManager::arguments(name));
        QCOMPARE(got.last(), name);
        // The "--" ends the options, so a name with a leading dash is still read as a name.
        QCOMPARE(got.at(got.size() - 2), QStringLiteral("--"));
    }

    void missingProgramIsNotInstalled()
    {
        platform::SystemdServiceManager m(QStringLiteral("/nonexistent/systemctl"));
        QVERIFY(!m.query(QStringLiteral("ssh")).installed);
    }
};

QTEST_GUILESS_MAIN(TstServiceControl)
#include "tst_servicecontrol.moc"
