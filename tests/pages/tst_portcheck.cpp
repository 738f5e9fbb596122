// The port check against a real holder: a helper program copied under one of the
// family's image names holds two ports and its own stop port.
#include "pages/dialogcheckport.h"
#include "shell/common.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}
} // namespace

class TestPortCheck : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Starts the holder under imageName; returns its ports.
    QList<int> startHolder(QProcess &p, const QString &imageName, quint16 stopPort, bool ignoreStop)
    {
        const QString exe = m_dir.filePath(imageName);
        if (!QFile::exists(exe) && !QFile::copy(QStringLiteral(PORTHOLDER), exe))
            return {};
        QFile::setPermissions(exe, QFile::permissions(QStringLiteral(PORTHOLDER)));
        const QList<int> ports{freePort(), freePort()};
        QStringList args{QString::number(stopPort)};
        if (ignoreStop)
            args << QStringLiteral("--ignore-stop");
        for (int port : ports)
            args << QString::number(port);
        p.start(exe, args);
        if (!p.waitForStarted(10000) || !p.waitForReadyRead(10000))
            return {};
        return ports;
    }

private slots:
    void okStopsHolder_data()
    {
        QTest::addColumn<QString>("imageName");
        QTest::addColumn<bool>("ignoreStop");
        QTest::addColumn<bool>("byName");
        // Exits on the stop message (its name is not among those stopped by signal).
        QTest::newRow("stop message") << "VornixServer.exe" << false << false;
        // Ignores the message and SIGTERM: stopped by image name, SIGKILL after the wait.
        QTest::newRow("killed by name") << "VornixServer.exe" << true << true;
    }
    void okStopsHolder()
    {
        QFETCH(QString, imageName);
        QFETCH(bool, ignoreStop);
        QFETCH(bool, byName);
        const quint16 stopPort = freePort();
        QProcess holder;
        const QList<int> ports = startHolder(holder, imageName, stopPort, ignoreStop);
        QVERIFY(!ports.isEmpty());
        for (int port : ports)
            QVERIFY(!isPortAvailable(port, -1));

        DialogCheckPort d;
        d.setPorts(ports);
        d.setStopMessageTarget(QHostAddress::LocalHost, stopPort);
        d.setProgramNames(byName ? QStringList{imageName} : QStringList{QStringLiteral("NoSuchProgram.exe")});
        QTimer::singleShot(0, [&] { QTest::mouseClick(d.findChild<QPushButton *>("btn_ok"), Qt::LeftButton); });
        QCOMPARE(d.execPortCheck(), 1);
        holder.waitForFinished(10000); // false when it has already ended inside exec()
        QCOMPARE(holder.state(), QProcess::NotRunning);
        if (byName)
            QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
        else
            QCOMPARE(holder.exitCode(), 0);
        for (int port : ports)
            QVERIFY(isPortAvailable(port, -1));
    }

    void cancelReturnsZero()
    {
        const quint16 stopPort = freePort();
        QProcess holder;
        const QList<int> ports = startHolder(holder, QStringLiteral("Nexalo.exe"), stopPort, true);
        QVERIFY(!ports.isEmpty());
        DialogCheckPort d;
        d.setPorts(ports);
        d.setStopMessageTarget(QHostAddress::LocalHost, stopPort);
        d.setProgramNames({QStringLiteral("NoSuchProgram.exe")});
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(d.findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
            // Waiting page: the holder ignores the message, so the poll goes on.
            QTimer::singleShot(300, [&] {
                QTest::mouseClick(d.findChild<QPushButton *>("btn_cancel_request"), Qt::LeftButton);
            });
        });
        QCOMPARE(d.execPortCheck(), 0);
        QVERIFY(!d.pollTimer()->isActive());
        QCOMPARE(holder.state(), QProcess::Running);
        holder.kill();
        holder.waitForFinished(10000);

        // Cancel on the first page.
        QTimer::singleShot(0, [&] { QTest::mouseClick(d.findChild<QPushButton *>("btn_cancel"), Qt::LeftButton); });
        QCOMPARE(d.execPortCheck(), 0);
    }
};

QTEST_MAIN(TestPortCheck)
#include "tst_portcheck.moc"
