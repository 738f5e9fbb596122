// scripts/install-deps against stand-ins for dpkg-query, apt-get and apt-cache:
// what it asks apt to do when a package is missing and the package manager is busy.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
bool writeTool(const QString &dir, const QString &name, const QByteArray &body)
{
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/bash\n" + body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
// The stand-ins every case needs: root, one missing package, a candidate for it.
bool writeCommonTools(const QString &dir)
{
    return writeTool(dir, "id", "echo 0\n")
           && writeTool(dir, "dpkg-query", "[ \"${@: -1}\" = fonts-font-awesome ] && exit 1\necho 'install ok installed'\n")
           && writeTool(dir, "apt-cache", "echo '  Candidate: 1.0'\n");
}

// Runs the script with the stand-ins first on PATH; returns its output.
QByteArray runScript(const QString &bin, int *exitCode)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("bash", {QStringLiteral(SOURCE_DIR "/scripts/install-deps")});
    p.waitForFinished(60000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAll();
}
} // namespace

class TestInstallDeps : public QObject
{
    Q_OBJECT
private slots:
    // failures: how many apt-get calls fail the way a held lock makes them fail
    // when apt is not told to wait for it.
    void busyPackageManager_data()
    {
        QTest::addColumn<int>("lockedCalls");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("free") << 0 << 0;
        QTest::newRow("held for the first call") << 1 << 0;
    }
    void busyPackageManager()
    {
        QFETCH(int, lockedCalls);
        QFETCH(int, exitCode);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QByteArray log = (bin.path() + "/apt.log").toUtf8();
        const QByteArray count = (bin.path() + "/locked").toUtf8();
        QFile c(QString::fromUtf8(count));
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(QByteArray::number(lockedCalls));
        c.close();
        QVERIFY(writeCommonTools(bin.path()));
        // Waits for the lock when asked to; otherwise the locked calls fail as apt does.
        QVERIFY(writeTool(bin.path(), "apt-get",
                          "echo \"$*\" >> '" + log + "'\n"
                          "n=$(cat '" + count + "')\n"
                          "if [ \"$n\" -gt 0 ]; then\n"
                          "  echo $((n-1)) > '" + count + "'\n"
                          "  case \"$*\" in *DPkg::Lock::Timeout=*) exit 0;; esac\n"
                          "  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend' >&2; exit 100\n"
                          "fi\nexit 0\n"));
        int code = 0;
        const QByteArray out = runScript(bin.path(), &code);
        QVERIFY2(code == exitCode, out.constData());
        QFile l(QString::fromUtf8(log));
        QVERIFY(l.open(QIODevice::ReadOnly));
        const QList<QByteArray> calls = l.readAll().trimmed().split('\n');
        QVERIFY2(calls.size() >= 2, out.constData());
        for (const QByteArray &call : calls)
            QVERIFY2(call.contains("-o DPkg::Lock::Timeout="), call.constData());
        QVERIFY(calls.last().contains("install") && calls.last().contains("fonts-font-awesome"));
    }

    // A call that still fails is tried once more, and only once.
    void failingCallRetriedOnce_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("calls");
        QTest::newRow("one failure") << 1 << 0 << 3;  // update, update again, install
        QTest::newRow("two failures") << 2 << 100 << 2; // update fails twice: the script stops
    }
    void failingCallRetriedOnce()
    {
        QFETCH(int, failures);
        QFETCH(int, exitCode);
        QFETCH(int, calls);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QByteArray log = (bin.path() + "/apt.log").toUtf8();
        const QByteArray count = (bin.path() + "/failing").toUtf8();
        QFile c(QString::fromUtf8(count));
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(QByteArray::number(failures));
        c.close();
        QVERIFY(writeCommonTools(bin.path()));
        QVERIFY(writeTool(bin.path(), "sleep", "exit 0\n"));
        QVERIFY(writeTool(bin.path(), "apt-get",
                          "echo \"$*\" >> '" + log + "'\n"
                          "n=$(cat '" + count + "')\n"
                          "if [ \"$n\" -gt 0 ]; then echo $((n-1)) > '" + count + "'; exit 100; fi\nexit 0\n"));
        int code = 0;
        const QByteArray out = runScript(bin.path(), &code);
        QVERIFY2(code == exitCode, out.constData());
        QFile l(QString::fromUtf8(log));
        QVERIFY(l.open(QIODevice::ReadOnly));
        QCOMPARE(l.readAll().trimmed().split('\n').size(), calls);
    }
};

QTEST_GUILESS_MAIN(TestInstallDeps)
#include "tst_installdeps.moc"
