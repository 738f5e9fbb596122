// scripts/run --seconds against stand-ins for the client, the simulator, the
// sound server and the X server: whether it reports the connected page from what
// this run wrote to the client's log alone (the log is kept across runs and moved
// aside at its size limit), keeps the demo's settings, stops beside a running one,
// and ends the client before its display.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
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

// A build folder of stand-ins, and the environment scripts/run runs in against them.
// The client writes the lines of PC_STANDIN_WRITTEN to its log and, on TERM, notes
// whether its display is still there; `sleep` of the run's length waits for the
// client instead (and, while the file "hold" is there, longer); every start of the
// sound server and the client is counted in "started".
struct StandIns
{
    QTemporaryDir dir;
    QString build, bin, log, done, hold, started, ini;

    bool make()
    {
        if (!dir.isValid())
            return false;
        build = dir.path() + "/build";
        bin = dir.path() + "/bin";
        log = build + "/run-home/data/PalventoClient/PalventoClientLog/Palvento.txt";
        ini = build + "/run-home/data/PalventoClient/Palvento.ini";
        done = dir.path() + "/client-done";
        hold = dir.path() + "/hold";
        started = dir.path() + "/started";
        return appendTo(dir.path() + "/written", QByteArray())
               && writeTool(build + "/src/app/PalventoClient",
                            "echo client >>\"$PC_STANDIN_STARTED\"\n"
                            "log=\"$XDG_DATA_HOME/PalventoClient/PalventoClientLog/Palvento.txt\"\n"
                            "mkdir -p \"$(dirname \"$log\")\"\n"
                            "cat \"$PC_STANDIN_WRITTEN\" >>\"$log\"\n"
                            "if [ \"$PC_STANDIN_MOVE\" = 1 ]; then mv \"$log\" \"$log.1\"; echo 'INFO  moved' >>\"$log\"; fi\n"
                            "sleep 30 & waiting=$!\n"
                            "trap '/bin/sleep 0.3; if [ -e \"$PC_STANDIN_DISPLAY\" ]; then echo there; else echo gone; fi"
                            " >\"$PC_STANDIN_DISPLAY.at-client-end\"; kill $waiting; exit 0' TERM\n"
                            "touch \"$PC_STANDIN_DONE\"\nwait $waiting\n")
               && writeTool(build + "/tools/receiver-sim/receiver-sim", "exec sleep 30\n")
               && writeTool(build + "/tests/mainwindow/mainwindow_screens", "exit 0\n")
               && writeTool(bin + "/sleep", QString("if [ \"$1\" = %1 ]; then\n"
                                                    "  for _ in $(seq 1 600); do [ -e \"$PC_STANDIN_DONE\" ] && break;"
                                                    " /bin/sleep 0.05; done\n"
                                                    "  for _ in $(seq 1 600); do [ -e \"$PC_STANDIN_HOLD\" ] || exit 0;"
                                                    " /bin/sleep 0.05; done; exit 0\nfi\nexec /bin/sleep \"$@\"\n")
                                                .arg(kRunSeconds)
                                                .toUtf8())
               // The sound server: its socket, so that the script does not wait for it.
               && writeTool(bin + "/pulseaudio",
                            "echo pulseaudio >>\"$PC_STANDIN_STARTED\"\n"
                            "for a in \"$@\"; do case \"$a\" in *socket=*) s=${a#*socket=}; s=${s%% *} ;; esac; done\n"
                            "exec python3 -c 'import socket, sys, time\n"
                            "u = socket.socket(socket.AF_UNIX); u.bind(sys.argv[1]); time.sleep(30)' \"$s\"\n")
               && writeTool(bin + "/pactl", "exit 0\n")
               // The X server: the file "display" while it runs.
               && writeTool(bin + "/Xvfb", "touch \"$PC_STANDIN_DISPLAY\"\n"
                                           "trap 'rm -f \"$PC_STANDIN_DISPLAY\"; exit 0' TERM\n"
                                           "/bin/sleep 30 & wait $!\n");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin + ":" + env.value("PATH"));
        env.insert("PC_BUILD_DIR", build);
        env.insert("DISPLAY", ":77"); // not opened: the client is a stand-in
        env.insert("SANDBOX_PEER", "env"); // in a real run: the command that enters the receiver's host
        env.insert("PC_STANDIN_WRITTEN", dir.path() + "/written");
        env.insert("PC_STANDIN_MOVE", "0");
        env.insert("PC_STANDIN_DONE", done);
        env.insert("PC_STANDIN_HOLD", hold);
        env.insert("PC_STANDIN_STARTED", started);
        env.insert("PC_STANDIN_DISPLAY", dir.path() + "/display");
        return env;
    }

    void start(QProcess *run, const QProcessEnvironment &env) const
    {
        run->setProcessEnvironment(env);
        run->setProcessChannelMode(QProcess::MergedChannels);
        run->start("bash", {QStringLiteral(SOURCE_DIR "/scripts/run"), "--inside", "--connect", "--seconds",
                            QString::number(kRunSeconds)});
    }

    int startsOf(const QByteArray &what) const
    {
        QFile f(started);
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n').count(what) : 0;
    }
};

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
        StandIns tools;
        QVERIFY(tools.make());
        if (!before.isEmpty())
            QVERIFY(appendTo(tools.log, before));
        QVERIFY(appendTo(tools.dir.path() + "/written", written));
        QProcessEnvironment env = tools.environment();
        env.insert("PC_STANDIN_MOVE", movedAside ? "1" : "0");
        QProcess run;
        tools.start(&run, env);
        QVERIFY(run.waitForFinished(90000));
        const QByteArray out = run.readAll();
        QVERIFY2(QFile::exists(tools.done), out.constData());
        QCOMPARE(run.exitCode(), 0);
        const bool saidReached = out.contains("== the client reached the connected page");
        const bool saidNot = out.contains("== the client did not reach the connected page");
        QVERIFY2(saidReached != saidNot, out.constData());
        QVERIFY2(saidReached == reached, out.constData());
    }

    // What the user set in the demo stays for the next run; the script sets only the
    // receiving service's key file and hardware address, and a name where none is.
    void keepsTheDemoSettings_data()
    {
        QTest::addColumn<QByteArray>("before"); // the settings file an earlier run left
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("kept"); // key=value pairs still there afterwards
        QTest::newRow("first run") << QByteArray() << "Palvento Demo PC" << QStringList();
        QTest::newRow("the user's name, hot keys and connections")
            << QByteArray("[General]\nclient_name=Meeting PC\nhotkey_share=Ctrl+Alt+S\n\n"
                          "[connect]\nhistory=10.213.0.2&Demo Room&1765000000\n\n"
                          "[receiver]\nrsaKeyFile=/an/old/key.pem\nport=51040\n")
            << "Meeting PC" << QStringList{"hotkey_share=Ctrl+Alt+S", "connect/history=10.213.0.2&Demo Room&1765000000",
                                           "receiver/port=51040"};
        QTest::newRow("no receiver section yet")
            << QByteArray("[General]\nclient_name=Room PC\n") << "Room PC" << QStringList();
        QTest::newRow("the receiver section first, no name")
            << QByteArray("[receiver]\nhardwareAddress=02:00:00:00:00:09\n[General]\nvolume=40\n")
            << "Palvento Demo PC" << QStringList{"volume=40"};
    }
    void keepsTheDemoSettings()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, name);
        QFETCH(QStringList, kept);
        StandIns tools;
        QVERIFY(tools.make());
        if (!before.isEmpty())
            QVERIFY(appendTo(tools.ini, before));
        QProcess run;
        tools.start(&run, tools.environment());
        QVERIFY(run.waitForFinished(90000));
        const QByteArray out = run.readAll();
        QCOMPARE(run.exitCode(), 0);

        QSettings ini(tools.ini, QSettings::IniFormat);
        QCOMPARE(ini.status(), QSettings::NoError);
        QCOMPARE(ini.value("client_name").toString(), name);
        QCOMPARE(ini.value("receiver/rsaKeyFile").toString(), tools.build + "/run-home/receiving-key.pem");
        QCOMPARE(ini.value("receiver/hardwareAddress").toString(), QStringLiteral("02:50:41:4c:56:01"));
        for (const QString &pair : kept) {
            const int at = pair.indexOf('=');
            QVERIFY2(ini.value(pair.left(at)).toString() == pair.mid(at + 1), qPrintable(pair));
        }
        // Each key once, and the file the user's alone.
        QFile file(tools.ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const char *key : {"client_name=", "rsaKeyFile=", "hardwareAddress="})
            QVERIFY2(text.count(key) == 1, text.constData());
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // No half-written copy is left beside it.
        QCOMPARE(QDir(QFileInfo(tools.ini).path()).entryList({"Palvento.ini.*"}, QDir::Files), QStringList());
    }

    // A second run beside a running one says so and stops before it starts anything:
    // no second sound server, no announced test tone, no second client.
    void secondRunStops()
    {
        StandIns tools;
        QVERIFY(tools.make());
        QVERIFY(appendTo(tools.hold, QByteArray()));
        QProcess first;
        tools.start(&first, tools.environment());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tools.done), 30000);

        QProcess second;
        tools.start(&second, tools.environment());
        QVERIFY(second.waitForFinished(30000));
        const QByteArray out = second.readAll();
        QVERIFY2(second.exitCode() != 0, out.constData());
        QVERIFY2(out.contains("== scripts/run is already running"), out.constData());
        QVERIFY2(!out.contains("sound server") && !out.contains("test tone"), out.constData());
        QVERIFY2(!out.contains("Palvento Client on"), out.constData());
        QCOMPARE(tools.startsOf("pulseaudio"), 1);
        QCOMPARE(tools.startsOf("client"), 1);
        QCOMPARE(first.state(), QProcess::Running);

        QVERIFY(QFile::remove(tools.hold));
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        // Once the first has ended, the next run starts.
        QVERIFY(QFile::remove(tools.done));
        QProcess third;
        tools.start(&third, tools.environment());
        QVERIFY(third.waitForFinished(90000));
        const QByteArray thirdOut = third.readAll();
        QCOMPARE(third.exitCode(), 0);
        QVERIFY2(thirdOut.contains("test tone"), thirdOut.constData());
        QCOMPARE(tools.startsOf("client"), 2);
    }

    // Without a display the script runs an X server of its own; at the end the client
    // goes first, while its display is still there.
    void clientEndsBeforeItsDisplay()
    {
        StandIns tools;
        QVERIFY(tools.make());
        QProcessEnvironment env = tools.environment();
        env.remove("DISPLAY");
        QProcess run;
        tools.start(&run, env);
        QVERIFY(run.waitForFinished(90000));
        const QByteArray out = run.readAll();
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(out.contains("== no display: the windows open on a private Xvfb"), out.constData());
        QFile seen(tools.dir.path() + "/display.at-client-end");
        QTRY_VERIFY2_WITH_TIMEOUT(seen.exists(), out.constData(), 10000);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        QCOMPARE(seen.readAll().trimmed(), QByteArray("there"));
        QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(tools.dir.path() + "/display"), "the X server was left running", 10000);
    }
};

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"
