/*
 * Drives one preview window through a small life cycle: starts and stops reach the window here,
 * and the window's own loading, end and close signals come back as reconnects or a stop. A
 * generation number ties each delayed step to the preview it was planned for, so timers are never
 * cancelled, only outdated. For a pushed-stream window, the receiver's right to push lasts from
 * the start to the stop, and is also withdrawn when the window is replaced or destroyed. A window
 * must be set before a start; without one the calls passed on to it do nothing.
 */
#include "session/tvmirrorcontroller.h"

#include "connect/messenger.h"
#include "platform/windowhandle.h"
#include "receiving/media/videopreviewserver.h"
#include "receiving/preview/desktop_preview_v2.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"

#include <QTimer>

TvMirrorController::TvMirrorController(QObject *parent) : QObject(parent) {}

TvMirrorController::~TvMirrorController()
{
    // A preview nobody drives any more would wait for a stream it may not receive.
    if (isPreviewing())
        m_view->stopPreview();
    revokeReceiver();
}

// Only a null test. A view that is a QObject clears the pointer when it is destroyed; any other
// kind of view must outlive this controller or be replaced through setPreview first.
bool TvMirrorController::viewAlive() const { return m_view != nullptr; }

void TvMirrorController::setPreview(desktop_preview_control *view)
{
    // Setting the same window again must not stop its running preview or connect its signals a
    // second time.
    if (view == m_view)
        return;
    if (viewAlive() && m_view->isPreviewing())
        stopPreview();
    revokeReceiver();
    if (QObject *old = dynamic_cast<QObject *>(m_view))
        disconnect(old, nullptr, this, nullptr);
    // A reconnect or grace wait begun for the old window must not act on the new one.
    ++m_generation;
    m_view = view;
    // Null for the classic kind, which then gets no push allowance and no reconnects.
    m_stream = dynamic_cast<desktop_preview_v2 *>(view);
    if (QObject *object = dynamic_cast<QObject *>(view)) {
        connect(object, &QObject::destroyed, this, [this] {
            // A window that goes takes its allowance with it. A widget says so
            // from its own destructor: nothing of the window is touched any more.
            m_view = nullptr;
            m_stream.clear();
            revokeReceiver();
        });
    }
    if (!m_stream)
        return;
    connect(m_stream, &desktop_preview_v2::previewLoadingStatusSignal, this, &TvMirrorController::streamStatus);
    connect(m_stream, &desktop_preview_v2::previewStreamEndedSignal, this, &TvMirrorController::streamEnded);
    connect(m_stream, &desktop_preview_v2::previewCloseSignal, this, &TvMirrorController::previewClosed);
}

void TvMirrorController::startPreview(QString ip, QString second, bool hideBack, bool hideToolbar)
{
    if (!viewAlive())
        return;
    // Waits left from an earlier preview end here, and both counters restart together, since the
    // stream-end count is a share of the reconnect count.
    ++m_generation;
    m_reconnectCount = 0;
    m_streamEndReconnects = 0;
    m_reconnectEnabled = true;
    m_receiverIp = ip;
    // This receiver is asked to push: its stream is taken until the stop.
    if (m_stream)
        allowReceiver(ip);
    m_view->startPreview(ip, second, hideBack, hideToolbar);
}

void TvMirrorController::stopPreview()
{
    // Moved on even when there is no window, so a pending resume cannot restart a stream that has
    // been stopped.
    ++m_generation;
    if (viewAlive())
        m_view->stopPreview();
    revokeReceiver();
}

void TvMirrorController::choosePreview(const ReceiverSession &session, desktop_preview_control *classic,
                                       desktop_preview_control *pushed)
{
    setPreview(session.isPreviewV2Version ? pushed : classic);
}

void TvMirrorController::startOn(const ReceiverSession &session, const QString &localIp)
{
    // The request flow is not asked here: the caller already has the receiver's consent. An empty
    // address means there is no receiver to start on.
    if (m_view && !session.serverIp.isEmpty())
        startPreview(session.serverIp, localIp, session.isWindows, false);
}

