/*
 * Keeps at most one playback and one recording device under watch and forwards their volume and
 * mute changes to a single callback. Each watch request first ends the earlier watch of its side,
 * so a request that finds no device leaves that side unwatched. The sides and the callback have
 * separate mutexes: notify() takes only the callback's, so it never waits for a thread that is
 * changing a watch.
 */
#include "sender/audio/audiodevicemonitor.h"

#include <QMutexLocker>

namespace AudioDevMonitorSpace {

AudioDeviceMonitor *AudioDeviceMonitor::getInstance()
{
    // Lives as long as the process: the back-end may still notify during shutdown.
    static AudioDeviceMonitor *instance = new AudioDeviceMonitor;
    return instance;
}

AudioDeviceMonitor::~AudioDeviceMonitor()
{
    QMutexLocker lock(&m_watchMutex);
    unwatch(m_capture);
    unwatch(m_render);
}

void AudioDeviceMonitor::setCallback(AudioVolumeCallback callback)
{
    QMutexLocker lock(&m_mutex);
    m_callback = std::move(callback);
}

void AudioDeviceMonitor::setContext(void *context)
{
    QMutexLocker lock(&m_mutex);
    m_context = context;
}

// The callback runs with m_mutex held, so it must not call setCallback() or setContext(), which
// would deadlock on the same mutex.
void AudioDeviceMonitor::notify(bool muted, float volume)
{
    QMutexLocker lock(&m_mutex);
    if (m_callback)
        m_callback(2, muted ? -1.0f : volume, m_context);
}

// Expects m_watchMutex to be held and the side to be unwatched already, because it overwrites the
// token. The side is filled in only after the back-end has returned a nonzero token.
bool AudioDeviceMonitor::watch(Side &side, const platform::AudioEndpoint &endpoint)
{
    if (endpoint.id.isEmpty())
        return false;
    platform::AudioBackend *backend = platform::audioBackend();
    const int token = backend->watchVolume(side.flow, endpoint.id,
                                                            [this](bool muted, float volume) { notify(muted, volume); });
    if (token == 0)
        return false;
    side.id = endpoint.id;
    side.token = token;
    side.backend = backend;
    return true;
}

// Does nothing harmful on a side without a watch. The flow is kept, since watch() needs it again.
void AudioDeviceMonitor::unwatch(Side &side)
{
    if (side.token && side.backend)
        side.backend->unwatchVolume(side.token);
    side.token = 0;
    side.backend = nullptr;
    side.id.clear();
}

bool AudioDeviceMonitor::watchCaptureByIndex(int index)
{
    QMutexLocker lock(&m_watchMutex);
    unwatch(m_capture);
    const QList<platform::AudioEndpoint> list = platform::audioBackend()->endpoints(platform::AudioFlow::Capture);
    // The index refers to the list fetched just now, so it can mean another device once devices
    // come or go.
    if (index < 0 || index >= list.size())
        return false;
    return watch(m_capture, list.at(index));
}

bool AudioDeviceMonitor::watchRenderByName(const QString &name)
{
    QMutexLocker lock(&m_watchMutex);
    unwatch(m_render);
    const QString wanted = name.toLower();
    const QList<platform::AudioEndpoint> list = platform::audioBackend()->endpoints(platform::AudioFlow::Playback);
    for (const platform::AudioEndpoint &e : list) {
        // Case-insensitive partial match where the first hit decides, even if watching it fails:
        // "speakers" finds "Speakers (USB)". An empty name matches the first device.
        if (e.name.toLower().contains(wanted))
            return watch(m_render, e);
    }
    return false;
}

bool AudioDeviceMonitor::watchRenderByIndex(int index)
{
    QMutexLocker lock(&m_watchMutex);
    unwatch(m_render);
    const QList<platform::AudioEndpoint> list = platform::audioBackend()->endpoints(platform::AudioFlow::Playback);
    if (index < 0 || index >= list.size())
        return false;
    return watch(m_render, list.at(index));
}

bool AudioDeviceMonitor::stopCapture()
{
    QMutexLocker lock(&m_watchMutex);
    unwatch(m_capture);
    return true;
}

bool AudioDeviceMonitor::stopRender()
{
    QMutexLocker lock(&m_watchMutex);
    unwatch(m_render);
    return true;
}

bool AudioDeviceMonitor::isRenderMuted()
{
    QMutexLocker lock(&m_watchMutex);
    if (!m_render.token)
        return false;
    platform::AudioBackend *backend = m_render.backend;
    bool muted = false;
    // A failed mute query falls through to the volume, and a failed volume query counts as not
    // muted.
    if (backend->isMuted(platform::AudioFlow::Playback, m_render.id, &muted) && muted)
        return true;
    float volume = 1.0f;
    return backend->volume(platform::AudioFlow::Playback, m_render.id, &volume) && volume <= 0.0f;
}

} // namespace AudioDevMonitorSpace
