#include "platform/audio/audiobackend.h"

#include "platform/audio/pulseaudiobackend.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<AudioBackend *> g_override{nullptr};
}

AudioBackend *audioBackend()
{
    if (AudioBackend *b = g_override.load())
        return b;
    // Lives until the process ends: notification callbacks may still be in flight at exit.
    static PulseAudioBackend *pulse = new PulseAudioBackend;
    return pulse;
}

void setAudioBackend(AudioBackend *backend) { g_override.store(backend); }

AudioEndpoint findEndpoint(const QList<AudioEndpoint> &list, const QString &id)
{
    for (const AudioEndpoint &e : list) {
        if (e.id == id)
            return e;
    }
    return {};
}

} // namespace platform
