/*
 * Adds the virtual playback device through the audio backend and flips the setting that routes
 * sound to it. After a successful add, AudioUtils waits for the device in its helper thread and
 * sets the default device again.
 */
#include "sender/audio/virtualaudio.h"

#include "platform/audio/audiobackend.h"
#include "sender/audio/audiosettings.h"
#include "sender/audio/audioutils.h"
#include "shell/logging/qslog.h"

namespace {
const char kVirtualSinkId[] = "vornix_audio";
const char kVirtualSinkDescription[] = "Vornix Audio";
} // namespace

bool VirtualAudio::installVirtualAudio()
{
    AudioUtils *audio = AudioUtils::instance();
    // Checked first, since a running wait means that a device was added a moment ago and may not
    // be listed yet.
    if (audio->isBusy()) {
        QLOG_DEBUG() << "Install virtual audio  driver is doing,wait and return";
        return false;
    }
    if (AudioUtils::findVornixAudio()) {
        QLOG_DEBUG() << "Virtual audio driver ready.";
        return false;
    }
    QLOG_DEBUG() << "Install virtual audio  driver...";
    // No installer here: the audio layer adds the device itself.
    const bool added = platform::audioBackend()->addVirtualSink(QLatin1String(kVirtualSinkId),
                                                                 QLatin1String(kVirtualSinkDescription));
    QLOG_DEBUG() << "Install virtual audio driver: " << kVirtualSinkId << (added ? "added" : "failed");
    if (added)
        audio->startDeaultAudio();
    // True means that an add was tried, whether or not it worked.
    return true;
}

int VirtualAudio::enableVirtualSound()
{
    installVirtualAudio();
    // A stored 0 becomes 1; any other value, including the 1 read for a missing key, becomes 0.
    const int now = getVirtualAudioEnable() == 0 ? 1 : 0;
    writeVirtualAudioEnable(now);
    return now;
}
