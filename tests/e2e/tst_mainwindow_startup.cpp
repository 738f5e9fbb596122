// Process start-up: the start-up routines, and the real PalventoClient started
// twice in the PC host of a test LAN (one instance per user, the second start
// handing its command line over and ending with status 255), and ended by a
// local stop request with status 0.
#include "app/startuproutines.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "platform/launch/desktoplauncher.h"
#include "shell/shortcuts/shortcututils.h"
#include "support/testhome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// Every permission bit outside the owner's. A mode ANDed with this must give zero: 0700 and 0600
// pass, while 0755 leaves read and execute for group and others and fails the check in
// quietConsole.
constexpr QFileDevice::Permissions kOthersAndGroup(QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                   | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                   | QFileDevice::WriteOther | QFileDevice::ExeOther);

// Two kinds of test share this class: some run the client as a process and judge it by exit
// status, output, log and what the simulated receiver saw; the table tests call the startup
// functions directly. Qt Test runs a slot once for each row that the slot of the same name ending
// in _data adds, so the column names must match the QFETCH names.
class TstMainWindowStartup : public QObject
{
    Q_OBJECT

    struct Home
    {
        TestHome dir;
        // Has to succeed before a client is started. A failed install skips the settings file, and
        // callers wrap the result in QVERIFY so that the test ends there.
        bool use()
        {
            // A saved name keeps the first start from asking for one.
            return dir.runtime().install()
                   && dir.writeFile("data/PalventoClient/Palvento.ini", "[General]\nclient_name=Desk PC\n");
        }
        // Reads the whole file anew on each call, so it can be polled while the client is still
        // writing. A log that does not exist yet reads as empty: a wait for a line just goes on,
        // but a check that something is absent proves nothing until another line has been seen.
        QString log() const
        {
            QFile f(dir.path() + "/data/PalventoClient/PalventoClientLog/Palvento.txt");
            return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
    };

    static QString client() { return QStringLiteral(CLIENT_PATH); }

    // The command line of a launcher's Exec value, as a desktop would run it.
    static QStringList execArguments(const QString &value)
    {
        // Two passes in this order, because the value is escaped twice: the string escapes come
        // off first, then the quoting is read from the result. Four backslashes inside quotes
        // become two after the first pass and one in the argument.
        QString text;
        for (int i = 0; i < value.size(); ++i) { // string escapes
            // A backslash at the very end has nothing to escape and is kept as an ordinary
            // character.
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
                const QChar c = value[++i];
                text += c == QLatin1Char('n') ? QChar('\n') : c == QLatin1Char('t') ? QChar('\t') : c;
            } else {
                text += value[i];
            }
        }
        QStringList args;
        QString current;
        // `any` records that the current argument had quotes. Without it a quoted empty argument
        // could not be told from the gap between two spaces and would be lost.
        bool quoted = false, any = false;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the quoted part. Outside quotes a backslash is an ordinary character.
            if (quoted && c == QLatin1Char('\\') && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = !quoted;
                any = true;
            } else if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%')) {
                // A doubled percent sign stands for one, with or without quotes around it; a
                // single percent sign falls through to the last branch and is kept.
                current += c;
                ++i;
            } else if (c == QLatin1Char(' ') && !quoted) {
                // Several spaces in a row add nothing, since after the first one both the text and
                // the flag are clear.
                if (any || !current.isEmpty())
                    args << current;
                current.clear();
                any = false;
            } else {
                current += c;
            }
        }
        // The last argument has no space after it to push it onto the list.
        if (any || !current.isEmpty())
            args << current;
        return args;
    }

