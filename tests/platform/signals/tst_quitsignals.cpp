// The quit handler of the client: which signals it takes over, and what they do once
// the first one has asked the client to end. Each row runs this program again as a
// child (signal dispositions belong to the whole process), started the way a shell's
// nohup or a background job would start it.
#include "platform/signals/quitsignals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
const char kChildVar[] = "PC_QUITSIGNALS_CHILD";

struct Named
{
    int signal;
    const char *name;
};
const Named kNamed[] = {{SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGTERM, "TERM"}};

int signalNamed(const QString &name)
{
    for (const Named &n : kNamed)
        if (name == QLatin1String(n.name))
            return n.signal;
    return 0;
}

// What each signal does now: "ign", "dfl" or "caught".
QString dispositions()
{
    QStringList out;
    for (const Named &n : kNamed) {
        struct sigaction now = {};
        ::sigaction(n.signal, nullptr, &now);
        const char *what = now.sa_handler == SIG_IGN ? "ign" : now.sa_handler == SIG_DFL ? "dfl" : "caught";
        out << QStringLiteral("%1=%2").arg(QLatin1String(n.name), QLatin1String(what));
    }
    return out.join(QLatin1Char(' '));
}

// The child: "IGNORED...;RAISED" in its variable. It ignores those signals before
// anything else (as nohup does before exec), installs the handler, raises one
// signal, and prints what became of the three and whether the quit was asked.
int runChild(const QString &spec)
{
    const QStringList parts = spec.split(QLatin1Char(';'));
    for (const QString &name : parts.value(0).split(QLatin1Char(','), Qt::SkipEmptyParts))
        std::signal(signalNamed(name), SIG_IGN);
    int argc = 1;
    char arg0[] = "child";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    int quit = 0;
    platform::quitOnTerminationSignals([&](int signal) {
        quit = signal;
        // Let the handler's own resetting run first.
        QTimer::singleShot(0, &app, [&] { app.quit(); });
    });
    const int raised = signalNamed(parts.value(1));
    QTimer::singleShot(0, &app, [raised] { ::raise(raised); });
    // An ignored signal never asks: the child reports after a short while anyway.
    QTimer::singleShot(1000, &app, [&] { app.quit(); });
    app.exec();
    std::printf("quit=%d %s\n", quit, qPrintable(dispositions()));
    std::fflush(stdout);
    return 0;
}
} // namespace

class tst_QuitSignals : public QObject
{
    Q_OBJECT
private slots:
    void afterTheFirstSignal_data();
    void afterTheFirstSignal();
};

void tst_QuitSignals::afterTheFirstSignal_data()
{
    QTest::addColumn<QString>("ignored");
    QTest::addColumn<QString>("raised");
    QTest::addColumn<QString>("expected");
    // A second signal ends the process at once; one the starter ignored stays so.
    QTest::newRow("started normally, SIGTERM") << "" << "TERM" << "quit=15 HUP=dfl INT=dfl TERM=dfl";
    QTest::newRow("under nohup, SIGTERM") << "HUP" << "TERM" << "quit=15 HUP=ign INT=dfl TERM=dfl";
    QTest::newRow("under nohup, SIGINT") << "HUP" << "INT" << "quit=2 HUP=ign INT=dfl TERM=dfl";
    QTest::newRow("a background job, SIGHUP") << "INT" << "HUP" << "quit=1 HUP=dfl INT=ign TERM=dfl";
    // An ignored signal asks nothing and changes nothing.
    QTest::newRow("under nohup, SIGHUP") << "HUP" << "HUP" << "quit=0 HUP=ign INT=caught TERM=caught";
}

void tst_QuitSignals::afterTheFirstSignal()
{
    QFETCH(QString, ignored);
    QFETCH(QString, raised);
    QFETCH(QString, expected);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildVar), ignored + QLatin1Char(';') + raised);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
}

int main(int argc, char **argv)
{
    const QByteArray spec = qgetenv(kChildVar);
    if (!spec.isNull())
        return runChild(QString::fromLatin1(spec));
    QCoreApplication app(argc, argv);
    tst_QuitSignals tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_quitsignals.moc"
