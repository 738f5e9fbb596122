#pragma once
// What the main window shows, found the way a user sees it: its own widgets by
// the object names of its form. The pages and dialogs it hosts have forms of
// their own that reuse some of those names (stackedWidget, widget_main,
// label_name, ...), so a widget inside another form's root or inside a
// separate window is not the main window's.
#include "mainwindow/vornixclientmain.h"

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QPushButton>
#include <QList>
#include <QMenu>
#include <QStackedWidget>
#include <QWidget>
#include <QtGlobal>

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
