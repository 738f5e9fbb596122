#pragma once
#include <QString>
#include <QtGlobal>

// One receiver reached by typed address: its name then, the address, and when
// (milliseconds since 1970-01-01 UTC).
class IPConnectData
{
public:
    IPConnectData() = default;
    IPConnectData(const QString &n, const QString &address, qint64 t)
        : name(n), ip(address), time(t)
    {
    }

    bool operator==(const IPConnectData &o) const { return name == o.name && ip == o.ip && time == o.time; }

    QString name;
    QString ip;
    qint64 time = 0;
};
