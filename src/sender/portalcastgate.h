#pragma once
#include "platform/screencast/screencastportal.h"
#include "platform/windowhandle.h"

#include <QObject>
#include <QString>

namespace platform {
class ScreenCast;
}
class QTimer;

// Starting a cast on a Wayland desktop: the desktop portal is asked once for the
// cast (its own chooser stands in for the picker), the restore token is kept in the
// client's settings so the user chooses once, and the stream is made the one the
// pipeline's grabbers read. Pipeline rebuilds and reconnects reuse it; it ends with
// the cast. In extend-screen mode the portal is asked for its virtual source (a
// monitor the desktop adds), and the consented stream is offered to the virtual
// display, so that the pipeline's plug-in finds it at once; the pipeline's plug-out
// closes that session. A portal that does not answer within answerTimeoutMs() fails
// the start. On other desktops it lets every start through at once. Tests derive
// from it to stand in for the desktop's answers.
class PortalCastGate : public QObject
{
    Q_OBJECT
public:
    explicit PortalCastGate(QObject *parent = nullptr);
    ~PortalCastGate() override;

    // True when the cast may start now: not a Wayland desktop, or this cast's portal
    // stream is open. Otherwise the portal is asked (once) and the answer comes as
    // ready(), cancelled() or failed(). oneWindow: the portal's window source.
    virtual bool admit(bool oneWindow);
    // The cast is over (or its start is withdrawn): the portal session closes,
    // the next start asks again.
    virtual void end();
    // The portal has been asked and has not answered yet.
    virtual bool isAsking() const;
    // The PipeWire node of the open stream (the handle that stands for one window), or 0.
    platform::WindowHandle streamHandle() const;

    // Settings keys of the portal's restore tokens, one a source kind: a token brings
    // back the source it was granted for, so a window's must not stand in for the
    // screen's (each would replace the other, and every change of kind ask again).
    static QString restoreTokenKey(platform::ScreenCastSource source);
    // The one token the screen and a window shared before: still read for the
    // screen while it has none of its own.
    static QString sharedRestoreTokenKey() { return QStringLiteral("wayland_screencast_restore_token"); }
    // The token kept for the source's kind, or empty.
    static QString restoreToken(platform::ScreenCastSource source);
    static void keepRestoreToken(platform::ScreenCastSource source, const QString &token);

    // How long the desktop may take to answer, its dialog included: one figure for
    // the gate and for the portal session's wait for Start.
    int answerTimeoutMs() const { return m_answerTimeoutMs; }
    void setAnswerTimeoutMs(int ms) { m_answerTimeoutMs = ms; }

signals:
    void ready();
    void cancelled();
    void failed(const QString &reason);

private:
    enum class Kind { Screen, OneWindow, Extended };
    void asked(Kind kind);
    void answered();

    platform::ScreenCast *m_cast = nullptr;
    Kind m_kind = Kind::Screen;
    QTimer *m_answerTimer = nullptr;
    int m_answerTimeoutMs = platform::ScreenCastPortal::kStartTimeoutMs;
};
