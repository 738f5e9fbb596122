// Every program runs Qt as the client does: the list the client applies before its
// application object exists is in place in a test program too, and the test
// command's scripts export the same list.
#include "platform/qtenv/clientqtenvironment.h"

#include <QFile>
#include <QProcess>
#include <QWidget>
#include <QtTest>

namespace {
// The environment the list gives a process that started with `start`.
QMap<QString, QString> expectedFrom(const QProcessEnvironment &start)
{
    QMap<QString, QString> out;
    int count = 0;
    const platform::QtEnvironmentEntry *entries = platform::clientQtEnvironment(&count);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(entries[i].name);
        const QString before = start.value(name);
        out.insert(name, entries[i].onlyWhereUnset && !before.isEmpty() ? before : QString::fromLatin1(entries[i].value));
    }
    return out;
}
} // namespace

class TestQtEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void listIsApplied()
    {
        int count = 0;
        const platform::QtEnvironmentEntry *entries = platform::clientQtEnvironment(&count);
        QVERIFY(count >= 2);
        for (int i = 0; i < count; ++i)
            QVERIFY2(!qEnvironmentVariableIsEmpty(entries[i].name), entries[i].name);
        // The test command's environment does not choose a GL integration: the list's is in force.
        QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("none"));
    }

    // A shown window brings no OpenGL into the process: neither Qt's GLX integration
    // nor the machine's GL driver (whose leaks and faults are the machine's).
    void windowsLoadNoOpenGl()
    {
        QWidget w;
        w.resize(200, 120);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char *library : {"libqxcb-glx-integration", "libqxcb-egl-integration", "libGLX_mesa", "libEGL_mesa"})
            QVERIFY2(!mapped.contains(library), library);
    }

    // scripts/qt-environment.sh exports what the C++ list sets, with the same rule for
    // a variable the caller has set already.
    void scriptsExportTheSameList_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("nothing set") << QString();
        QTest::newRow("the user's GL integration") << QStringLiteral("QT_XCB_GL_INTEGRATION=xcb_glx");
        QTest::newRow("an empty GL integration") << QStringLiteral("QT_XCB_GL_INTEGRATION=");
        QTest::newRow("the user's bearer poll") << QStringLiteral("QT_BEARER_POLL_TIMEOUT=5");
    }
    void scriptsExportTheSameList()
    {
        QFETCH(QString, preset);
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
        if (!preset.isEmpty())
            env.insert(preset.section(QLatin1Char('='), 0, 0), preset.section(QLatin1Char('='), 1));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                         QStringLiteral(". '" SOURCE_DIR "/scripts/qt-environment.sh' && env")});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QMap<QString, QString> got;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                got.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        const QMap<QString, QString> expected = expectedFrom(env);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(got.value(it.key(), QStringLiteral("<unset>")), it.value());
    }
};

QTEST_MAIN(TestQtEnvironment)
#include "tst_qtenvironment.moc"