private slots:
    // A desktop shortcut for a receiver, run while the client runs: its Exec line
    // reaches the first instance, which connects and casts about a second later.
    void desktopShortcutCastsThroughTheFirstInstance()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.use());
        receiversim::SimIdentity id;
        id.name = QStringLiteral("Board Room");
        // The same two bits that tst_mainwindow_program.cpp names JsonChannel and Professional.
        id.feature = (1u << 20) | (1u << 8);
        testlan::HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id, [](receiversim::ReceiverSim *sim) {
            sim->setCastingParams(320, 240, 20, 1);
            sim->setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), 1}}});
        }));
        QProcess *first = lan->startClientInHost(lan->pc(), client(), {});
        QVERIFY(first->waitForStarted(5000));
        // The shortcut must come second. This log line shows that the first instance is up and in
        // its event loop, ready to be handed a command line.
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("VornixClientMain::startupAutoConnect")), 20000);

        ShortcutReceiver receiver;
        receiver.name = id.name;
        receiver.ip = lan->receiver(0).address.toString();
        platform::DesktopLauncher launcher;
        launcher.program = client();
        // Yields the address, "ShareScreen" and "Shortcut", which the comparison of the parsed
        // command below pins down.
        launcher.arguments = ShortcutUtils::shortcutArguments(receiver, 1, false);
        launcher.name = QStringLiteral("Screen Sharing-Board Room");
        // The space in the file name and in the launcher's name is deliberate test material only
        // for those two; the Exec value is checked on its own below.
        const QString path = platform::desktopFolder() + QStringLiteral("/Screen Sharing-Board Room.desktop");
        QVERIFY(platform::writeDesktopLauncher(launcher, path));
        QFile file(path);
        QVERIFY(file.open(QFile::ReadOnly));
        // Stays empty when the launcher has no Exec line; the parsed command is then an empty list
        // and the comparison below reports it.
        QString exec;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Exec=")))
                exec = line.mid(5);
        const QStringList command = execArguments(exec);
        // A mismatch returns from the test here, so command.first() further down is never called
        // on an empty list.
        QCOMPARE(command, (QStringList{client(), receiver.ip, QStringLiteral("ShareScreen"), QStringLiteral("Shortcut")}));

        QByteArray out;
        // The parsed command is really run, and 255 shows that this process handed over and ended.
        // The cast seen afterwards must therefore come from the first instance.
        QCOMPARE(lan->runClientInHost(lan->pc(), command.first(), command.mid(1), &out, 15000), 255);
        // The handover returns before the cast begins, so the receiver's side is polled. Exactly
        // one video setup is expected from one shortcut.
        QTRY_VERIFY_WITH_TIMEOUT(host.sim->recorder()->count(receiversim::Channel::Session, QStringLiteral("setup-video")) == 1,
                                 30000);
        // A session that was set up may still carry nothing, so packets have to arrive as well.
        QTRY_VERIFY_WITH_TIMEOUT(host.sim->framePackets(257) > 2, 20000);
        QVERIFY(home.log().contains(QStringLiteral("cmd start mirror::")));

        {
            // Each network namespace has its own loopback, so the datagram must leave from a
            // socket created inside the PC host's namespace; sent from the test's own it would not
            // reach the client. The block ends the scope before the wait for the exit.
            testlan::NetnsScope inPc(lan->pc().netns);
            QVERIFY(inPc.ok());
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        }
        QVERIFY(first->waitForFinished(15000));
        QCOMPARE(first->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(host.sim->recorder()->count(receiversim::Channel::Session, QStringLiteral("teardown")) == 1,
                                 5000);
    }

    // Answers given before the client starts: the usage and the version (with or
    // without a display), and a start without a display to open, which says what is
    // missing and ends with a status of its own instead of Qt's abort. No log is
    // written in any of these.
    void answeredBeforeStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment"); // NAME=VALUE; NAME= unsets
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // the start of standard output
        QTest::addColumn<QString>("err"); // standard error, whole
        // Only the first line of the help, because standard output is compared by its start. The
        // error text below is compared whole, so its rows must give every character.
        const QString usage = QStringLiteral("Usage: PalventoClient [RECEIVER-ADDRESS [COMMAND] [pin:CODE]] [--verbose]\n");
        const QString noDisplay = QStringLiteral("PalventoClient: cannot open the display (%1)\n");
        QTest::newRow("no DISPLAY") << QStringList() << QStringList{"DISPLAY="} << 2 << QString()
                                    << noDisplay.arg("DISPLAY is not set");
        QTest::newRow("no DISPLAY, a receiver, the X platform named") << QStringList{"10.0.0.5", "sharescreen"}
                                                        << QStringList{"DISPLAY=", "QT_QPA_PLATFORM=xcb"} << 2
                                                        << QString() << noDisplay.arg("DISPLAY is not set");
        QTest::newRow("no X server at DISPLAY") << QStringList() << QStringList{"DISPLAY=:99999"} << 2 << QString()
                                                << noDisplay.arg("no X server answers at DISPLAY=:99999");
        QTest::newRow("no Wayland compositor")
            << QStringList() << QStringList{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=pc-test-no-such-display"} << 2
            << QString() << noDisplay.arg("no Wayland compositor answers at WAYLAND_DISPLAY=pc-test-no-such-display");
        QTest::newRow("--help without a display") << QStringList{"--help"} << QStringList{"DISPLAY="} << 0 << usage
                                                  << QString();
        // The one row with no environment entries: the client inherits the display settings of the
        // test run, and the answer must be the same. The option is also found when it is not the
        // first argument.
        QTest::newRow("-h after a receiver") << QStringList{"10.0.0.5", "-h"} << QStringList() << 0 << usage << QString();
        // The line break is part of the expected text, so a longer version number that merely
        // starts the same way does not pass. This row has to change along with the client's
        // version.
        QTest::newRow("--version") << QStringList{"--version"} << QStringList{"DISPLAY="} << 0
                                   << QStringLiteral("PalventoClient 7.6.415\n") << QString();
    }
    void answeredBeforeStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        Home home;
        QVERIFY(home.use());
        // Copied after home.use(), so anything that call put into the environment reaches the
        // client too. The rows change only this copy, not the test's own environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // Qt's own choice unless a row names one
        for (const QString &entry : environment) {
            // Splits at the first equals sign only; later ones stay in the value. "DISPLAY=" gives
            // the name DISPLAY and an empty value, which removes the variable instead of setting
            // it to nothing.
            const QString name = entry.section(QLatin1Char('='), 0, 0), value = entry.section(QLatin1Char('='), 1);
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(client(), arguments);
        QVERIFY(process.waitForFinished(30000));
        // Tells an ordinary exit from a death by signal. Qt's own abort on a missing display would
        // fail here, before the status is looked at.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        // Compared before the exit status, so a failing row shows what the client said.
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), err);
        QCOMPARE(process.exitCode(), status);
        // Every string starts with the empty string, so rows that expect no output need an exact
        // comparison.
        if (out.isEmpty())
            QCOMPARE(printed, QString());
        else
            QVERIFY2(printed.startsWith(out), qPrintable(printed));
        if (status == 0 && arguments.contains(QLatin1String("--help")))
            QVERIFY2(printed.contains(QLatin1String("--version")) && printed.contains(QLatin1String("pin:CODE")),
                     qPrintable(printed));
        // home.use() wrote the settings file but no log, so a log found here could only come from
        // this start.
        QVERIFY(!QFile::exists(home.dir.path() + "/data/PalventoClient/PalventoClientLog/Palvento.txt"));
    }

    void startArgumentMessage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no arguments") << QStringList() << QByteArray("restore");
        QTest::newRow("a word alone") << QStringList{"sharescreen"} << QByteArray("restore");
        // The arguments are joined with "&&" behind the word startArg, in the order given. One
        // valid address anywhere among them is enough, as the next row shows.
        QTest::newRow("address and word") << QStringList{"10.0.0.5", "tvmirror"}
                                          << QByteArray("startArg&&10.0.0.5&&tvmirror");
        QTest::newRow("word first") << QStringList{"sharescreen", "192.168.1.20"}
                                    << QByteArray("startArg&&sharescreen&&192.168.1.20");
        // 256 does not fit into one part of an IPv4 address, so nothing here counts as an address
        // and the whole line, pin included, is reduced to "restore".
        QTest::newRow("no valid address") << QStringList{"10.0.0.256", "pin:1234"} << QByteArray("restore");
        // The empty argument leaves two separators side by side, hence the four ampersands;
        // dropping it would shift the position of Shortcut.
        QTest::newRow("empty argument kept") << QStringList{"10.0.0.5", "", "Shortcut"}
                                             << QByteArray("startArg&&10.0.0.5&&&&Shortcut");
    }
    void startArgumentMessage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        QCOMPARE(startup::startArgumentMessage(arguments), message);
    }

    void translationResource_data()
    {
        // Windows language identifiers: the low ten bits are the language, the bits above them the
        // sublanguage. 0x0416 and 0x0816 are both language 0x16, with sublanguage 1 (Brazil) and 2
        // (Portugal).
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("resource");
        QTest::newRow("English US") << 0x0409 << ":/lang/en.qm";
        QTest::newRow("Portuguese Portugal: English") << 0x0816 << ":/lang/en.qm";
        QTest::newRow("Portuguese Brazil") << 0x0416 << ":/lang/pt.qm";
        QTest::newRow("Chinese Hong Kong: traditional") << 0x0C04 << ":/lang/tw.qm";
        QTest::newRow("Chinese Taiwan") << 0x0404 << ":/lang/tw.qm";
        QTest::newRow("Chinese PRC") << 0x0804 << ":/lang/zh.qm";
        QTest::newRow("Spanish traditional") << 0x040A << ":/lang/es.qm";
        QTest::newRow("Spanish Argentina") << 0x2C0A << ":/lang/es.qm";
        // 0x500A is sublanguage 20 of language 0x0A and still Spanish; 0x540A in the next row is
        // sublanguage 21 and falls back to English. The two rows hold that boundary.
        QTest::newRow("Spanish sublanguage 20") << 0x500A << ":/lang/es.qm";
        QTest::newRow("Spanish United States: English") << 0x540A << ":/lang/en.qm";
        QTest::newRow("Japanese") << 0x0411 << ":/lang/ja.qm";
        QTest::newRow("Polish") << 0x0415 << ":/lang/pl.qm";
        QTest::newRow("Russian") << 0x0419 << ":/lang/ru.qm";
        QTest::newRow("Indonesian") << 0x0421 << ":/lang/id.qm";
        QTest::newRow("Vietnamese") << 0x042A << ":/lang/vi.qm";
        // A language without a translation of its own gets the English one.
        QTest::newRow("German: English") << 0x0407 << ":/lang/en.qm";
    }
    void translationResource()
    {
        QFETCH(int, id);
        QFETCH(QString, resource);
        QCOMPARE(startup::translationResource(quint16(id)), resource);
    }

    void windowPosition_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("position");
        // The expected values follow from QRect::right() and bottom(), which are one less than the
        // size. Across: (1919 - 880) / 2 = 519. Down: (1039 - 800) / 2 = 119, plus 75 gives 194.
        // Centring on the plain width would give 520.
        QTest::newRow("1920 x 1040 work area") << QRect(0, 0, 1920, 1040) << QSize(880, 800) << QPoint(519, 194);
        QTest::newRow("2880 x 1620") << QRect(0, 0, 2880, 1620) << QSize(1287, 1098) << QPoint(796, 335);
        // A window taller than the area: the quotient truncates towards zero.
        QTest::newRow("negative numerator") << QRect(0, 0, 800, 600) << QSize(900, 1000) << QPoint(-50, -125);
    }
    void windowPosition()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, window);
        QFETCH(QPoint, position);
        QCOMPARE(startup::windowPosition(available, window.width(), window.height()), position);
    }

    void instanceMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        // 0 is a command line to act on, 1 a plain restore, 2 anything else. The enum is compared
        // as an int.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("start arguments") << QByteArray("startArg&&10.0.0.5&&tvmirror") << 0
                                         << "startArg&&10.0.0.5&&tvmirror";
        // 18 characters of message, the zero byte and 4 of junk make 23. The length is spelled out
        // because QByteArray would otherwise stop at the zero byte and the row would test nothing.
        QTest::newRow("cut at a zero byte") << QByteArray("startArg&&10.0.0.5\0junk", 23) << 0
                                            << "startArg&&10.0.0.5";
        QTest::newRow("restore") << QByteArray("restore") << 1 << QString();
        // "restore" has to match as a whole; one more character makes the message unknown.
        QTest::newRow("restoreX") << QByteArray("restoreX") << 2 << QString();
        // Shorter than the startArg prefix, so it must be turned down as unknown.
        QTest::newRow("startar") << QByteArray("startar") << 2 << QString();
    }
    void instanceMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(int(startup::classifyInstanceMessage(message)), kind);
        // The text is defined for start arguments only; the other rows leave that column empty and
        // unchecked.
        if (kind == 0)
            QCOMPARE(startup::startArgumentText(message), text);
    }

    // The second start hands "startArg&&ADDRESS&&tvmirror" to the first and ends
    // with 255; one without an address sends "restore"; a pin stays out of the log;
    // a local stop request ends the first with 0.
    void secondStartAndStopRequest()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.use());
        QProcess *first = lan->startClientInHost(lan->pc(), client(), {});
        QVERIFY(first->waitForStarted(5000));
        // The auto-connect single shot runs 2 s after construction, inside the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("VornixClientMain::startupAutoConnect")), 20000);
        QVERIFY(home.log().contains(QStringLiteral("Palvento Client Start by EXE")));

        QByteArray out;
        QCOMPARE(lan->runClientInHost(lan->pc(), client(), {"10.0.0.5", "tvmirror"}, &out, 15000), 255);
        // The second process may be gone before the first has logged what it received, so the log
        // is polled.
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("startArg&&10.0.0.5&&tvmirror")), 10000);
        QVERIFY(home.log().contains(QStringLiteral("Drevallo already start...")));

        // No address among the arguments, so the message is "restore", and the first instance logs
        // a different line for it.
        QCOMPARE(lan->runClientInHost(lan->pc(), client(), {"sharescreen"}, &out, 15000), 255);
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("Quenlor already start...")), 10000);

        QCOMPARE(lan->runClientInHost(lan->pc(), client(), {"10.0.0.6", "pin:Q7X2M9"}, &out, 15000), 255);
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("startArg&&10.0.0.6&&pin:***")), 10000);
        // Means something only after the wait above: the masked form is in the log by now, so the
        // message has been handled and the code would have shown up.
        QVERIFY(!home.log().contains(QStringLiteral("Q7X2M9")));
        // Three handovers must not have ended the first instance; otherwise the exit checked below
        // would not be the work of the stop request.
        QCOMPARE(first->state(), QProcess::Running);

        {
            testlan::NetnsScope inPc(lan->pc().netns);
            QVERIFY(inPc.ok());
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        }
        QVERIFY(first->waitForFinished(15000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
    }

    // The client started against a receiver, casting: the terminal shows warnings and
    // worse only (unless asked for more), and Qt has nothing to warn about.
    void quietConsole_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QByteArray>("levelVariable");
        QTest::addColumn<bool>("chatty");
        QTest::newRow("default") << QStringList() << QByteArray() << false;
        QTest::newRow("--verbose") << QStringList{"--verbose"} << QByteArray() << true;
        QTest::newRow("PALVENTO_LOG_LEVEL=debug") << QStringList() << QByteArray("debug") << true;
    }
    void quietConsole()
    {
        QFETCH(QStringList, extra);
        QFETCH(QByteArray, levelVariable);
        QFETCH(bool, chatty);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.use());
        receiversim::SimIdentity id;
        id.name = QStringLiteral("Quiet Room");
        id.feature = (1u << 20) | (1u << 8);
        testlan::HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id, [](receiversim::ReceiverSim *sim) {
            sim->setCastingParams(320, 240, 20, 1);
            sim->setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), 1}}});
        }));
        // Set in the test's own environment for the client to inherit, and removed straight after
        // the start, ahead of any QVERIFY that could return early and leave it set for the next
        // row.
        if (!levelVariable.isEmpty())
            qputenv("PALVENTO_LOG_LEVEL", levelVariable);
        // The local variable hides the static client(), hence the qualified name for the path.
        QProcess *client = lan->startClientInHost(
            lan->pc(), TstMainWindowStartup::client(),
            QStringList{lan->receiver(0).address.toString(), QStringLiteral("ShareScreen")} + extra);
        qunsetenv("PALVENTO_LOG_LEVEL");
        QVERIFY(client->waitForStarted(5000));
        // Waits until pictures flow, so that the messages of connecting and of the encoder's start
        // are part of what is judged.
        QTRY_VERIFY_WITH_TIMEOUT(host.sim->framePackets(257) > 2, 40000);
        {
            testlan::NetnsScope inPc(lan->pc().netns);
            QVERIFY(inPc.ok());
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        }
        // Standard error is read only after the exit, so it also holds what the client says while
        // closing.
        QVERIFY(client->waitForFinished(15000));
        QCOMPARE(client->exitCode(), 0);

        QStringList lines;
        for (const QString &line : QString::fromUtf8(client->readAllStandardError()).split('\n'))
            if (!line.trimmed().isEmpty())
                lines << line;
        // A logger line: level, date, time, then the source: a file of ours, or the
        // category of a Qt message ("qt", "qt.qpa.xcb", ...; ours are "palvento.*").
        const QRegularExpression loggerLine(
            QStringLiteral("^(TRACE|DEBUG|INFO |WARN |ERROR|FATAL) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (\\S+) "));
        // Each line goes one of three ways: into the Qt list, into the count of those below a
        // warning, or, for a warning or worse from the client's own sources, into neither, which
        // the test tolerates.
        QStringList qtWarnings;
        int below = 0;
        for (const QString &line : lines) {
            const auto m = loggerLine.match(line);
            if (!m.hasMatch()) {
                qtWarnings << line; // printed past the logger
                continue;
            }
            const QString level = m.captured(1);
            // "INFO " keeps its trailing space because the pattern captures the level padded to
            // five characters.
            if (level == QLatin1String("TRACE") || level == QLatin1String("DEBUG") || level == QLatin1String("INFO "))
                ++below;
            else if (m.captured(2) == QLatin1String("qt") || m.captured(2).startsWith(QLatin1String("qt.")))
                qtWarnings << line;
        }
        QVERIFY2(qtWarnings.isEmpty(), qPrintable(qtWarnings.join('\n')));
        // What the encoder says on every cast (x264's remark on the rates it is given)
        // is information: on the terminal only when asked for more.
        if (!chatty)
            for (const QString &line : lines)
                QVERIFY2(!line.contains(QLatin1String("libx264")), qPrintable(lines.join('\n')));
        // The chatty rows need a clear number of lines below a warning, to show that the option or
        // the variable took effect; the default row allows not even one.
        if (chatty)
            QVERIFY2(below > 10, qPrintable(lines.join('\n')));
        else
            QVERIFY2(below == 0, qPrintable(lines.join('\n')));
        // In the unprivileged pass the client wrote its log as that uid.
        const QString clientUid = qEnvironmentVariable("PC_TEST_CLIENT_UID");
        // Unset in the ordinary pass, where there is no separate account to compare with.
        if (!clientUid.isEmpty())
            QCOMPARE(QFileInfo(home.dir.path() + "/data/PalventoClient/PalventoClientLog/Palvento.txt").ownerId(),
                     clientUid.toUInt());
        // The client's folders and its log are the user's alone, also as left by an
        // earlier start (the data folder was made 0755 above).
        const QString data = home.dir.path() + "/data/PalventoClient";
        // isDir() is checked as well because a missing folder has no permission bits and would
        // pass the mask alone.
        for (const QString &folder : {data, data + "/PalventoClientLog", data + "/PalventoClientLog/Vornix_Log"})
            QVERIFY2(QFileInfo(folder).isDir() && !(QFileInfo(folder).permissions() & kOthersAndGroup), qPrintable(folder));
        for (const QString &file : {data + "/PalventoClientLog/Palvento.txt"})
            QVERIFY2(QFileInfo(file).isFile() && !(QFileInfo(file).permissions() & kOthersAndGroup), qPrintable(file));
        // The file keeps the full level either way.
        QVERIFY(home.log().contains(QStringLiteral("DEBUG ")));
        QVERIFY(home.log().contains(QStringLiteral("Palvento Client Start by EXE")));
    }
};

QTEST_MAIN(TstMainWindowStartup)
#include "tst_mainwindow_startup.moc"
