/*
 * Finds out what a Wayland session's desktop offers by asking its portal, and for input also the
 * compositor, and keeps the answers for callers that must not block. The first query posts start()
 * to the probe's thread, which puts three questions there: global keys, input and screen. The
 * answers go through update(), which changes the state under a mutex and emits the signals after
 * releasing it. A question that times out is marked as such and put again when a single-shot timer
 * fires. An X11 session needs none of this and gets the default capabilities.
 */
#include "platform/desktopcapabilities.h"

#include "platform/backends.h"
#include "platform/hotkeys/globalshortcutsprobe.h"
#include "platform/hotkeys/hotkeyslog.h"
#include "platform/input/inputlog.h"
#include "platform/input/remotedesktopsession.h"
#include "platform/input/waylandinputprobe.h"
#include "platform/screencast/screencastlog.h"
#include "platform/screencast/waylandsession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace platform {

// Named apart: in a unity build this file shares its unit with other probes.
namespace capabilityprobe {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
// Long enough for a portal that is started on demand; one that takes longer is
// asked again later (nothing waits for it meanwhile).
constexpr int kAnswerMs = 5000;
constexpr int kRetryMs = 30000;

// A question goes from Unasked to Asking and then to Known or TimedOut; from TimedOut, retry()
// takes it back to Asking. Unasked has to stay the first value, because the zero-initialised
// answers array starts with it.
enum class Answer { Unasked, Asking, Known, TimedOut };
// The questions, each answered on its own.
enum Part { Keys, Input, Screen, Parts };

// Whether this process has a session bus to ask: without one, connecting would try
// to start a bus of its own (D-Bus autolaunch) just to find no portal there.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus, the usual socket of
    // the user's bus. Its existence is enough here; whether somebody listens shows when
    // askPortal() connects.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool timedOut(const QDBusError &error)
{
    // Three error types stand for a reply that did not come. Other errors, such as a service that
    // does not exist, count as an answer: the portal does not offer this.
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
           || error.type() == QDBusError::TimedOut;
}

// Until the portals have answered: the screen and windows through the portal,
// nothing that needs a portal's word.
DesktopCapabilities statedWayland()
{
    // A default DesktopCapabilities describes X11 with everything offered, so each field is set
    // here. A capability added to the struct would count as offered on Wayland until it is cleared
    // here too. No question ever sets liveWindows, so it stays false.
    DesktopCapabilities c;
    c.screen = ScreenSource::Portal;
    c.globalKeys = false;
    c.injectInput = false;
    c.liveWindows = false;
    c.extendedScreen = false;
    return c;
}

// The ScreenCast source type of a monitor the desktop adds (ScreenCastPortal's Virtual).
constexpr uint kVirtualSource = 4;
} // namespace capabilityprobe

// What the probe's thread shares with callers on other threads. An answer and the capability it
// decides change in the same update() call, so a reader holding the mutex does not see a question
// Known with its old capability.
struct DesktopProbe::State
{
    QMutex mutex;
    DesktopCapabilities known = capabilityprobe::statedWayland();
    std::atomic<bool> started{false};
    capabilityprobe::Answer answers[capabilityprobe::Parts] = {};
    WaylandInput input = WaylandInput::Nothing;
    int answerMs = capabilityprobe::kAnswerMs;
    int retryMs = capabilityprobe::kRetryMs;
    QTimer *retry = nullptr;
};

DesktopProbe::DesktopProbe() : d(new State)
{
    // A child of the probe, so that moveToThread() in instance() takes the timer along. Left on
    // another thread, it could not be started from the probe's.
    d->retry = new QTimer(this);
    d->retry->setSingleShot(true);
    connect(d->retry, &QTimer::timeout, this, &DesktopProbe::retry);
}

DesktopProbe *DesktopProbe::instance()
{
    // A function-local static is initialised once, even when several threads arrive together. The
    // probe is not deleted, so pointers to it stay valid until the process ends.
    static DesktopProbe *probe = [] {
        // The move has to happen here, on the creating thread: Qt lets an object be pushed to
        // another thread only from the one it lives on, and only while it has no parent.
        auto *p = new DesktopProbe;
        // Its answers come on the application's event loop, whoever asks first.
        if (QCoreApplication::instance())
            p->moveToThread(QCoreApplication::instance()->thread());
        return p;
    }();
    return probe;
}

