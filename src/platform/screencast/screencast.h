#pragma once
#include "platform/screencast/screencastportal.h"

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

class PipeWireStream;

// The screen (or one window) of a Wayland desktop for the length of one cast: the
// portal session and the PipeWire stream it opened. It belongs to the cast, not to a
// capture back-end: back-ends built and rebuilt during the cast share its stream, so
// the user is asked once. The cast that owns it makes it the process's active one.
class ScreenCast : public QObject
{
    Q_OBJECT
public:
    using Source = ScreenCastPortal::Source;

    explicit ScreenCast(QObject *parent = nullptr,
                        const QString &portalService = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~ScreenCast() override;

    // Source types the portal offers (bits of Source); 0 without a portal.
    uint availableSourceTypes();
    // Asks the portal; ends in ready(), cancelled() or failed().
    void start(Source source, const QString &restoreToken);
    // Ends the stream and the portal session.
    void stop();
    // How long the portal may take to answer a step, and Start (the desktop's dialog).
    void setResponseTimeouts(int stepMs, int startMs) { m_portal->setResponseTimeouts(stepMs, startMs); }

    Source source() const { return m_source; }
    bool isReady() const { return m_ready; }
    QString restoreToken() const;
    // The portal's session object, while the session is open.
    QString sessionHandle() const { return m_portal->sessionHandle(); }
    std::shared_ptr<PipeWireStream> stream() const { return m_stream; }

    // The stream the capture back-ends of the running cast read, or null.
    static std::shared_ptr<PipeWireStream> activeStream();
    static void setActiveStream(std::shared_ptr<PipeWireStream> stream);

signals:
    void ready();
    void cancelled();
    void failed(const QString &reason);
    // The stream ended after ready(): the desktop closed the session or the producer went away.
    void ended();

private:
    void onStarted();

    ScreenCastPortal *m_portal;
    std::shared_ptr<PipeWireStream> m_stream;
    Source m_source = Source::Monitor;
    bool m_ready = false;
};

} // namespace platform
