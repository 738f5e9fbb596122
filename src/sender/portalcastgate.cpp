/*
 * Obtains the picture source of a cast where the screen comes only through the desktop portal.
 * admit() either reuses the stream already open or starts a new request and returns false; the
 * answer then arrives as a signal unless end() withdraws the request first. m_cast carries the
 * state between them: null when nothing is asked or open, not ready while the portal is being
 * asked, ready once its stream can be reused. The answer timer runs beside the request, and
 * whichever finishes first settles the start.
 */
#include "sender/portalcastgate.h"

#include "platform/desktopcapabilities.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencast.h"
#include "platform/screencast/waylandsession.h"
#include "platform/vdisplay/portalmonitordriver.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "shell/settingsfiles.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace {
QSettings clientSettings()
{
    // QSettings cannot be copied, so this has to stay one return expression that builds the object
    // directly in the caller's variable.
    return QSettings(settingsfiles::path(SettingsFile::Settings), QSettings::IniFormat);
}
} // namespace

PortalCastGate::PortalCastGate(QObject *parent) : QObject(parent) {}

PortalCastGate::~PortalCastGate()
{
    // In a destructor this reaches PortalCastGate::end() itself, not the override of a derived
    // class.
    end();
}

bool PortalCastGate::admit(bool oneWindow)
{
    if (platform::desktopCapabilities().screen != platform::ScreenSource::Portal)
        return true;
    platform::logWaylandLimitsOnce();
    // getExtendScreenEnable answers 0 where the desktop adds no monitor.
    const Kind kind = oneWindow ? Kind::OneWindow : getExtendScreenEnable() != 0 ? Kind::Extended : Kind::Screen;
    // An extended screen's consent is for one monitor: once a pipeline plugged it out
    // (its session is closing), the next start asks again.
    if (m_cast && m_cast->isReady() && m_kind == kind && m_cast->stream()
        && m_cast->stream()->state() != platform::PipeWireStream::State::Ended
        && (kind != Kind::Extended || platform::PortalMonitorDriver::instance()->holds(m_cast->stream()))) {
        // PortalPipelineEnvironment makes its grabbers from the active stream, so it has to be
        // this one before the caller goes on.
        platform::ScreenCast::setActiveStream(m_cast->stream());
        return true;
    }
    // A repeated start of the same kind leaves the open request and its running timer alone. A
    // start of another kind falls through, and end() drops the pending request.
    if (m_cast && !m_cast->isReady() && m_kind == kind) {
        QLOG_DEBUG() << "the desktop portal is still being asked";
        return false;
    }
    // Has to come before m_kind and m_cast are overwritten, because it withdraws, stops and
    // deletes the cast m_cast still points to.
    end();
    m_kind = kind;
    m_cast = new platform::ScreenCast(this);
    // The handlers below capture this pointer rather than read m_cast, so each can tell whether
    // the gate still holds the cast that answered.
    platform::ScreenCast *cast = m_cast;
    const platform::ScreenCastSource source = kind == Kind::OneWindow  ? platform::ScreenCast::Source::Window
                                              : kind == Kind::Extended ? platform::ScreenCast::Source::Virtual
                                                                       : platform::ScreenCast::Source::Monitor;
    // The session waits for Start as long as the gate does.
    cast->setResponseTimeouts(platform::ScreenCastPortal::kStepTimeoutMs, m_answerTimeoutMs);
    connect(cast, &platform::ScreenCast::ready, this, [this, cast, kind, source] {
        // Without stopping the timer first, a later timeout would end() the cast that was just
        // granted.
        answered();
        keepRestoreToken(source, cast->restoreToken());
        platform::ScreenCast::setActiveStream(cast->stream());
        if (kind == Kind::Extended) {
            // The pipeline plugs the monitor in on any thread; its plug-out ends this
            // cast's session here, on the gate's own.
            QPointer<PortalCastGate> gate(this);
            platform::PortalMonitorDriver::instance()->offer(cast->stream(), cast->sessionHandle(), [gate, cast] {
                // The callback may run in the pipeline's thread, so it only queues the work; the
                // gate pointer is first looked at in the application object's thread.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [gate, cast] {
                        // When this runs the gate may be gone or may hold another cast; a late
                        // plug-out then changes nothing.
                        if (gate && gate->m_cast == cast)
                            gate->end();
                    },
                    Qt::QueuedConnection);
            });
            QLOG_INFO() << "the desktop portal's virtual monitor for the extended screen is open";
        } else {
            QLOG_INFO() << "the desktop portal's screen-cast stream is open";
        }
        // Emitted last, so that a slot starting the pipeline finds the stream active and, for an
        // extended screen, already offered to the driver.
        emit ready();
    });
    connect(cast, &platform::ScreenCast::cancelled, this, [this, cast] {
        answered();
        QLOG_INFO() << "the user closed the desktop's screen-cast dialog: nothing is cast";
        // The cast is still emitting this signal, so it is deleted later, not here. m_cast is
        // cleared before cancelled() goes out, so a slot that calls admit() again makes a new
        // request.
        if (m_cast == cast) {
            m_cast = nullptr;
            cast->deleteLater();
        }
        emit cancelled();
    });
    connect(cast, &platform::ScreenCast::failed, this, [this, cast](const QString &reason) {
        answered();
        QLOG_ERROR() << "the desktop portal could not start the screen cast:" << reason;
        if (m_cast == cast) {
            m_cast = nullptr;
            cast->deleteLater();
        }
        emit failed(reason);
    });
    // The timer starts before the request: should start() report a failure at once, answered()
    // stops it. In the other order it would keep running and report a second failure.
    asked(kind);
    cast->start(source, restoreToken(source));
    return false;
}