// Only looks at the state and starts nothing, unlike known(), answered() and inputPath(). Until
// one of those has been called it stays false.
bool DesktopProbe::settled() const
{
    QMutexLocker lock(&d->mutex);
    for (capabilityprobe::Answer a : d->answers)
        if (a != capabilityprobe::Answer::Known)
            return false;
    return true;
}

// The answer time is read when a question is put and the retry time when the timer starts. A
// question already under way keeps its old limit, so a timing meant for the first round must be
// set before start() runs.
void DesktopProbe::setTiming(int answerMs, int retryMs)
{
    QMutexLocker lock(&d->mutex);
    d->answerMs = answerMs;
    d->retryMs = retryMs;
}

// The exchange lets one caller win when several threads ask at once. The order of the test
// matters: without an application object the flag stays false, and a later call can still start
// the probe. The call is queued, so the caller does not wait for the bus.
void DesktopProbe::ensureStarted()
{
    // The session bus wants the application object: before it, nothing is asked.
    if (QCoreApplication::instance() && !d->started.exchange(true))
        QMetaObject::invokeMethod(this, &DesktopProbe::start, Qt::QueuedConnection);
}

DesktopCapabilities DesktopProbe::known()
{
    ensureStarted();
    QMutexLocker lock(&d->mutex);
    return d->known;
}

bool DesktopProbe::answered(Question question)
{
    ensureStarted();
    // Translates the public enum into the index of the answers array. Whatever is neither
    // GlobalKeys nor Input becomes Screen, so a further question needs a branch of its own.
    const int part = question == Question::GlobalKeys ? capabilityprobe::Keys
                     : question == Question::Input    ? capabilityprobe::Input
                                                      : capabilityprobe::Screen;
    QMutexLocker lock(&d->mutex);
    return d->answers[part] == capabilityprobe::Answer::Known;
}

// Nothing can mean "not answered yet" or "no path exists"; answered(Question::Input) tells the two
// apart.
WaylandInput DesktopProbe::inputPath()
{
    ensureStarted();
    QMutexLocker lock(&d->mutex);
    return d->answers[capabilityprobe::Input] == capabilityprobe::Answer::Known ? d->input : WaylandInput::Nothing;
}

// Runs apply on the state with the mutex held, then compares before and after to choose the
// signals. They are emitted after the lock is gone, because a directly connected slot that calls
// known() would otherwise wait forever on this non-recursive mutex. For the same reason apply must
// not call anything that takes the lock.
template <typename Apply>
void DesktopProbe::update(Apply apply)
{
    bool differs = false;
    bool answered = false;
    {
        QMutexLocker lock(&d->mutex);
        const DesktopCapabilities before = d->known;
        capabilityprobe::Answer was[capabilityprobe::Parts];
        std::copy(std::begin(d->answers), std::end(d->answers), was);
        apply(*d);
        differs = d->known != before;
        // Only a step into Known counts. Input going from Asking to Known with nothing offered
        // emits questionAnswered() alone, since the capabilities stay equal; a step from Asking to
        // TimedOut emits neither signal.
        for (int i = 0; i < capabilityprobe::Parts; ++i)
            answered = answered || (d->answers[i] == capabilityprobe::Answer::Known && was[i] != d->answers[i]);
    }
    if (differs)
        emit changed();
    if (answered)
        emit questionAnswered();
}

void DesktopProbe::start()
{
    askGlobalKeys();
    askInput();
    askScreen();
}

// The marks are copied and the lock released before asking, because beginAsk() takes the same
// mutex. Questions that are Known or still Asking are left alone, so none is under way twice.
void DesktopProbe::retry()
{
    bool again[capabilityprobe::Parts];
    {
        QMutexLocker lock(&d->mutex);
        for (int i = 0; i < capabilityprobe::Parts; ++i)
            again[i] = d->answers[i] == capabilityprobe::Answer::TimedOut;
    }
    if (again[capabilityprobe::Keys])
        askGlobalKeys();
    if (again[capabilityprobe::Input])
        askInput();
    if (again[capabilityprobe::Screen])
        askScreen();
}

