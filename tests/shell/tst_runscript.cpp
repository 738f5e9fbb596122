// scripts/run --seconds against stand-ins for the client, the simulator and the
// sound server: whether it reports the connected page from what this run wrote
// to the client's log alone (the log is kept across runs and moved aside at its
// size limit).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The length of the run the cases ask for: the stand-in for `sleep` waits for the
// stand-in client to have written its lines instead of this many seconds.
constexpr int kRunSeconds = 97;

bool writeTool(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/bash\n" + body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool appendTo(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(text) == text.size();
}

const QByteArray kConnected = "INFO  2026-12-01 10:00:00.000 src/mainwindow/vornixclientmain.cpp@1 "
                              "updateLayoutStatus  state: 3\n";
const QByteArray kListed = "INFO  2026-12-01 10:00:00.000 src/mainwindow/vornixclientmain.cpp@1 "
                           "updateLayoutStatus  state: 1\n";
} // namespace

class TestRunScript : public QObject
{
    Q_OBJECT
private slots:
    void reportsThisRunOnly_data()
    {
        QTest::addColumn<QByteArray>("before");  // the log left by earlier runs
        QTest::addColumn<QByteArray>("written"); // what the client writes in this run
        QTest::addColumn<bool>("movedAside");    // the client's log reaches its limit meanwhile
        QTest::addColumn<bool>("reached");
        QTest::newRow("an earlier run connected, this one not") << kConnected << kListed << false << false;
        QTest::newRow("first run, connected") << QByteArray() << kListed + kConnected << false << true;
        QTest::newRow("connected again") << kConnected + kListed << kConnected << false << true;
        QTest::newRow("connected, then the log moved aside") << kListed << kConnected << true << true;
        QTest::newRow("an earlier run connected, the log moved aside") << kConnected << kListed << true << false;
    }
    void reportsThisRunOnly()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, written);
        QFETCH(bool, movedAside);
        QFETCH(bool, reached);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString build = dir.path() + "/build", bin = dir.path() + "/bin";
        const QString log = build + "/run-home/data/PalventoClient/PalventoClientLog/Palvento.txt";
        const QString done = dir.path() + "/client-done";
        if (!before.isEmpty())
            QVERIFY(appendTo(log, before));
        QVERIFY(appendTo(dir.path() + "/written", written));
        // The client: its lines, then (when asked) the move aside and one line more.
        QVERIFY(writeTool(build + "/src/app/PalventoClient",
                          "log=\"$XDG_DATA_HOME/PalventoClient/PalventoClientLog/Palvento.txt\"\n"
                          "mkdir -p \"$(dirname \"$log\")\"\n"
                          "cat \"$PC_STANDIN_WRITTEN\" >>\"$log\"\n"
                          "if [ \"$PC_STANDIN_MOVE\" = 1 ]; then mv \"$log\" \"$log.1\"; echo 'INFO  moved' >>\"$log\"; fi\n"
                          "touch \"$PC_STANDIN_DONE\"\nexec sleep 30\n"));
        QVERIFY(writeTool(build + "/tools/receiver-sim/receiver-sim", "exec sleep 30\n"));
        QVERIFY(writeTool(build + "/tests/mainwindow/mainwindow_screens", "exit 0\n"));
        QVERIFY(writeTool(bin + "/sleep", QString("if [ \"$1\" = %1 ]; then\n"
                                                  "  for _ in $(seq 1 600); do [ -e \"$PC_STANDIN_DONE\" ] && exit 0;"
                                                  " /bin/sleep 0.05; done; exit 0\nfi\nexec /bin/sleep \"$@\"\n")
                                              .arg(kRunSeconds)
                                              .toUtf8()));
        // The sound server: its socket, so that the script does not wait for it.
        QVERIFY(writeTool(bin + "/pulseaudio",
                          "for a in \"$@\"; do case \"$a\" in *socket=*) s=${a#*socket=}; s=${s%% *} ;; esac; done\n"
                          "exec python3 -c 'import socket, sys, time\n"
                          "u = socket.socket(socket.AF_UNIX); u.bind(sys.argv[1]); time.sleep(30)' \"$s\"\n"));
        QVERIFY(writeTool(bin + "/pactl", "exit 0\n"));

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin + ":" + env.value("PATH"));
        env.insert("PC_BUILD_DIR", build);
        env.insert("DISPLAY", ":77"); // not opened: the client is a stand-in
        env.insert("SANDBOX_PEER", "env"); // in a real run: the command that enters the receiver's host
        env.insert("PC_STANDIN_WRITTEN", dir.path() + "/written");
        env.insert("PC_STANDIN_MOVE", movedAside ? "1" : "0");
        env.insert("PC_STANDIN_DONE", done);
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start("bash", {QStringLiteral(SOURCE_DIR "/scripts/run"), "--inside", "--connect", "--seconds",
                           QString::number(kRunSeconds)});
        QVERIFY(run.waitForFinished(90000));
        const QByteArray out = run.readAll();
        QVERIFY2(QFile::exists(done), out.constData());
        QCOMPARE(run.exitCode(), 0);
        const bool saidReached = out.contains("== the client reached the connected page");
        const bool saidNot = out.contains("== the client did not reach the connected page");
        QVERIFY2(saidReached != saidNot, out.constData());
        QVERIFY2(saidReached == reached, out.constData());
    }
};

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"
