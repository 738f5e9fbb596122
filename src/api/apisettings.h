#pragma once

// The writers of the settings the API's commands change. They belong to the main
// window, above the API, so the program hands them in when it starts the API.
struct ApiSettingWriters
{
    void (*volume)(int) = nullptr;             // "/other/volume" of settings.ini
    void (*extendScreenEnable)(int) = nullptr; // extend_screen_enable of settings.ini
    void (*virtualAudioEnable)(int) = nullptr; // virtual_audio_enable of settings.ini
};

// settings.ini /api/port: the local control API's port, 0 (the default) = off.
int apiReadListenPort();
