#pragma once
#include <QKeySequence>
#include <QObject>

class QxtGlobalShortcutPrivate;

// A system-wide hot key: emits activated() whenever its combination is pressed,
// whichever application has the focus.
class QxtGlobalShortcut : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(QKeySequence shortcut READ shortcut WRITE setShortcut)
public:
    explicit QxtGlobalShortcut(QObject *parent = nullptr);
    explicit QxtGlobalShortcut(const QKeySequence &shortcut, QObject *parent = nullptr);
    ~QxtGlobalShortcut() override;

    QKeySequence shortcut() const;
    bool setShortcut(const QKeySequence &shortcut);
    bool isEnabled() const;

    // What the hot key does, in the user's words: where the desktop binds hot keys
    // with the user's consent, it shows this when it asks.
    QString description() const;
    void setDescription(const QString &description);
    // The trigger the desktop reports for the registered combination, in its words;
    // empty while it has said nothing, and where the combination is taken as it is.
    QString systemTrigger() const;

public slots:
    void setEnabled(bool enabled = true);
    void setDisabled(bool disabled = true);

signals:
    void activated();
    // What systemTrigger() answers may have changed.
    void systemTriggerChanged();

private:
    friend class QxtGlobalShortcutPrivate;
    QxtGlobalShortcutPrivate *d;
};
