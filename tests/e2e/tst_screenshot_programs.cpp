// Every screenshot program takes the same command line: --help prints the usage
// and ends with 0, a wrong argument ends with 2, and neither makes a folder. The
// README's developer tools table names each of them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "name=path|name=path..." as the build gives it.
QList<QPair<QString, QString>> programs()
{
    QList<QPair<QString, QString>> list;
    for (const QString &entry : QStringLiteral(PC_SCREENSHOT_PROGRAMS).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const int eq = entry.indexOf(QLatin1Char('='));
        list << qMakePair(entry.left(eq), entry.mid(eq + 1));
    }
    return list;
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // No display: the arguments are read before the program opens one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("did not start or end: ") + p.errorString();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class TstScreenshotPrograms : public QObject
{
    Q_OBJECT

private slots:
    void everyProgramIsBuilt()
    {
        // The ten of today; a new one joins the list by its name (see tests/CMakeLists.txt).
        QVERIFY2(programs().size() >= 10, qPrintable(QStringLiteral(PC_SCREENSHOT_PROGRAMS)));
        for (const auto &p : programs())
            QVERIFY2(QFile::exists(p.second), qPrintable(p.second));
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        // What standard output (code 0) or standard error (code 2) must hold.
        QTest::addColumn<QString>("says");
        for (const auto &p : programs()) {
            const QByteArray n = p.first.toUtf8();
            QTest::newRow(n + ": --help") << p.second << QStringList{"--help"} << 0 << "Usage: " + p.first + " --out DIR";
            QTest::newRow(n + ": -h") << p.second << QStringList{"-h"} << 0 << QStringLiteral("--out DIR");
            QTest::newRow(n + ": --help with a folder") << p.second << QStringList{"--out", "shots", "--help"} << 0
                                                        << QStringLiteral("Writes into DIR: ");
            QTest::newRow(n + ": unknown option") << p.second << QStringList{"--out", "shots", "--no-such-option"} << 2
                                                  << QStringLiteral("no-such-option");
            QTest::newRow(n + ": folder without --out") << p.second << QStringList{"shots"} << 2
                                                        << QStringLiteral("unexpected argument 'shots'");
            QTest::newRow(n + ": no folder") << p.second << QStringList{} << 2 << QStringLiteral("give --out DIR");
            QTest::newRow(n + ": --out without its value") << p.second << QStringList{"--out"} << 2
                                                           << QStringLiteral("Missing value after '--out'");
        }
    }
    void commandLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, says);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const Run r = run(program, arguments, folder.path());
        QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(r.code).arg(r.out, r.err)));
        const QString text = code == 0 ? r.out : r.err;
        QVERIFY2(text.contains(says), qPrintable(text));
        if (code != 0)
            QVERIFY2(text.contains(QStringLiteral("Usage: ")), qPrintable(text)); // the usage follows the error
        // Nothing was written: no folder, no picture.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void readmeListsEveryProgram()
    {
        QFile readme(QStringLiteral(PC_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const int start = text.indexOf(QStringLiteral("## Developer tools"));
        QVERIFY(start >= 0);
        const int end = text.indexOf(QStringLiteral("\n## "), start + 1);
        const QString section = text.mid(start, end < 0 ? -1 : end - start);
        for (const auto &p : programs()) {
            // The program's folder below the build's tests/, as below the source's.
            const QString below = p.second.mid(p.second.lastIndexOf(QStringLiteral("/tests/")) + 7);
            const QString row = QStringLiteral("| `tests/%1` |").arg(below);
            QVERIFY2(section.contains(row), qPrintable(QStringLiteral("no row %1 in the developer tools table").arg(row)));
        }
    }
};

QTEST_GUILESS_MAIN(TstScreenshotPrograms)
#include "tst_screenshot_programs.moc"
