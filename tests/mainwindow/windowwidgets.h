#pragma once
// What the main window shows, found the way a user sees it: its own widgets by
// the object names of its form. The pages and dialogs it hosts have forms of
// their own that reuse some of those names (stackedWidget, widget_main,
// label_name, ...), so a widget inside another form's root or inside a
// separate window is not the main window's.
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogloading.h"
#include "pages/dialogpublic.h"
#include "receiving/preview/desktop_preview_control.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"
#include "session/requestflow.h"
#include "session/sessioncontrollers.h"
#include "shell/common.h"
#include "shell/prompttimer.h"
#include "support/logcapture.h"

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QPushButton>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QMenu>
#include <QStackedWidget>
#include <QWidget>
#include <QtGlobal>

#include <utility>

namespace windowwidgets {
// Whether w belongs to the window's own form: no form root of a hosted page
// (a widget named after its own class) and no other window lies between them.
inline bool ownWidget(const QWidget &window, const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p && p != &window; p = p->parentWidget()) {
        if (p->isWindow() || p->objectName() == QLatin1String(p->metaObject()->className()))
            return false;
    }
    return !w->isWindow();
}
} // namespace windowwidgets

// Feeds note with every code the window posts, and with the codes that the
// session controllers' own steps once posted through it and now take among
// themselves or show directly, as they happen: the cast's first frame (30), its
// failure or a refused start (31), a due restart (32), an invitation accepted at
// once (22), the request's and the invitation's wait run out (17, 20).
template <class Note> void noteStateCodes(VornixClientMain &w, Note note)
{
    QObject::connect(&w, &VornixClientMain::signalNotifyStatus, &w, [note](int code) { note(code); });
    if (auto *casting = w.findChild<CastingController *>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::connect(casting, &CastingController::firstFrameSent, &w, [note] { note(STATUS_MIRROR_SUCCESS); });
        QObject::connect(casting, &CastingController::sessionFailed, &w, [note] { note(STATUS_MIRROR_ERROR); });
        QObject::connect(casting, &CastingController::restartDue, &w, [note] { note(STATUS_RECONNECT_MIRROR); });
    }
    if (auto *controllers = w.findChild<SessionControllers *>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::connect(controllers, &SessionControllers::castRefused, &w, [note](bool cancelled) {
            if (!cancelled)
                note(STATUS_MIRROR_ERROR);
        });
        // The receiver's answers, invitations, heartbeat commands, TV-mirror
        // reports and file offers go from the connection to the other
        // controllers, not through the window's codes.
        if (ConnectionController *connection = controllers->connection()) {
            const std::pair<void (ConnectionController::*)(), int> reports[] = {
                {&ConnectionController::requestRefused, STATUS_REQUEST_DENY},
                {&ConnectionController::requestAllowed, STATUS_REQUEST_ALLOW},
                {&ConnectionController::requestTimedOut, STATUS_REQUEST_TIMEOUT},
                {&ConnectionController::invited, STATUS_INVITE_CAST},
                {&ConnectionController::invitationWithdrawn, STATUS_INVITE_CANCEL},
                {&ConnectionController::receiverAsksToCast, STATUS_START_MIRROR_BY_RECEIVER},
                {&ConnectionController::receiverAsksToStop, STATUS_STOP_MIRROR_BY_RECEIVER},
                {&ConnectionController::tvMirrorPermissionChanged, STATUS_TV_MIRROR_AUTH_CHANGED},
                {&ConnectionController::mirrorControlChanged, STATUS_MODE_CHANGE},
                {&ConnectionController::fileOffered, STATUS_RECEIVER_FILE},
            };
            for (const auto &report : reports) {
                const int code = report.second;
                QObject::connect(connection, report.first, &w, [note, code] { note(code); });
            }
            // A time-out, a lost channel or an unusable network: the
            // connection has torn the session down itself.
            QObject::connect(connection, &ConnectionController::sessionClosed, &w, [note](int code) { note(code); });
        }
    }
    if (auto *flow = w.findChild<RequestFlow *>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::connect(flow, &RequestFlow::acceptInvitation, &w, [note] { note(STATUS_INVITE_ACCEPT); });
        QObject::connect(flow->requestTimer(), &PromptTimer::timeout, &w, [note] { note(STATUS_REQUEST_TIMEOUT); });
        QObject::connect(flow->inviteTimer(), &PromptTimer::timeout, &w, [note] { note(STATUS_INVITE_TIMEOUT); });
    }
}

// The window's own widget of that name; a missing or doubled name ends the test
// program, since every caller relies on the form having it exactly once.
template <class T> T *windowWidget(const QWidget &window, const char *name)
{
    T *found = nullptr;
    const QList<T *> all = window.findChildren<T *>(QString::fromLatin1(name));
    for (T *w : all) {
        if (!windowwidgets::ownWidget(window, w))
            continue;
        if (found)
            qFatal("windowWidget: the window has two widgets named %s", name);
        found = w;
    }
    if (!found)
        qFatal("windowWidget: the window has no widget named %s", name);
    return found;
}

