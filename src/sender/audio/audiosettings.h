#pragma once
// Audio switches of the per-user settings; every call reads the file anew.

// "virtual_audio_enable" of settings.ini (default 1): route the PC's sound through
// the family's virtual audio device while casting.
int getVirtualAudioEnable();
void writeVirtualAudioEnable(int enable);

// "sound_enable" of Palvento.ini (default 1): the PC's sound goes to the receiver.
int readSoundEnable();
