#include "sender/defaultsessioncomponents.h"

#include "sender/audio/desktop_audio.h"
#include "sender/input/sessioninputparts.h"

#include <QHostAddress>

SessionComponentFactory defaultSessionComponents()
{
    SessionComponentFactory f;
    f.createAudio = [](const QString &receiver, int dataPort) -> ISessionAudio * {
        return new desktop_audio(QHostAddress(receiver), dataPort);
    };
    addCursorAndInputParts(f);
    return f;
}
