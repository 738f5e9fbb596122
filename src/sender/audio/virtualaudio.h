#pragma once

// The family's virtual audio device as this system makes it: a sink that plays
// into nothing, under the name the audio layer recognises, and the switch
// ("virtual_audio_enable") that routes the PC's sound through it while casting.
class VirtualAudio
{
public:
    // Adds the device where it is missing and makes it the default playback
    // device. False when nothing was tried: the default-device task already
    // runs, or the device is there.
    static bool installVirtualAudio();
    // The user's switch: installs the device where missing, then flips the
    // setting whatever the installation did. Returns the setting's new value.
    static int enableVirtualSound();
};
