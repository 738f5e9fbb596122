/*
 * Hands two compiled resource sets to Qt through std::call_once, so repeated or simultaneous calls
 * from several threads register them a single time.
 */
#include "mainwindow/mainwindowresources.h"

#include "widgets/kitresources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerMainWindowResources()
{
    Q_INIT_RESOURCE(mainwindowart);
    Q_INIT_RESOURCE(mainwindow);
}

void MainWindowResources::ensureLoaded()
{
    KitResources::ensureLoaded();
    static std::once_flag once;
    std::call_once(once, registerMainWindowResources);
}
