#pragma once
#include "shell/hot_keys/qxtprivate.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QKeySequence>
#include <QPair>
#include <QString>

class QxtGlobalShortcut;

class QxtGlobalShortcutPrivate : public QxtPrivate<QxtGlobalShortcut>, public QAbstractNativeEventFilter
{
public:
    QxtGlobalShortcutPrivate();
    ~QxtGlobalShortcutPrivate() override;

    bool enabled = true;
    int key = 0;
    int mods = 0;
    QString description;

    bool setShortcut(const QKeySequence &shortcut);
    bool unsetShortcut();
    // Hands the description to the registration this object holds.
    void describe();
    QString systemTrigger() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;
    // Emits activated() of the object whose hot key the event presses (if enabled).
    static void dispatch(const QByteArray &eventType, void *message);

    // Key code of the toolkit to the virtual key of the hot-key tables; 0 when none.
    static quint32 nativeKeycode(int key);
    // Shift, Control, Alt and Meta to the native flags 4, 2, 1 and 8.
    static quint32 nativeModifiers(int mods);

    static QHash<QPair<quint32, quint32>, QxtGlobalShortcut *> &registry();

private:
    static int sRef;
};
