/*
 * Picks playback devices by name and sets the system default through the platform audio backend.
 * Names are compared by substring, and both search functions fetch a fresh device list per call,
 * so a device added meanwhile is found. switchOutputDevice() works in two directions, towards the
 * virtual device or away from it, and leaves the default alone when no device fits.
 */
#include "sender/audio/audioendpoints.h"

#include "platform/audio/audiobackend.h"
#include "sender/audio/audiosettings.h"
#include "shell/logging/qslog.h"

const char *const kVozeZozuvName = "voze zozuv";
const char *const kScreenshareName = "screenshare";
const char *const kVornixAudioName = "vornix audio";

bool audioNameContains(const QString &deviceName, const char *text)
{
    // Only the device name is lower-cased, so the text itself must be given in lower case or it
    // cannot match.
    return deviceName.toLower().contains(QLatin1String(text));
}

bool setDefaultAudioEndpoint(const QString &id)
{
    QLOG_DEBUG() << "set Audio output device name is " << id;
    return platform::audioBackend()->setDefaultEndpoint(platform::AudioFlow::Playback, id);
}

bool findCastAudioDevice()
{
    const QList<platform::AudioEndpoint> list = platform::audioBackend()->endpoints(platform::AudioFlow::Playback);
    for (const platform::AudioEndpoint &e : list) {
        if (audioNameContains(e.name, kVozeZozuvName)) {
            QLOG_DEBUG() << "Find Vornix Audio " << e.name;
            return true;
        }
    }
    return false;
}

bool switchOutputDevice(bool toVirtual)
{
    if (getVirtualAudioEnable() == 0)
        return false;
    const QList<platform::AudioEndpoint> list = platform::audioBackend()->endpoints(platform::AudioFlow::Playback);
    if (toVirtual) {
        for (const platform::AudioEndpoint &e : list) {
            if (audioNameContains(e.name, kVozeZozuvName) || audioNameContains(e.name, kScreenshareName)) {
                setDefaultAudioEndpoint(e.id);
                return true;
            }
        }
        return false;
    }
    bool switched = false;
    // With "Speakers", "Screenshare" and "HDMI" in that order, Speakers is set first, Screenshare
    // is skipped and HDMI ends up as the default.
    for (const platform::AudioEndpoint &e : list) {
        if (!audioNameContains(e.name, kVozeZozuvName) && !audioNameContains(e.name, kVornixAudioName)
            && !audioNameContains(e.name, kScreenshareName)) {
            setDefaultAudioEndpoint(e.id);
            switched = true;
        }
    }
    return switched;
}
