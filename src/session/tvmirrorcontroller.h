#pragma once
// The TV mirror as a session drives it: starts the preview window it is given
// as the request flow admits it (quieting the receiver's mirror-control
// reports where the start asks for it), stops it, lets the receiver push its screen to the PC's receiving service
// while the preview runs, and reconnects a preview whose stream fails (at most
// twice per start for loading time-outs; a stream end the reconnect recovered
// from gives its attempt back). The windows only show; the main window and the
// local control API each own one controller.

#include "receiving/preview/desktop_preview_control.h"
#include "session/receiversession.h"
#include "session/requestflow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Messenger;
class desktop_preview_v2;

class TvMirrorController : public QObject, public desktop_preview_control {
    Q_OBJECT
    Q_INTERFACES(desktop_preview_control)
public:
    static constexpr int ReconnectDelayMs = 1000;
    static constexpr int MaxReconnects = 2;
    // How long a closed stream waits for the receiver's stop request (or a
    // new stream) before the preview reconnects.
    static constexpr int StreamEndGraceMs = 1000;

    explicit TvMirrorController(QObject *parent = nullptr);
    // Stops a preview still running.
    ~TvMirrorController() override;

    // The window to drive (not owned; null: none). Either kind of preview: only
    // the pushed-stream kind reports loading and stream ends, so only its
    // previews reconnect and let the receiver push. A window replaced while it
    // previews is stopped first.
    void setPreview(desktop_preview_control *view);
    desktop_preview_control *preview() const { return m_view; }
    // Drives the preview a receiver of this session shows in: the pushed-stream
    // kind for a receiver of the second preview version, the classic one otherwise.
    void choosePreview(const ReceiverSession &session, desktop_preview_control *classic,
                       desktop_preview_control *pushed);

    void startPreview(QString ip, QString second, bool hideBack, bool hideToolbar) override;
    void setTouchEnabled(bool enabled) override;
    void setReconnectEnabled(bool enabled) override;
    void setRotation(int degrees) override;
    void resetServerRotation(int degrees) override;
    void stopPreview() override;
    void setMainWindow(void *mainWindow) override;
    bool isPreviewing() override;
    void checkTouchPermission() override;
    void showPreviewNormal() override;
    WId previewWinId() override;

    // What a start of the TV mirror leaves the window to say.
    enum StartNotice {
        NoNotice,         // started, brought forward, asked, or nothing to start
        ScreenOccupied,   // the receiver's screen encoder is occupied
        FeatureDisabled,  // the receiver has turned the TV mirror off
        ModesNotReported, // the receiver has not said its mode yet
    };
    // The receiver's control channel (null: none), read when needed.
    void setChannel(std::function<Messenger *()> channel) { m_channel = std::move(channel); }
    // Starts the TV mirror on the session's receiver as the request flow
    // admits it: at once, once the receiver answers, or by bringing the
    // running preview forward.
    StartNotice start(RequestFlow &requests, const ReceiverSession &session, const QString &localIp);
    // Starts the preview on the session's receiver, where there are both (a
    // request the receiver allowed).
    void startOn(const ReceiverSession &session, const QString &localIp);
    // Starts a preview the request flow admitted, as its plan has it.
    void startAdmitted(const QString &ip, const QString &localIp, bool hideBack,
                       const RequestFlow::PreviewStart &plan);
    // The receiver's next mirror-control reports are ignored (its own report
    // of the preview's start or end would undo what the user did).
    void quietControl();
    // What a receiver's report does to the preview (the address pair serves a
    // take-over). The window adds what it shows: the message of a withdrawn
    // permission, the end of the cast a take-over replaces.
    void applyChange(RequestFlow::PreviewChange change, const QString &ip, const QString &localIp);
    // Stops the preview if one runs.
    void stopIfPreviewing();
    // The receiver's screen turned: a running preview takes the new rotation.
    void receiverRotated(int degrees);

    // Reconnects spent since the last start (loading time-outs and stream ends
    // not yet recovered from).
    int reconnectCounter() const { return m_reconnectCount; }

private:
    void streamStatus(int status);
    void streamEnded();
    void previewClosed();
    void reconnect();
    void resumeAfterReconnectWait(quint64 generation);
    void allowReceiver(const QString &ip);
    void revokeReceiver();
    bool viewAlive() const;

    std::function<Messenger *()> m_channel;
    desktop_preview_control *m_view = nullptr;
    QPointer<desktop_preview_v2> m_stream; // the view, when it is the pushed-stream kind
    QString m_receiverIp;
    QString m_allowedPeer; // the receiver this controller let push to the PC
    bool m_reconnectEnabled = true;
    int m_reconnectCount = 0;
    // Stream-end reconnects since the last picture: they are given back to the
    // loading budget once a picture shows again.
    int m_streamEndReconnects = 0;
    bool m_playing = false; // a picture shown since the stream was last (re)started
    // Each start, stop and reconnect moves it on, so a pending wait that
    // outlived its preview does nothing.
    quint64 m_generation = 0;
};
