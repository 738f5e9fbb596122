#include "session.h"

#include "connect/connectserverhelper.h"
#include "connect/desktop_connect_manager_old.h"
#include "connect/desktop_heartbeat.h"
#include "connect/messenger.h"
#include "connect/mirrorstatemanager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

void report(const QString &what)
{
    out() << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) << ' ' << what << Qt::endl;
}

const char *const kHelp = "commands: cast | fullscreen | tvmirror | withdraw | stop | casting on|off | "
                          "disconnect | help";

struct Session
{
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<desktop_connect_manager_old> keepAlive;
    std::unique_ptr<desktop_heartbeat> heartbeat;
    std::unique_ptr<MirrorStateManager> mirrorState;
    QByteArray ip;

    void end()
    {
        if (messenger) {
            messenger->sendDisconnect();
            messenger->dealDisconnect();
        }
        if (keepAlive)
            keepAlive->stop();
        if (heartbeat)
            heartbeat->stop();
        messenger.reset();
        keepAlive.reset();
        heartbeat.reset();
        mirrorState.reset();
    }
};

void open(QCoreApplication &app, Session &s, const QString &ip, bool jsonChannel, quint16 commandPort)
{
    s.ip = ip.toLatin1();
    if (jsonChannel) {
        s.messenger = std::make_unique<Messenger>(ip);
        Messenger *m = s.messenger.get();
        QObject::connect(m, QOverload<short>::of(&Messenger::signalCmd), &app,
                         [](short c) { report(QStringLiteral("messenger code=%1").arg(c)); });
        QObject::connect(m, QOverload<short, short>::of(&Messenger::signalCmd), &app, [](short c, short v) {
            report(QStringLiteral("messenger code=%1 value=%2").arg(c).arg(v));
        });
        QObject::connect(m, QOverload<short, QString>::of(&Messenger::signalCmd), &app,
                         [](short c, const QString &t) { report(QStringLiteral("messenger code=%1 text=%2").arg(c).arg(t)); });
        report(QStringLiteral("control channel to %1 port %2").arg(ip).arg(m->port()));
    } else {
        s.keepAlive = std::make_unique<desktop_connect_manager_old>(ip, commandPort);
        QObject::connect(s.keepAlive.get(), &desktop_connect_manager_old::report_status_signal, &app,
                         [](int c) { report(QStringLiteral("keepalive code=%1").arg(c)); });
        s.keepAlive->start();
        report(QStringLiteral("legacy keep-alive to %1 port %2").arg(ip).arg(commandPort));
    }
    s.heartbeat = std::make_unique<desktop_heartbeat>(s.ip.constData());
    QObject::connect(s.heartbeat.get(), &desktop_heartbeat::signalCmdFromAirplay, &app,
                     [](int c) { report(QStringLiteral("heartbeat code=%1").arg(c)); });
    s.heartbeat->start();
    s.mirrorState = std::make_unique<MirrorStateManager>(ip);
    report(QStringLiteral("mirroring-state listener port %1").arg(s.mirrorState->port()));
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&s, last = 1]() mutable {
        if (s.mirrorState && s.mirrorState->mirroring() != last) {
            last = s.mirrorState->mirroring();
            report(QStringLiteral("mirror-state mirroring=%1").arg(last));
        }
    });
    poll->start(100);
}

void command(QCoreApplication &app, Session &s, const QString &line)
{
    const QString cmd = line.trimmed();
    if (cmd.isEmpty())
        return;
    Messenger *m = s.messenger.get();
    if (cmd == QLatin1String("help")) {
        report(QLatin1String(kHelp));
    } else if (cmd == QLatin1String("casting on") || cmd == QLatin1String("casting off")) {
        if (s.heartbeat)
            s.heartbeat->setStatus(cmd.endsWith(QLatin1String("on")));
        report(QStringLiteral("sent: ") + cmd);
    } else if (cmd == QLatin1String("disconnect")) {
        report(QStringLiteral("sent: disconnect"));
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    } else if (!m) {
        report(QStringLiteral("no control channel: only casting on|off and disconnect"));
    } else if (cmd == QLatin1String("cast")) {
        m->sendRequestCast();
        report(QStringLiteral("sent: cast request"));
    } else if (cmd == QLatin1String("fullscreen")) {
        m->sendRequestFullScreenMsg();
        report(QStringLiteral("sent: full-screen request"));
    } else if (cmd == QLatin1String("tvmirror")) {
        m->sendRequestTVMirrorMsg();
        report(QStringLiteral("sent: TV-mirror request"));
    } else if (cmd == QLatin1String("withdraw")) {
        m->senCancelRequestMsg();
        report(QStringLiteral("sent: withdrawal"));
    } else if (cmd == QLatin1String("stop")) {
        m->sendStopCast();
        report(QStringLiteral("sent: stop casting"));
    } else {
        report(QStringLiteral("unknown command; ") + QLatin1String(kHelp));
    }
}
} // namespace

int runSession(QCoreApplication &app, const QCommandLineParser &args, const QString &address, int seconds)
{
    ConnectServerHelper *helper = ConnectServerHelper::instance();
    ConnectServerHelper::Endpoints ep;
    if (args.isSet(QStringLiteral("port")))
        ep.commandPort = quint16(args.value(QStringLiteral("port")).toUInt());
    helper->setEndpoints(ep);

    Session session;
    int rc = 1;
    QObject::connect(
        helper, QOverload<QString, bool, QString, bool, bool, bool, bool, QString, bool, bool, int>::of(
                    &ConnectServerHelper::connect_device_signal),
        &app,
        [&](QString ip, bool isTessmorPro, QString name, bool havePassword, bool, bool, bool, QString, bool, bool,
            int productType) {
            report(QStringLiteral("connected to %1 name=%2 jsonChannel=%3 password=%4 productType=%5")
                       .arg(ip, name)
                       .arg(isTessmorPro)
                       .arg(havePassword)
                       .arg(productType));
            if (session.heartbeat)
                return;
            rc = 0;
            open(app, session, ip, isTessmorPro, ep.commandPort);
            report(QLatin1String(kHelp));
            QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        });
    QObject::connect(helper, &ConnectServerHelper::signalGetServerInforError, &app, [&app] {
        report(QStringLiteral("signalGetServerInforError"));
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    QObject::connect(helper, &ConnectServerHelper::signalIPError, &app, [&app] {
        report(QStringLiteral("signalIPError"));
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(input.handle(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        const QByteArray line = input.readLine();
        if (line.isEmpty() && input.atEnd()) {
            notifier.setEnabled(false); // end of input: keep running until the time is up
            return;
        }
        command(app, session, QString::fromUtf8(line));
    });

    QTimer::singleShot(0, &app, [helper, address] { helper->on_btn_enter_clicked(address); });
    // Without an answer from the connection helper the session never starts.
    QTimer::singleShot(60000 + seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    session.end();
    helper->waitForIdle(5000);
    report(QStringLiteral("session ended"));
    return rc;
}
