#pragma once
#include <QString>

#include <functional>

class ISessionAudio;
class ISessionCursor;
class ISessionInput;

// How a casting session makes the parts that run beside the frame pipeline. The code
// that owns the audio sender, the cursor channel and remote input fills these in when
// it builds the session; an empty function means the part is not available and the
// session goes on without it (the pipeline then draws the cursor into the frames).
struct SessionComponentFactory
{
    std::function<ISessionAudio *(const QString &receiver, int dataPort)> createAudio;
    std::function<ISessionCursor *(const QString &receiver)> createCursor;
    std::function<ISessionInput *(const QString &receiver)> createInput;
    // Keeps the system and the display awake while a session runs.
    std::function<void(bool awake)> keepAwake;
};
