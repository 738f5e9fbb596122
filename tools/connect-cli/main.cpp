// connect-cli: a developer tool that runs the client's discovery workers and
// connection helper from a terminal, to check them against real or simulated
// receivers.
//
//   connect-cli discover SECONDS [--marker TEXT] [--bind ADDRESS] [--target ADDRESS:PORT]...
//   connect-cli connect ADDRESS-OR-CODE [--password P] [--port N] [--k K] [--local A,B,...]
//   connect-cli session ADDRESS SECONDS [--port N]

#include "connect/codeconversion.h"
#include "connect/connectserverhelper.h"
#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/discoverytargets.h"
#include "connect/port8121client.h"
#include "connect/port8121request.h"
#include "connect/qmdns.h"
#include "shell/common.h"
#include "shell/socketporttool.h"
#include "session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace {
// Turns one command line into a run of the client's discovery or connection code and prints what
// its signals deliver. main parses the options, picks the command by its word and argument count,
// and hands over to discover, connectTo or runSession, whose return value becomes the exit code.
// discover and connectTo both set up their objects first, connect the signals to printing lambdas,
// and then run the event loop until a timer or a signal quits it. The printing here goes through
// the one stream returned by out().
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

void printDevices(void *list, const char *source)
{
    // Both workers send their results through the signal as an untyped pointer, and takeDeviceList
    // gives back the typed list, so call it on nothing but a pointer from these signals.
    auto devices = takeDeviceList(list);
    for (const DiscoveredDevice &d : qAsConst(*devices)) {
        // Qt::endl flushes as well as ending the line, so each device shows up at once even when
        // the output is piped.
        out() << "name=" << d.name << "\tip=" << d.ip << "\tfeature=" << d.sn << "\tsource=" << source << Qt::endl;
    }
}

int discover(QCoreApplication &app, const QCommandLineParser &args, int seconds)
{
    // The override is set before the workers are created and started, so that they find it from
    // their first probe on.
    if (args.isSet(QStringLiteral("target"))) {
        QList<DiscoveryTarget> targets;
        const QStringList values = args.values(QStringLiteral("target"));
        for (const QString &t : values) {
            const int colon = t.lastIndexOf(QLatin1Char(':'));
            targets << DiscoveryTarget{QHostAddress(t.left(colon)), quint16(t.mid(colon + 1).toUInt())};
        }
        DiscoveryTargets::setOverride(targets);
    }
    qMDNS::Config mdnsConfig;
    // Without --marker or --bind the Config objects keep their own defaults.
    if (args.isSet(QStringLiteral("marker")))
        mdnsConfig.familyMarker = args.value(QStringLiteral("marker")).toUtf8();
    qMDNS listener(mdnsConfig);
    desktop_mdns::Config broadcastConfig;
    if (args.isSet(QStringLiteral("bind")))
        broadcastConfig.bindAddress = QHostAddress(args.value(QStringLiteral("bind")));
    desktop_mdns broadcast(broadcastConfig);
    // cross holds a pointer to listener, so listener must be declared first: locals are destroyed
    // in reverse order and it then outlives cross.
    desktop_mdns_cross cross(&listener);
    // With app as the context object, a signal emitted from another thread is queued to the main
    // thread, so the output stream is used from one thread.
    QObject::connect(&broadcast, &desktop_mdns::notifyResults, &app,
                     [](void *list) { printDevices(list, "broadcast"); });
    QObject::connect(&cross, &desktop_mdns_cross::notifyCrossResults, &app,
                     [](void *list) { printDevices(list, "mdns"); });
    broadcast.start();
    cross.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    // Both workers are stopped here, while the objects they use still exist, and not left to the
    // destructors.
    broadcast.stop();
    cross.stop();
    return rc;
}

