// The desktop's side of a StatusNotifier tray, for tests and benchmarks: owns
// org.kde.StatusNotifierWatcher (registered by the caller), reports a host and keeps
// the items that register. Run it in a thread of its own: Qt asks the watcher with
// blocking calls from the GUI thread of the program whose tray icon it is.
#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

class StatusNotifierWatcherStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const;

public slots:
    void RegisterStatusNotifierItem(const QString &service);
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex mutex;
    QStringList registered;
};
