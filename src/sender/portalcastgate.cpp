#include "sender/portalcastgate.h"

#include "platform/desktopcapabilities.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencast.h"
#include "platform/screencast/waylandsession.h"
#include "shell/logging/qslog.h"
#include "shell/settingsfiles.h"

#include <QSettings>

namespace {
QSettings clientSettings()
{
    return QSettings(settingsfiles::path(SettingsFile::Settings), QSettings::IniFormat);
}
} // namespace

PortalCastGate::PortalCastGate(QObject *parent) : QObject(parent) {}

PortalCastGate::~PortalCastGate()
{
    end();
}

bool PortalCastGate::admit(bool oneWindow)
{
    if (platform::desktopCapabilities().screen != platform::ScreenSource::Portal)
        return true;
    platform::logWaylandLimitsOnce();
    if (m_cast && m_cast->isReady() && m_oneWindow == oneWindow && m_cast->stream()
        && m_cast->stream()->state() != platform::PipeWireStream::State::Ended) {
        platform::ScreenCast::setActiveStream(m_cast->stream());
        return true;
    }
    if (m_cast && !m_cast->isReady() && m_oneWindow == oneWindow) {
        QLOG_DEBUG() << "the desktop portal is still being asked";
        return false;
    }
    end();
    m_oneWindow = oneWindow;
    m_cast = new platform::ScreenCast(this);
    platform::ScreenCast *cast = m_cast;
    connect(cast, &platform::ScreenCast::ready, this, [this, cast] {
        const QString token = cast->restoreToken();
        if (!token.isEmpty())
            clientSettings().setValue(restoreTokenKey(), token);
        platform::ScreenCast::setActiveStream(cast->stream());
        QLOG_INFO() << "the desktop portal's screen-cast stream is open";
        emit ready();
    });
    connect(cast, &platform::ScreenCast::cancelled, this, [this, cast] {
        QLOG_INFO() << "the user closed the desktop's screen-cast dialog: nothing is cast";
        if (m_cast == cast) {
            m_cast = nullptr;
            cast->deleteLater();
        }
        emit cancelled();
    });
    connect(cast, &platform::ScreenCast::failed, this, [this, cast](const QString &reason) {
        QLOG_ERROR() << "the desktop portal could not start the screen cast:" << reason;
        if (m_cast == cast) {
            m_cast = nullptr;
            cast->deleteLater();
        }
        emit failed(reason);
    });
    QLOG_INFO() << "asking the desktop portal for" << (oneWindow ? "one window" : "the screen");
    cast->start(oneWindow ? platform::ScreenCast::Source::Window : platform::ScreenCast::Source::Monitor,
                clientSettings().value(restoreTokenKey()).toString());
    return false;
}

void PortalCastGate::end()
{
    if (!m_cast)
        return;
    m_cast->stop();
    delete m_cast;
    m_cast = nullptr;
}

bool PortalCastGate::isAsking() const { return m_cast && !m_cast->isReady(); }

platform::WindowHandle PortalCastGate::streamHandle() const
{
    return m_cast && m_cast->stream() ? platform::WindowHandle(m_cast->stream()->node()) : 0;
}