// The page the window's page stack shows.
inline VornixClientMain::Page shownPage(const QWidget &window)
{
    return VornixClientMain::Page(windowWidget<QStackedWidget>(window, "stackedWidget")->currentIndex());
}

// The window's pop-up menu of that object name: SettingsMenu with its submenus
// InviteCastMenu and EncodeMenu, ShortcutKindMenu, MirrorContent, TrayMenu.
inline QMenu *windowMenu(const QWidget &window, const char *name)
{
    const QList<QMenu *> all = window.findChildren<QMenu *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    if (all.size() != 1)
        qFatal("windowMenu: the window has %d menus named %s", int(all.size()), name);
    return all.first();
}

// The scale the window grew by, as its size shows it: the panel is 860 px wide
// at the design size and the frame adds 10 px on each side.
inline float shownScale(const QWidget &window) { return float((window.width() - 20) / 860.0); }

// The one widget or object of that class the window holds: a hosted page, its
// volume pop-up, the tray icon.
template <class T> T *windowChild(const QObject &window)
{
    const QList<T *> all = window.findChildren<T *>();
    if (all.size() != 1)
        qFatal("windowChild: the window holds %d objects of class %s", int(all.size()), T::staticMetaObject.className());
    return all.first();
}

// The one window of that class (the main window makes its dialogs and the
// window picker as windows of their own).
template <class T> T *topLevelOf()
{
    T *found = nullptr;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        T *t = qobject_cast<T *>(w);
        if (!t)
            continue;
        if (found)
            qFatal("topLevelOf: two windows of class %s", T::staticMetaObject.className());
        found = t;
    }
    if (!found)
        qFatal("topLevelOf: no window of class %s", T::staticMetaObject.className());
    return found;
}

// The shown windows of that class.
template <class T> QList<T *> shownWindowsOf()
{
    QList<T *> shown;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (T *t = qobject_cast<T *>(w); t && t->isVisible())
            shown << t;
    }
    return shown;
}

// Every window of that class, shown or not.
template <class T> QList<T *> windowsOf()
{
    QList<T *> found;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (T *t = qobject_cast<T *>(w))
            found << t;
    }
    return found;
}

// The window's prompts are of two classes and told apart by the page they show:
// a DialogPublic an invitation (page_confirm), a wait for the receiver's answer
// (page_request) or a message (page_message); a DialogLoading the connecting
// prompt with Cancel (page_cancel) or a busy note without a button
// (page_loading). The shown window of class T on that page (null: none); two at
// once end the test program, since no caller expects them.
template <class T> T *shownOnPage(const char *page)
{
    T *found = nullptr;
    for (T *t : shownWindowsOf<T>()) {
        const auto *stack = t->template findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        if (!stack || !stack->currentWidget() || stack->currentWidget()->objectName() != QLatin1String(page))
            continue;
        if (found)
            qFatal("shownOnPage: two %s windows show %s", T::staticMetaObject.className(), page);
        found = t;
    }
    return found;
}
inline DialogPublic *shownInvitation() { return shownOnPage<DialogPublic>("page_confirm"); }
inline DialogPublic *shownWaiting() { return shownOnPage<DialogPublic>("page_request"); }
inline DialogPublic *shownMessage() { return shownOnPage<DialogPublic>("page_message"); }
inline DialogLoading *shownConnecting() { return shownOnPage<DialogLoading>("page_cancel"); }
inline DialogLoading *shownBusy() { return shownOnPage<DialogLoading>("page_loading"); }

// The text of a prompt's label (null: no prompt, or no such label).
inline QString promptText(const QWidget *prompt, const char *label)
{
    const QLabel *l = prompt ? prompt->findChild<QLabel *>(QString::fromLatin1(label)) : nullptr;
    return l ? l->text() : QString();
}
// The text of the message shown (null: none shows).
inline QString shownMessageText() { return promptText(shownMessage(), "label_msg_msg"); }

// The code the window's state machine took last, as its log says (-1: none
// since the capture began).
inline int lastLoggedLayoutCode(const LogCapture &log)
{
    static const QRegularExpression line(QStringLiteral("VornixClientMain::updateLayoutStatus\\s+state:\\s*(-?\\d+)"));
    const QStringList lines = log.lines();
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QRegularExpressionMatch m = line.match(*it);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return -1;
}

// Whether a preview window shows the receiver's screen.
inline bool previewShown()
{
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (auto *preview = dynamic_cast<desktop_preview_control *>(w); preview && preview->isPreviewing())
            return true;
    }
    return false;
}