// Sets the answer without update(), as neither signal reports that a question is being asked.
int DesktopProbe::beginAsk(int part)
{
    QMutexLocker lock(&d->mutex);
    d->answers[part] = capabilityprobe::Answer::Asking;
    return d->answerMs;
}

// Serves the two questions put through askPortal(), which get a raw D-Bus reply. The
// GlobalShortcuts probe reports a time-out as a flag and goes to askAgain() directly.
bool DesktopProbe::answeredLate(const QDBusMessage &reply, int part, const QLoggingCategory &(*category)(),
                                const char *what)
{
    return askAgain(reply.type() == QDBusMessage::ErrorMessage && capabilityprobe::timedOut(QDBusError(reply)), part,
                    category, what);
}

// True tells the caller to stop: there is no answer to record, and going on would store the
// silence as "not offered". The capabilities known so far stay as they are.
bool DesktopProbe::askAgain(bool timedOut, int part, const QLoggingCategory &(*category)(), const char *what)
{
    if (!timedOut)
        return false;
    qCInfo(category).nospace() << "the desktop portal did not say in time " << what << ": asked again later";
    update([part](State &s) { s.answers[part] = capabilityprobe::Answer::TimedOut; });
    retryLater();
    return true;
}

void DesktopProbe::retryLater()
{
    // A running timer is not restarted, so a later time-out does not push the retry back. With the
    // default times, questions put at 0 s time out at about 5 s, and one timer at about 35 s asks
    // them all again.
    if (!d->retry->isActive())
        d->retry->start(d->retryMs);
}

