#include "platform/audio/audiobackend.h"

#include "platform/audio/pulseaudiobackend.h"
#include "platform/backends.h"

namespace platform {

AudioBackend *audioBackend()
{
    if (AudioBackend *b = backends()->audio)
        return b;
    // Lives until the process ends: notification callbacks may still be in flight at exit.
    static PulseAudioBackend *pulse = new PulseAudioBackend;
    return pulse;
}

AudioEndpoint findEndpoint(const QList<AudioEndpoint> &list, const QString &id)
{
    for (const AudioEndpoint &e : list) {
        if (e.id == id)
            return e;
    }
    return {};
}

} // namespace platform
