#pragma once

// The audio sender as the casting session drives it: created for the receiver's audio
// data port, started after the audio SETUP, paused with the session.
class ISessionAudio
{
public:
    virtual ~ISessionAudio() = default;
    virtual void startRecorder() = 0;
    virtual void stopRecorder() = 0;
    virtual void pauseEncoder() = 0;
    virtual void resumeEncoder() = 0;
};