// One property read of the portal, without waiting: then(reply) on this thread.
// Without a session bus the answer is an error at once.
template <typename Then>
static void askPortal(DesktopProbe *probe, const QString &method, const QVariantList &args, int timeoutMs, Then then)
{
    // The check for a bus has to come first, since sessionBus() already tries to connect.
    if (!capabilityprobe::sessionBusKnown() || !QDBusConnection::sessionBus().isConnected()) {
        // Queued, so that then() runs after askPortal() has returned, just as it does with a real
        // reply. Disconnected is not one of the time-out errors, so the question is settled and
        // not asked again.
        QMetaObject::invokeMethod(
            probe,
            [then] { then(QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no session bus"))); },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(capabilityprobe::kService, capabilityprobe::kPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), method);
    msg.setArguments(args);
    // The watcher has to outlive this function, so the probe owns it until its handler releases
    // it. If timeoutMs passes without a reply, the call finishes with an error that timedOut()
    // recognises.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg, timeoutMs), probe);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, probe, [then](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        then(w->reply());
    });
}

// The reply's one value (a Get), or nothing.
static QVariant gotValue(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    // Properties.Get wraps the value in a D-Bus variant, which has to be unwrapped once more.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

void DesktopProbe::askGlobalKeys()
{
    const int timeout = beginAsk(capabilityprobe::Keys);
    // A version alone is no offer (the front-end reports its own whatever back-end it
    // has): the offer is a session that opens.
    probeGlobalShortcuts(capabilityprobe::kService, timeout, this, [this](const GlobalShortcutsOffer &offer) {
        if (askAgain(offer.timedOut, capabilityprobe::Keys, lcPlatformHotKeys, "whether it offers GlobalShortcuts"))
            return;
        if (offer.usable())
            qCInfo(lcPlatformHotKeys) << "the desktop portal offers GlobalShortcuts, version" << offer.version;
        else
            qCInfo(lcPlatformHotKeys).noquote() << "the desktop portal offers no GlobalShortcuts:" << offer.why;
        const bool usable = offer.usable();
        update([usable](State &s) {
            s.answers[capabilityprobe::Keys] = capabilityprobe::Answer::Known;
            // The portal binds them with the desktop's consent.
            s.known.globalKeys = usable;
        });
    });
}

void DesktopProbe::askInput()
{
    const int timeout = beginAsk(capabilityprobe::Input);
    askPortal(this, QStringLiteral("GetAll"), {QStringLiteral("org.freedesktop.portal.RemoteDesktop")}, timeout,
              [this](const QDBusMessage &reply) {
                  if (answeredLate(reply, capabilityprobe::Input, lcPlatformInput, "whether it offers RemoteDesktop"))
                      return;
                  QVariantMap props;
                  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                      props = qdbus_cast<QVariantMap>(reply.arguments().first());
                  // After an error props is empty, and a missing property reads as 0. Either way
                  // devices becomes 0 and the compositor is asked instead.
                  const uint devices = props.value(QStringLiteral("version")).toUInt() > 0
                                           ? props.value(QStringLiteral("AvailableDeviceTypes")).toUInt()
                                           : 0;
                  // Both bits are required. A portal that offers the pointer without the keyboard
                  // does not count, and the question goes on to the compositor.
                  if ((devices & (RemoteKeyboard | RemotePointer)) == (RemoteKeyboard | RemotePointer)) {
                      qCInfo(lcPlatformInput) << "the desktop portal's RemoteDesktop offers keyboard and pointer"
                                                 " (device types"
                                              << devices << ")";
                      inputAnswered(WaylandInput::Portal);
                      return;
                  }
                  askCompositor();
              });
}

// Both routes, portal and compositor, end the question here. injectInput is derived from the path
// in the same step, so the two cannot disagree.
void DesktopProbe::inputAnswered(WaylandInput path)
{
    update([path](State &s) {
        s.answers[capabilityprobe::Input] = capabilityprobe::Answer::Known;
        s.input = path;
        // The RemoteDesktop portal or wlroots' virtual devices.
        s.known.injectInput = path != WaylandInput::Nothing;
    });
}

void DesktopProbe::askCompositor()
{
    // The compositor's round trip waits on its socket: on a thread of its own.
    QPointer<DesktopProbe> self(this);
    QThread *thread = QThread::create([self] {
        const bool offers = compositorOffersVirtualInput();
        if (!self)
            return;
        // Brings the result back to the probe's thread, where inputAnswered() emits its signals.
        // Until then the question stays Asking, which keeps retry() from starting a second round
        // trip.
        QMetaObject::invokeMethod(
            self.data(),
            [self, offers] {
                if (!self)
                    return;
                if (offers)
                    qCInfo(lcPlatformInput) << "the Wayland compositor offers a virtual pointer and keyboard";
                self->inputAnswered(offers ? WaylandInput::Wlroots : WaylandInput::Nothing);
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("compositor probe"));
    // Nothing waits for the thread or keeps a pointer to it; the object deletes itself once it has
    // finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void DesktopProbe::askScreen()
{
    const int timeout = beginAsk(capabilityprobe::Screen);
    askPortal(this, QStringLiteral("Get"),
              {QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("AvailableSourceTypes")}, timeout,
              [this](const QDBusMessage &reply) {
                  if (answeredLate(reply, capabilityprobe::Screen, lcPlatformScreenCast, "which sources it casts"))
                      return;
                  // The types are bits of a mask: 7 & 4 is 4, so a virtual monitor is offered,
                  // while 3 & 4 is 0. A failed read gives an invalid value, which reads as 0 and
                  // so as none.
                  const bool virtualSource = (gotValue(reply).toUInt() & capabilityprobe::kVirtualSource) != 0;
                  qCInfo(lcPlatformScreenCast)
                      << (virtualSource
                              ? "the desktop portal offers a virtual monitor: the extended screen is cast on it"
                              : "the desktop portal offers no virtual monitor: no extended screen here");
                  update([virtualSource](State &s) {
                      s.answers[capabilityprobe::Screen] = capabilityprobe::Answer::Known;
                      // A monitor the desktop adds for the cast.
                      s.known.extendedScreen = virtualSource;
                  });
              });
}

// The X11 answer is constant and does not even create the probe.
DesktopCapabilities sessionCapabilities(bool wayland)
{
    if (!wayland)
        return DesktopCapabilities();
    return DesktopProbe::instance()->known();
}

DesktopCapabilities sessionCapabilities()
{
    return sessionCapabilities(isWaylandSession());
}

DesktopCapabilities desktopCapabilities()
{
    // Holding the shared pointer keeps the set alive while its capabilities are copied, even if
    // another set is installed meanwhile.
    const std::shared_ptr<const Backends> set = backends();
    if (set->desktop)
        return *set->desktop;
    return sessionCapabilities();
}

} // namespace platform
