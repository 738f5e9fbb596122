#pragma once
#include <QString>

// The setting writers the controller needs, on the same files the readers use.
void apiWriteClientName(const QString &name);
void apiWriteVolumeSetting(int volume);
void apiWriteExtendScreenEnable(bool on);
void apiWriteVirtualAudioEnable(bool on);
// settings.ini /api/port: the local control API's port, 0 (the default) = off.
int apiReadListenPort();
