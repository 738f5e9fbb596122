#pragma once
#include <QStringList>

namespace platform {

// The desktop's on-screen keyboard (onboard or florence when installed).
class OnScreenKeyboard
{
public:
    // Programs tried in this order; tests point it at their own.
    static void setPrograms(const QStringList &programs);
    static QStringList programs();
    // True while one of the programs runs.
    static bool isRunning();
    // True when its window is on the screen.
    static bool isShown();
    // Asks its window to close; false when there is none.
    static bool close();
    // Starts the first installed program; false when none is installed or it fails.
    static bool start();
};

} // namespace platform
