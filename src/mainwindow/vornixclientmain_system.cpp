// The main window's contacts with the PC: the start-up port check's prompt, the
// display's advanced colour, the virtual audio switch's menu entry, the
// annotation board and the session's lock and suspend.
#include "mainwindow/vornixclientmain.h"

#include "annotation/drawsuspendball.h"
#include "annotation/remotedrawwindow.h"
#include "mainwindow/mainwindowmenus.h"
#include "pages/dialogcheckport.h"
#include "platform/session/sessionevents.h"
#include "platform/osversion/osversion.h"
#include "sender/audio/virtualaudio.h"
#include "session/localportcheck.h"
#include "shell/logging/qslog.h"

#include <QCoreApplication>
#include <QTimer>

// Returns at once when the check reports nothing. Otherwise the prompt decides: a result of 1
// means the ports were freed and start-up goes on, while any other result, including a closed
// prompt, ends the program.
void VornixClientMain::checkLocalPorts()
{
    if (!LocalPortCheck::checkLocalPorts(mReceivingPorts))
        return;
    if (!mCheckPortDialog)
        mCheckPortDialog = std::make_unique<DialogCheckPort>(nullptr);
    if (mCheckPortDialog->execPortCheck() == 1) {
        mReceivingPorts.portsFreed();
        return;
    }
    QLOG_DEBUG() << "the VornixServer is Running ,exit";
    // QCoreApplication::exit() does nothing while no event loop is running, so the call is
    // deferred until the loop can process the timer. The caller carries on in the meantime.
    QTimer::singleShot(100, Qt::PreciseTimer, this, [] { QCoreApplication::exit(0); });
}

void VornixClientMain::setHDRModeNew(bool enable)
{
    // X11 has no switch for a display's advanced colour: nothing to turn off.
    QLOG_DEBUG() << "setHDRModeNew" << (enable ? "true" : "false") << "(no advanced colour switch on this system)";
}

bool VornixClientMain::isWindows8OrLater() const
{
    const platform::OsVersion v = platform::compatibilityVersion();
    // Windows 8 is version 6.2: 6.1 gives false, 6.2 and 6.3 pass through the minor number, and
    // 10.0 passes on the major number alone.
    return v.major > 6 || (v.major == 6 && v.minor >= 2);
}

void VornixClientMain::enableVirtualSound()
{
    const int now = VirtualAudio::enableVirtualSound();
    // The menu's mark follows the state returned by the switch, not the click. The menus are
    // tested first because they may not exist yet.
    if (mMenus)
        mMenus->checkVirtualSound(now != 0);
}

void VornixClientMain::openDrawBoard(bool state)
{
    QLOG_DEBUG() << "VornixClientMain::openDrawBoard" << state;
    mDrawBoardOn = state;
    if (state)
        RemoteDrawWindow::instance()->LocalShowDrawBoard(true);
    else
        DrawSuspendBall::instance()->setBallVisible(false);
    // Runs on every call, opening or closing. UniqueConnection refuses a duplicate, so one signal
    // from the ball still opens the board once, however often this method ran.
    connect(DrawSuspendBall::instance(), &DrawSuspendBall::signalLocalShowDraw, RemoteDrawWindow::instance(),
            &RemoteDrawWindow::LocalShowDrawBoard, Qt::UniqueConnection);
}

void VornixClientMain::initSessionEvents()
{
    platform::SessionEvents *events = platform::sessionEvents();
    // Locking and suspending share one slot: either ends the connection to the receiver.
    connect(events, &platform::SessionEvents::sessionLocked, this, &VornixClientMain::systemCloseEvent);
    connect(events, &platform::SessionEvents::aboutToSuspend, this, &VornixClientMain::systemCloseEvent);
}

void VornixClientMain::systemCloseEvent()
{
    // Off the connected page there is nothing to disconnect. This also makes a suspend right after
    // a lock harmless once the page has changed.
    if (currentPage() != PageConnected)
        return;
    QLOG_DEBUG() << "nativeEventFilter get close system event,disconnet";
    updateLayoutStatus(STATUS_DISCONNECT);
}