TvMirrorController::StartNotice TvMirrorController::start(RequestFlow &requests, const ReceiverSession &session,
                                                          const QString &localIp)
{
    RequestFlow::PreviewStart plan;
    const RequestFlow::Admission admission = requests.admit(RequestFlow::TvMirror, session, &plan);
    // Tested before the window, so an occupied receiver is reported even when no preview is
    // chosen.
    if (admission == RequestFlow::Busy)
        return ScreenOccupied;
    if (!m_view)
        return NoNotice;
    // Set ahead of the switch, so both a new start and a preview merely brought forward get the
    // session's current rotation.
    setRotation(session.rotation);
    switch (admission) {
    case RequestFlow::Showing:
        showPreviewNormal();
        bringWindowToFront(platform::WindowHandle(previewWinId()), false);
        break;
    case RequestFlow::Go:
        startAdmitted(session.serverIp, localIp, session.isWindows, plan);
        break;
    case RequestFlow::Disabled:
        return FeatureDisabled;
    case RequestFlow::NotReported:
        return ModesNotReported;
    default: // asked: the answer decides; or a mode this client does not know
        break;
    }
    return NoNotice;
}

void TvMirrorController::startAdmitted(const QString &ip, const QString &localIp, bool hideBack,
                                       const RequestFlow::PreviewStart &plan)
{
    // The start comes first because it turns reconnecting back on; a plan without reconnects would
    // be undone if it were applied earlier.
    startPreview(ip, localIp, hideBack, plan.toolbarHidden);
    if (plan.touch != RequestFlow::PreviewStart::KeepTouch)
        setTouchEnabled(plan.touch == RequestFlow::PreviewStart::TouchOn);
    if (!plan.reconnect)
        setReconnectEnabled(false);
    if (plan.quietControl)
        quietControl();
}

// The channel is looked up at each call, since it may be unset or may give no messenger; the
// request is then dropped.
void TvMirrorController::quietControl()
{
    if (Messenger *m = m_channel ? m_channel() : nullptr)
        m->disableMirrorControlSecends();
}

void TvMirrorController::applyChange(RequestFlow::PreviewChange change, const QString &ip, const QString &localIp)
{
    // StopDisabled and StopQuietly do the same to the window; the difference matters to the
    // caller, which shows a message for one of them.
    switch (change) {
    case RequestFlow::StopDisabled:
        stopPreview();
        break;
    case RequestFlow::TouchOn:
        setTouchEnabled(true);
        break;
    case RequestFlow::TouchOff:
        setTouchEnabled(false);
        checkTouchPermission();
        break;
    case RequestFlow::TakeOver:
        QLOG_DEBUG() << "mode change to startPreview";
        startPreview(ip, localIp, false, false);
        break;
    case RequestFlow::StopQuietly:
        QLOG_DEBUG() << "mode change to stopPreview";
        stopPreview();
        break;
    case RequestFlow::Unchanged:
        break;
    }
}

void TvMirrorController::stopIfPreviewing()
{
    if (isPreviewing())
        stopPreview();
}

void TvMirrorController::receiverRotated(int degrees)
{
    // A turn reported with no preview running is dropped; start passes the session's rotation on
    // later.
    if (isPreviewing())
        m_view->resetServerRotation(degrees);
}

void TvMirrorController::setTouchEnabled(bool enabled)
{
    if (viewAlive())
        m_view->setTouchEnabled(enabled);
}

void TvMirrorController::setReconnectEnabled(bool enabled)
{
    m_reconnectEnabled = enabled;
    if (viewAlive())
        m_view->setReconnectEnabled(enabled);
}

void TvMirrorController::setRotation(int degrees)
{
    if (viewAlive())
        m_view->setRotation(degrees);
}

void TvMirrorController::resetServerRotation(int degrees)
{
    if (viewAlive())
        m_view->resetServerRotation(degrees);
}

void TvMirrorController::setMainWindow(void *mainWindow)
{
    if (viewAlive())
        m_view->setMainWindow(mainWindow);
}

bool TvMirrorController::isPreviewing() { return viewAlive() && m_view->isPreviewing(); }

void TvMirrorController::checkTouchPermission()
{
    if (viewAlive())
        m_view->checkTouchPermission();
}

void TvMirrorController::showPreviewNormal()
{
    if (viewAlive())
        m_view->showPreviewNormal();
}

WId TvMirrorController::previewWinId() { return viewAlive() ? m_view->previewWinId() : WId(0); }

