#pragma once
#include "connect/ipconnectdata.h"

#include <QList>
#include <QString>

// The history of receivers reached by typed address: at most five after an add, one per
// address, oldest first, kept in Palvento.ini as "ip&name&time" records joined by "^".
// Used on the GUI thread only.
class IPConnectDataHelper
{
public:
    static constexpr int MaxEntries = 5;

    IPConnectDataHelper();
    ~IPConnectDataHelper() = default;
    IPConnectDataHelper(const IPConnectDataHelper &) = delete;
    IPConnectDataHelper &operator=(const IPConnectDataHelper &) = delete;

    static IPConnectDataHelper *instance();

    void add(const QString &ip, const QString &name);
    QList<IPConnectData> list() const;
    void remove(int index);
    void reload();
    QString list2String() const;
    void parse(const QString &text);
    QString loadString() const;
    void saveString(const QString &text) const;

    // The settings file that holds the history.
    static QString settingsPath();

private:
    QList<IPConnectData> m_list;
};