QString PortalCastGate::restoreTokenKey(platform::ScreenCastSource source)
{
    switch (source) {
    case platform::ScreenCastSource::Window: return QStringLiteral("wayland_window_restore_token");
    case platform::ScreenCastSource::Virtual: return QStringLiteral("wayland_extended_screen_restore_token");
    case platform::ScreenCastSource::Monitor: break;
    }
    return QStringLiteral("wayland_screen_restore_token");
}

QString PortalCastGate::restoreToken(platform::ScreenCastSource source)
{
    const QSettings settings = clientSettings();
    const QString own = settings.value(restoreTokenKey(source)).toString();
    // The shared one most often stood for the whole screen, the default cast.
    if (!own.isEmpty() || source != platform::ScreenCastSource::Monitor)
        return own;
    return settings.value(sharedRestoreTokenKey()).toString();
}

void PortalCastGate::keepRestoreToken(platform::ScreenCastSource source, const QString &token)
{
    // A grant without a token leaves both the kind's stored token and the shared one as they were.
    if (token.isEmpty())
        return;
    QSettings settings = clientSettings();
    settings.setValue(restoreTokenKey(source), token);
    // The shared token was used up by whichever kind asked first with it: the
    // portal hands out a new one with each grant.
    settings.remove(sharedRestoreTokenKey());
}

void PortalCastGate::asked(Kind kind)
{
    QLOG_INFO() << "asking the desktop portal for"
                << (kind == Kind::OneWindow  ? "one window"
                    : kind == Kind::Extended ? "a virtual monitor (the extended screen)"
                                             : "the screen");
    // Made at the first request and reused afterwards; each start() takes the current
    // m_answerTimeoutMs.
    if (!m_answerTimer) {
        m_answerTimer = new QTimer(this);
        m_answerTimer->setSingleShot(true);
        connect(m_answerTimer, &QTimer::timeout, this, [this] {
            const QString reason =
                QStringLiteral("the desktop portal did not answer within %1 ms").arg(m_answerTimeoutMs);
            QLOG_ERROR() << reason << ": nothing is cast";
            // Clears m_cast before failed() goes out. Otherwise a slot that retries with the same
            // kind would find the old request still pending and get false without a new one.
            end();
            emit failed(reason);
        });
    }
    m_answerTimer->start(m_answerTimeoutMs);
}

void PortalCastGate::answered()
{
    // The timer does not exist before the first request, yet end() can run earlier, for instance
    // from the destructor.
    if (m_answerTimer)
        m_answerTimer->stop();
}

void PortalCastGate::end()
{
    answered();
    if (!m_cast)
        return;
    // The driver gives up the stream while m_cast can still name it, before the session is stopped
    // and the cast deleted.
    platform::PortalMonitorDriver::instance()->withdraw(m_cast->stream());
    m_cast->stop();
    delete m_cast;
    m_cast = nullptr;
}

bool PortalCastGate::isAsking() const { return m_cast && !m_cast->isReady(); }

platform::WindowHandle PortalCastGate::streamHandle() const
{
    // 0 until a stream exists. PortalPipelineEnvironment::isWindow() compares its argument with
    // the same node number, so this value passes there as a window while the stream is active and
    // has not ended.
    return m_cast && m_cast->stream() ? platform::WindowHandle(m_cast->stream()->node()) : 0;
}
