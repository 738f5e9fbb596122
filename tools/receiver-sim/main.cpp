// receiver-sim: a simulated receiver for manual checks and the demo.

#include "simoptions.h"
#include "statusprinter.h"
#include "videowindow.h"

#include "receiver_sim/receiversim.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace receiversim;

// SIGINT/SIGTERM end the event loop through a socket pair, the only safe
// way out of a signal handler.
static int s_signalFd[2] = {-1, -1};

static void onSignal(int)
{
    const char c = 1;
    const ssize_t n = ::write(s_signalFd[0], &c, 1);
    (void)n;
}

static QJsonObject eventJson(const SimEvent &e)
{
    QJsonObject o;
    o.insert(QStringLiteral("t"), e.timeMs);
    o.insert(QStringLiteral("channel"), channelName(e.channel));
    o.insert(QStringLiteral("kind"), e.kind);
    o.insert(QStringLiteral("peer"), e.peer);
    QVariantMap fields = e.fields;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it.value().userType() == QMetaType::QByteArray)
            it.value() = QString::fromLatin1(it.value().toByteArray().toHex());
    o.insert(QStringLiteral("fields"), QJsonObject::fromVariantMap(fields));
    if (e.channel != Channel::Frames && e.channel != Channel::Audio)
        o.insert(QStringLiteral("data"), QString::fromUtf8(e.data.left(512)));
    return o;
}

int main(int argc, char **argv)
{
    // Headless runs need no display at all. The arguments are taken before
    // the application object exists: QGuiApplication eats some (-name, ...).
    bool headless = !qEnvironmentVariableIsSet("DISPLAY");
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        if (qstrcmp(argv[i], "--headless") == 0)
            headless = true;
    }
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv)
                                                   : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("receiver-sim"));

    SimOptions opt;
    QString error;
    if (!parseSimOptions(arguments, &opt, &error)) {
        std::fprintf(stderr, "receiver-sim: %s\n", qPrintable(error));
        return 2;
    }

    if (!opt.push.pc.isNull())
        return runPush(opt.push);

    ReceiverSim sim;
    sim.recorder()->setLimit(20000); // a long session must not grow without end
    sim.setIdentity(opt.identity);
    sim.setPorts(opt.ports);
    sim.setCastingParams(opt.castWidth, opt.castHeight, opt.castFps, opt.castFeature);
    if (opt.events) {
        QObject::connect(sim.recorder(), &SimRecorder::eventRecorded, [](const SimEvent &e) {
            std::printf("event %s\n", QJsonDocument(eventJson(e)).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
        });
    }
    if (!sim.start(opt.bind)) {
        std::fprintf(stderr, "receiver-sim: %s\n", qPrintable(sim.lastError()));
        return 1;
    }
    const SimPorts b = sim.boundPorts();
    std::printf("receiver-sim: \"%s\" feature %x on %s: command %u json %u heartbeat %u mirror-state %u "
                "session %u frames %u remote-input %u discovery %u cursor %u audio %u\n",
                qPrintable(opt.identity.name), opt.identity.effectiveFeature(), qPrintable(opt.bind.toString()),
                b.command, b.json, b.heartbeat, b.mirrorState, b.session, b.frames, b.remoteInput, b.discovery,
                b.cursor, b.audioData);
    std::fflush(stdout);

    StatusPrinter status(&sim);
    std::unique_ptr<VideoWindow> window;
    if (!headless) {
        window.reset(new VideoWindow(&sim));
        QObject::connect(&sim, &ReceiverSim::pictureDecoded, window.get(), &VideoWindow::showPicture);
        window->show();
    }
    QTimer announce;
    if (!opt.announceTo.isNull()) {
        QObject::connect(&announce, &QTimer::timeout, [&] { sim.sendMdnsAnnouncement(opt.announceTo, opt.announcePort); });
        announce.start(2000);
        sim.sendMdnsAnnouncement(opt.announceTo, opt.announcePort);
    }
    if (opt.quitAfterSec > 0)
        QTimer::singleShot(opt.quitAfterSec * 1000, app.get(), &QCoreApplication::quit);
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalFd) == 0) {
        signalNotifier.reset(new QSocketNotifier(s_signalFd[1], QSocketNotifier::Read));
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, app.get(), &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    const int rc = app->exec();
    window.reset();
    sim.stop();
    return rc;
}