void TvMirrorController::streamStatus(int status)
{
    // Status 2 means a picture is showing. Every other status clears the flag, so a stream that
    // ends while loading is left to the loading time-out.
    m_playing = status == 2;
    if (m_playing && m_streamEndReconnects > 0) {
        // The stream came back: the ends it recovered from spend none of the
        // budget the loading time-outs have.
        m_reconnectCount = qMax(0, m_reconnectCount - m_streamEndReconnects);
        m_streamEndReconnects = 0;
    }
    // Status 0 is the loading time-out. With reconnecting turned off it is ignored here and the
    // preview is left as it is.
    if (status == 0 && m_reconnectEnabled)
        reconnect();
    else if (status == 4) // the receiver asked to stop
        stopPreview();
}

void TvMirrorController::reconnect()
{
    ++m_reconnectCount;
    QLOG_DEBUG() << "desktop_preview_v2::reconnect" << m_reconnectCount;
    if (!m_stream || !m_stream->isPreviewing())
        return;
    // With a limit of 2, the first and second failures each pause and resume the stream; the third
    // makes the count 3 and stops the preview.
    if (m_reconnectCount > MaxReconnects) {
        QLOG_DEBUG() << "desktop_preview_v2::reconnect" << "reconnect count is 3,stopPreview!";
        stopPreview();
        return;
    }
    m_stream->pauseStream();
    // The pause runs on a timer, so the window keeps painting and taking events.
    const quint64 generation = ++m_generation;
    QTimer::singleShot(ReconnectDelayMs, this, [this, generation] { resumeAfterReconnectWait(generation); });
}

void TvMirrorController::resumeAfterReconnectWait(quint64 generation)
{
    // A stop or a new start during the pause owns the window now.
    if (generation != m_generation || !m_stream || !m_stream->isPreviewing())
        return;
    m_stream->resumeStream();
}

void TvMirrorController::streamEnded()
{
    // Before the first picture the loading time-out covers a stream that ends.
    if (!m_playing || !m_stream || !m_stream->isPreviewing())
        return;
    QLOG_DEBUG() << "desktop_preview_v2: the receiver's stream ended";
    // Read without moving it on: two ends within the grace time share one number, and the
    // reconnect of the first outdates the second, so only one attempt is spent.
    const quint64 generation = m_generation;
    QTimer::singleShot(StreamEndGraceMs, this, [this, generation] {
        // A stop request (status 4) or a stop or start meanwhile moved the generation on.
        if (generation != m_generation || !m_stream || !m_stream->isPreviewing()) {
            QLOG_DEBUG() << "desktop_preview_v2: stream end: stopped meanwhile";
        } else if (VideoPreviewServer::instance()->hasScreenStream(m_receiverIp)) {
            QLOG_DEBUG() << "desktop_preview_v2: stream end: the receiver went on in a new connection";
        } else {
            QLOG_DEBUG() << "desktop_preview_v2: stream end: reconnecting";
            // Counted before the reconnect, which adds the same attempt to the total; the next
            // picture subtracts it again.
            ++m_streamEndReconnects;
            reconnect();
        }
    });
}

void TvMirrorController::previewClosed()
{
    // The user closed the window: it stops itself; the allowance and any wait end here.
    stopPreview();
}

void TvMirrorController::allowReceiver(const QString &ip)
{
    // A restart on the same receiver keeps its allowance, without a gap in which its stream would
    // be refused.
    if (m_allowedPeer == ip)
        return;
    // One address is remembered at a time, so the former receiver must be revoked before its
    // address is overwritten.
    revokeReceiver();
    m_allowedPeer = ip;
    VideoPreviewServer::instance()->allowPeer(ip);
    if (m_stream)
        m_stream->setStreamPeer(ip);
}

void TvMirrorController::revokeReceiver()
{
    // Nothing allowed means nothing to undo, which lets stop, replacement and destruction all call
    // this in any order.
    if (m_allowedPeer.isEmpty())
        return;
    if (m_stream)
        m_stream->setStreamPeer(QString());
    // The address is cleared only afterwards, because the server needs it to know whose allowance
    // ends.
    VideoPreviewServer::instance()->revokePeer(m_allowedPeer);
    m_allowedPeer.clear();
}
