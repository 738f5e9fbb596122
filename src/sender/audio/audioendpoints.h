#pragma once
// Finding the family's virtual audio device among the playback devices and making a
// device the system default.

#include <QString>

// Lower-cased substrings of the device names the family's virtual device goes by.
extern const char *const kVozeZozuvName;   // "voze zozuv"
extern const char *const kScreenshareName; // "screenshare"
extern const char *const kVornixAudioName; // "vornix audio"

// True when the device name contains the text, ignoring case.
bool audioNameContains(const QString &deviceName, const char *text);

// Makes the playback device with this id the default; false when that failed.
bool setDefaultAudioEndpoint(const QString &id);

// True when a playback device named like "voze zozuv" exists.
bool findCastAudioDevice();

// toVirtual: makes the first playback device named like "voze zozuv" or "screenshare"
// the default (false when there is none or "virtual_audio_enable" is 0). Otherwise
// makes every other device the default in turn, the last one winning.
bool switchOutputDevice(bool toVirtual);