QString yesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Asks the receiver to accept the password, as the password dialog does.
bool checkPassword(const QString &ip, quint16 port, const QString &password)
{
    Port8121Client client;
    // A receiver that can't be reached counts as a refusal, so the caller prints "refused" for it
    // too.
    if (!client.connectTo(ip, port, 4000))
        return false;
    const QByteArray reply =
        client.exchangeText(Port8121Request::checkPassword(password), 4000, "success");
    // Looks for the word anywhere in the reply text, so the rest of the reply doesn't matter.
    return Port8121Client::replyText(reply).contains(QLatin1String("success"));
}

// Sets up the shared helper, starts it as if the user had pressed the enter button, and waits in
// the event loop for its signals. Returns 0 when a device was reported, 1 when none was, 2 for a
// bad or missing constant and 3 when the password check failed.
int connectTo(QCoreApplication &app, const QCommandLineParser &args, const QString &target)
{
    ConnectServerHelper *helper = ConnectServerHelper::instance();
    ConnectServerHelper::Endpoints ep;
    if (args.isSet(QStringLiteral("port")))
        ep.commandPort = quint16(args.value(QStringLiteral("port")).toUInt());
    helper->setEndpoints(ep);
    if (args.isSet(QStringLiteral("k"))) {
        quint64 k = 0;
        if (!parseCode8Constant(args.value(QStringLiteral("k")), &k)) {
            out() << "error: --k takes a decimal or 0x-prefixed number" << Qt::endl;
            return 2;
        }
        // Must come before the check below, which asks whether a constant is known by now.
        setCode8Constant(k);
    }
    // Only a target of exactly eight letters needs the constant; addresses and other codes pass
    // without it.
    if (target.size() == 8 && isAllLetters(target) && !hasCode8Constant()) {
        out() << "error: no 8-letter code constant in this build (PC_CODE8_CONSTANT is a placeholder);"
                 " give the receivers' constant with --k K"
              << Qt::endl;
        return 2;
    }
    if (args.isSet(QStringLiteral("local"))) {
        const QStringList local = args.value(QStringLiteral("local")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The lambda keeps its own copy of the list because the helper may call it after this
        // block has ended.
        helper->setLocalAddressSource([local] { return local; });
    }
    const QString password = args.value(QStringLiteral("password"));
    // Remains 1 if the loop ends through the finish signal or the time limit without a device
    // being reported.
    int rc = 1;
    // The full parameter list selects the signal by its exact signature, so a change to the
    // signal's parameters must be repeated here and in the lambda.
    QObject::connect(
        helper, QOverload<QString, bool, QString, bool, bool, bool, bool, QString, bool, bool, int>::of(
                    &ConnectServerHelper::connect_device_signal),
        &app,
        [&](QString ip, bool isTessmorPro, QString name, bool havePassword, bool byIp, bool isPreviewV2,
            bool isProVsion, QString pincode, bool byCmd, bool isWindows, int productType) {
            out() << "connect_device_signal" << Qt::endl
                  << "  ip=" << ip << Qt::endl
                  << "  isTessmorPro=" << yesNo(isTessmorPro) << Qt::endl
                  << "  name=" << name << Qt::endl
                  << "  havePassword=" << yesNo(havePassword) << Qt::endl
                  << "  byIp=" << yesNo(byIp) << Qt::endl
                  << "  isPreviewV2=" << yesNo(isPreviewV2) << Qt::endl
                  << "  isProVsion=" << yesNo(isProVsion) << Qt::endl
                  << "  pincode=" << (pincode.isEmpty() ? QString() : QStringLiteral("(given)")) << Qt::endl
                  << "  byCmd=" << yesNo(byCmd) << Qt::endl
                  << "  isWindows=" << yesNo(isWindows) << Qt::endl
                  << "  product_type=" << productType << Qt::endl;
            rc = 0;
            if (havePassword) {
                // A required password that wasn't given is reported but leaves the exit code at 0,
                // since the device itself was found.
                if (password.isEmpty()) {
                    out() << "password: required (give --password)" << Qt::endl;
                } else {
                    const bool ok = checkPassword(ip, ep.commandPort, password);
                    out() << "password: " << (ok ? "accepted" : "refused") << Qt::endl;
                    rc = ok ? 0 : 3;
                }
            }
            QTimer::singleShot(200, &app, &QCoreApplication::quit); // a shortcut result has no finish signal
        });
    // The two error signals only print. They neither change rc nor quit, so the loop goes on until
    // the finish signal or the time limit.
    QObject::connect(helper, &ConnectServerHelper::signalGetServerInforError, &app,
                     [] { out() << "signalGetServerInforError" << Qt::endl; });
    QObject::connect(helper, &ConnectServerHelper::signalIPError, &app,
                     [] { out() << "signalIPError" << Qt::endl; });
    // The queued connection posts the quit to the event loop, so the code that emitted the signal
    // returns before the loop ends.
    QObject::connect(helper, &ConnectServerHelper::connectFinishSignal, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The zero timer fires once app.exec() is running, so the helper starts with all handlers
    // connected and a loop that can be quit.
    QTimer::singleShot(0, &app, [helper, target] { helper->on_btn_enter_clicked(target); });
    // Upper limit of 60 seconds, for a run in which no other signal ends the loop.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    // The loop may have ended on a timer, so the helper gets up to 5000 ms to settle before the
    // ports are read. They are printed whatever the outcome.
    helper->waitForIdle(5000);
    socketPortTool *ports = socketPortTool::getInstance();
    out() << "ports video=" << ports->getVideoPort() << " rtsp=" << ports->getRtspPort()
          << " heartbeat=" << ports->getHeartbeatPort() << " remoteControl=" << ports->getRemoteControlPort()
          << " mirrorState=" << ports->getMirrorStatePort() << " message=" << ports->getMessagePort() << Qt::endl;
    return rc;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("connect-cli"));
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Runs discovery or the connection helper against receivers."));
    args.addHelpOption();
    // This text only feeds the help output; the number and order of the arguments are checked by
    // hand below.
    args.addPositionalArgument(QStringLiteral("command"), QStringLiteral("discover SECONDS | connect ADDRESS-OR-CODE | session ADDRESS SECONDS"));
    args.addOption({QStringLiteral("password"), QStringLiteral("Receiver password to check."), QStringLiteral("P")});
    args.addOption({QStringLiteral("port"), QStringLiteral("Receiver command port (8121)."), QStringLiteral("N")});
    args.addOption({QStringLiteral("k"), QStringLiteral("8-letter code constant."), QStringLiteral("K")});
    args.addOption({QStringLiteral("local"), QStringLiteral("Local IPv4 addresses for 6-digit codes."),
                    QStringLiteral("A,B")});
    args.addOption({QStringLiteral("marker"), QStringLiteral("mDNS family marker."), QStringLiteral("TEXT")});
    args.addOption({QStringLiteral("bind"),
                    QStringLiteral("Discovery socket address (a receiver on this same host shares port 48689)."),
                    QStringLiteral("ADDRESS")});
    args.addOption({QStringLiteral("target"), QStringLiteral("Probe target instead of the broadcasts."),
                    QStringLiteral("ADDRESS:PORT")});
    args.process(app);
    const QStringList pos = args.positionalArguments();
    if (pos.size() == 2 && pos.at(0) == QLatin1String("discover")) {
        bool ok = false;
        const int seconds = pos.at(1).toInt(&ok);
        // A count that isn't a positive whole number, such as "0" or "ten", falls through to the
        // help text at the end.
        if (ok && seconds > 0)
            return discover(app, args, seconds);
    } else if (pos.size() == 2 && pos.at(0) == QLatin1String("connect")) {
        // The target is passed on as typed; connectTo and the helper work out whether it is an
        // address or a code.
        return connectTo(app, args, pos.at(1));
    } else if (pos.size() == 3 && pos.at(0) == QLatin1String("session")) {
        bool ok = false;
        const int seconds = pos.at(2).toInt(&ok);
        if (ok && seconds > 0)
            return runSession(app, args, pos.at(1), seconds);
    }
    // Reached by an unknown command, a wrong argument count or bad seconds. showHelp exits the
    // process with code 2 and doesn't return, so no return statement follows.
    args.showHelp(2);
}
