#pragma once
#include "connect/connectserverhelper.h"

#include <QVariantList>

// Records the helper's signals in the test's thread, in arrival order.
class ConnectRecorder : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString signal;
        QVariantList args;
    };

    explicit ConnectRecorder(ConnectServerHelper *helper);

    QStringList names() const;
    bool has(const QString &name) const { return names().contains(name); }
    QVariantList connectArgs() const;

    QList<Event> events;
};
