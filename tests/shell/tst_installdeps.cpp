// scripts/install-deps against stand-ins for dpkg-query, apt-get and apt-cache:
// what it asks apt to do when a package is missing and the package manager is busy.
#include <QDir>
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
// A stand-in for `dpkg-query -W -f=FORMAT PACKAGE...` that reports every package
// installed but `missing` (which it does not know, as dpkg-query says of a package
// never installed).
QByteArray dpkgQueryMissing(const QByteArray &missing)
{
    return "shift 2\nrc=0\nfor p in \"$@\"; do\n"
           "  if [ \"$p\" = " + missing + " ]; then echo \"dpkg-query: no packages found matching $p\" >&2; rc=1\n"
           "  else printf '%s\\tinstall ok installed\\n' \"$p\"; fi\ndone\nexit $rc\n";
}
// The stand-ins every case needs: root, one missing package, a candidate for it.
bool writeCommonTools(const QString &dir)
{
    return writeTool(dir, "id", "echo 0\n")
           && writeTool(dir, "dpkg-query", dpkgQueryMissing("fonts-font-awesome"))
           && writeTool(dir, "apt-cache", "echo '  Candidate: 1.0'\n");
}

// Runs the script with the stand-ins first on PATH; returns its output. `extra`
// adds variables (the apt folder and os-release file of a case).
QByteArray runScript(const QString &bin, int *exitCode, const QMap<QString, QString> &extra = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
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

    // libfdk-aac-dev is in Debian's non-free component. Where apt has no candidate for
    // it, the entry the script adds takes the archive and key of the machine's own
    // entry for the release (not -security, not -updates, not a disabled one), in
    // either form; without such an entry it stops, names the component and writes
    // nothing.
    void nonFreeEntry_data()
    {
        QTest::addColumn<QString>("osRelease");
        QTest::addColumn<QString>("listFile");   // sources.list
        QTest::addColumn<QString>("sourcesFile"); // sources.list.d/machine.sources
        QTest::addColumn<QString>("written");    // the entry written, or empty: none
        const QString bookworm = "ID=debian\nVERSION_CODENAME=bookworm\n";
        const QString entry = "Types: deb\nURIs: %1\nSuites: bookworm\nComponents: non-free\n%2";
        QTest::newRow("deb822, release beside -updates")
            << bookworm << QString()
            << "Types: deb\nURIs: http://security.test/debian-security\nSuites: bookworm-security\n"
               "Components: main\nSigned-By: /k/security.gpg\n\n"
               "Types: deb\n# a comment\nURIs: http://mirror.test/debian\nSuites: bookworm bookworm-updates\n"
               "Components: main\nSigned-By: /k/archive.gpg\n"
            << entry.arg("http://mirror.test/debian", "Signed-By: /k/archive.gpg\n");
        QTest::newRow("deb822, a disabled entry first")
            << bookworm << QString()
            << "Types: deb\nURIs: http://old.test/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n\n"
               "Types: deb-src deb\nURIs: http://mirror.test/debian\nSuites: bookworm\nComponents: main\n"
            << entry.arg("http://mirror.test/debian", QString());
        QTest::newRow("one-line form with a key")
            << bookworm
            << "# deb http://commented.test/debian bookworm main\n"
               "deb http://security.test/debian-security bookworm-security main\n"
               "deb-src http://src.test/debian bookworm main\n"
               "deb [arch=amd64 signed-by=/k/line.gpg] http://line.test/debian bookworm main contrib\n"
            << QString()
            << entry.arg("http://line.test/debian", "Signed-By: /k/line.gpg\n");
        QTest::newRow("only -security and -updates")
            << bookworm << "deb http://security.test/debian-security bookworm-security main\n"
            << "Types: deb\nURIs: http://mirror.test/debian\nSuites: bookworm-updates\nComponents: main\n" << QString();
        QTest::newRow("no entry at all") << bookworm << QString() << QString() << QString();
        QTest::newRow("not Debian")
            << "ID=ubuntu\nID_LIKE=debian\nVERSION_CODENAME=bookworm\n"
            << "deb http://line.test/ubuntu bookworm main\n" << QString() << QString();
    }
    void nonFreeEntry()
    {
        QFETCH(QString, osRelease);
        QFETCH(QString, listFile);
        QFETCH(QString, sourcesFile);
        QFETCH(QString, written);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString apt = bin.path() + "/apt";
        QVERIFY(QDir().mkpath(apt + "/sources.list.d"));
        auto put = [](const QString &path, const QString &text) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
        };
        QVERIFY(put(bin.path() + "/os-release", osRelease));
        if (!listFile.isEmpty())
            QVERIFY(put(apt + "/sources.list", listFile));
        if (!sourcesFile.isEmpty())
            QVERIFY(put(apt + "/sources.list.d/machine.sources", sourcesFile));
        // A disabled file of another tool is not read.
        QVERIFY(put(apt + "/sources.list.d/other.list.disabled", "deb http://disabled.test/debian bookworm main\n"));
        const QByteArray log = (bin.path() + "/apt.log").toUtf8();
        QVERIFY(writeTool(bin.path(), "id", "echo 0\n"));
        QVERIFY(writeTool(bin.path(), "dpkg-query", dpkgQueryMissing("libfdk-aac-dev")));
        QVERIFY(writeTool(bin.path(), "apt-cache", "echo '  Candidate: (none)'\n"));
        QVERIFY(writeTool(bin.path(), "apt-get", "echo \"$*\" >> '" + log + "'\nexit 0\n"));
        int code = 0;
        const QByteArray out = runScript(bin.path(), &code,
                                         {{"PC_APT_SOURCES_DIR", apt}, {"PC_OS_RELEASE", bin.path() + "/os-release"}});
        QFile added(apt + "/sources.list.d/palvento-non-free.sources");
        QFile calls(QString::fromUtf8(log));
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QByteArray called = calls.readAll();
        if (written.isEmpty()) {
            QVERIFY2(code != 0, out.constData());
            QVERIFY2(out.contains("non-free"), out.constData());
            QVERIFY2(!added.exists(), out.constData());
            QVERIFY2(!called.contains("install"), called.constData());
            QCOMPARE(QDir(apt + "/sources.list.d").entryList(QDir::Files).size(), sourcesFile.isEmpty() ? 1 : 2);
        } else {
            QVERIFY2(code == 0, out.constData());
            QVERIFY2(added.open(QIODevice::ReadOnly), out.constData());
            QCOMPARE(QString::fromUtf8(added.readAll()), written);
            QVERIFY2(called.contains("install") && called.contains("libfdk-aac-dev"), called.constData());
        }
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
