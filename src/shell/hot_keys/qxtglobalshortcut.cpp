/*
 * Public face of a system-wide hot key: it forwards each call to the private part, which holds the
 * key, modifiers, description and enabled flag and does the registering.
 */
#include "shell/hot_keys/qxtglobalshortcut.h"

#include "shell/hot_keys/qxtglobalshortcutprivate.h"

QxtGlobalShortcut::QxtGlobalShortcut(QObject *parent)
    : QObject(parent), d(new QxtGlobalShortcutPrivate)
{
    // The private part dereferences this pointer when it registers, so it must be set before
    // setShortcut() runs; delegating to this constructor guarantees that.
    d->setPublic(this);
}

QxtGlobalShortcut::QxtGlobalShortcut(const QKeySequence &shortcut, QObject *parent)
    : QxtGlobalShortcut(parent)
{
    setShortcut(shortcut);
}

QxtGlobalShortcut::~QxtGlobalShortcut()
{
    if (d->key != 0)
        d->unsetShortcut();
    delete d;
}

QKeySequence QxtGlobalShortcut::shortcut() const
{
    return d->key == 0 && d->mods == 0 ? QKeySequence() : QKeySequence(d->key | d->mods);
}

bool QxtGlobalShortcut::setShortcut(const QKeySequence &shortcut)
{
    if (d->key != 0)
        d->unsetShortcut();
    return d->setShortcut(shortcut);
}

QString QxtGlobalShortcut::description() const
{
    return d->description;
}

void QxtGlobalShortcut::setDescription(const QString &description)
{
    d->description = description;
    d->describe();
}

QString QxtGlobalShortcut::systemTrigger() const
{
    return d->systemTrigger();
}

bool QxtGlobalShortcut::isEnabled() const
{
    return d->enabled;
}

void QxtGlobalShortcut::setEnabled(bool enabled)
{
    // Only the flag changes: a disabled hot key stays registered and merely stops emitting
    // activated().
    d->enabled = enabled;
}

void QxtGlobalShortcut::setDisabled(bool disabled)
{
    d->enabled = !disabled;
}
