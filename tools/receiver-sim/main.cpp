// receiver-sim: a simulated receiver for manual checks and the demo.

#include "simoptions.h"
#include "statusprinter.h"
#include "videowindow.h"

#include "receiver_sim/hostilehost.h"
#include "receiver_sim/hostilereceiver.h"
#include "receiver_sim/receiversim.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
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

namespace {
// One push at a time, on a thread of its own (the push blocks).
class TvMirrorPusher
{
public:
    explicit TvMirrorPusher(const PushOptions &options) : m_options(options) {}
    ~TvMirrorPusher() { stop(); }
    void start(const QHostAddress &pc)
    {
        if (m_thread.joinable() && !m_done.load())
            return; // already pushing
        stop();
        m_stop = false;
        m_done = false;
        PushOptions o = m_options;
        o.pc = pc;
        o.seconds = 86400; // until TVMirrorStop
        o.stop = &m_stop;
        m_thread = std::thread([this, o] {
            runPush(o);
            m_done = true;
        });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    PushOptions m_options;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_done{false};
    std::thread m_thread;
};
} // namespace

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
    if (!opt.hostile.pc.isNull()) {
        // Each attack's outcome on a line; the exit status says whether the PC was reached at all.
        int reached = 0;
        for (const HostileOutcome &o : HostileHost(opt.hostile).run()) {
            std::printf("hostile: %s round %d: %s%s\n", qPrintable(o.attack), o.round + 1, qPrintable(o.text),
                        o.closed ? " (closed)" : "");
            reached += o.text != QLatin1String("no connection") ? 1 : 0;
        }
        std::fflush(stdout);
        return reached > 0 ? 0 : 1;
    }

    ReceiverSim sim;
    sim.recorder()->setLimit(20000); // a long session must not grow without end
    sim.setIdentity(opt.identity);
    sim.setPorts(opt.ports);
    sim.setCastingParams(opt.castWidth, opt.castHeight, opt.castFps, opt.castFeature);
    if (opt.castMode >= 0)
        sim.setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), opt.castMode}},
                             QJsonObject{{QStringLiteral("mirrorMode"), opt.mirrorMode}}});
    if (opt.events) {
        QObject::connect(sim.recorder(), &SimRecorder::eventRecorded, [](const SimEvent &e) {
            std::printf("event %s\n", QJsonDocument(eventJson(e)).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
        });
    }
    HostileReceiver hostileReceiver(&sim, opt.hostileReceiverOptions);
    if (opt.hostileReceiver)
        hostileReceiver.prepare();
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

    // The pushing role: TVMirrorStart from a PC starts a push of this receiver's
    // screen to that PC's receiving service, TVMirrorStop (or the end) stops it.
    TvMirrorPusher pusher(opt.push);
    if (opt.pushOnTvMirror) {
        QObject::connect(sim.recorder(), &SimRecorder::eventRecorded, [&pusher](const SimEvent &e) {
            if (e.channel != Channel::Command || e.kind != QLatin1String("command"))
                return;
            const QString name = e.fields.value(QStringLiteral("name")).toString();
            if (name == QLatin1String("TVMirrorStart"))
                pusher.start(QHostAddress(e.peer.left(e.peer.lastIndexOf(QLatin1Char(':')))));
            else if (name == QLatin1String("TVMirrorStop"))
                pusher.stop();
        });
    }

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
    if (opt.hostileReceiver) {
        // The attacks that need the client wait for it in the event loop, one after the other.
        QTimer::singleShot(0, app.get(), [&hostileReceiver] {
            for (const HostileReceiverOutcome &o : hostileReceiver.run())
                std::printf("hostile-receiver: %s: %s\n", qPrintable(o.attack), qPrintable(o.text));
            std::fflush(stdout);
        });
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
    pusher.stop();
    window.reset();
    sim.stop();
    return rc;
}
