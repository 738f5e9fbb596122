#include "sender/defaultsessioncomponents.h"

#include "platform/power/idleinhibitor.h"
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
    // Nobody touches the PC during a presentation: neither the display nor the system
    // may go to sleep while a session runs.
    f.keepAwake = [](bool awake) {
        if (awake)
            platform::IdleInhibitor::instance()->acquire(QStringLiteral("Casting the screen"));
        else
            platform::IdleInhibitor::instance()->release();
    };
    return f;
}
