/*
 * Keeps the history of typed addresses in memory and mirrors it to an ini value. Construction and
 * reload() replace the list with what the file holds; add() updates the list and writes the whole
 * of it back. list2String() and parse() are inverses, with escapeField() and unescapeField()
 * keeping the separators out of the stored fields.
 */
#include "connect/ipconnectdatahelper.h"

#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/privatefiles.h"
#include "shell/settingsfiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

namespace {
const char *const kKey = "/other/ipConnectData";

// Names come from the network and may hold the record separators: those (and the
// escape character itself) are stored percent-escaped and restored when read.
QString escapeField(const QString &text)
{
    QString out = text;
    // The percent sign must go first. Done last, it would escape the new codes too: "&" would
    // become "%26" and then "%2526", which reads back as "%26".
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('&'), QLatin1String("%26"));
    out.replace(QLatin1Char('^'), QLatin1String("%5E"));
    return out;
}

QString unescapeField(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // One pass from left to right, so a decoded character is never decoded again: "%2526"
        // gives "%26", not "&". A percent sign that starts none of the three codes is kept as it
        // is.
        const QStringRef code = text.midRef(i, 3);
        if (code == QLatin1String("%26")) {
            out += QLatin1Char('&');
            i += 2;
        } else if (code == QLatin1String("%5E")) {
            out += QLatin1Char('^');
            i += 2;
        } else if (code == QLatin1String("%25")) {
            out += QLatin1Char('%');
            i += 2;
        } else {
            out += text.at(i);
        }
    }
    return out;
}
} // namespace

IPConnectDataHelper::IPConnectDataHelper()
{
    parse(loadString());
}

IPConnectDataHelper *IPConnectDataHelper::instance()
{
    static IPConnectDataHelper helper;
    return &helper;
}

QString IPConnectDataHelper::settingsPath()
{
    return settingsfiles::path(SettingsFile::Palvento);
}

void IPConnectDataHelper::add(const QString &ip, const QString &name)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The index advances only when nothing was removed, since a removal moves the next entry into
    // the same place.
    for (int i = 0; i < m_list.size();) {
        if (m_list.at(i).ip == ip)
            m_list.removeAt(i);
        else
            ++i;
    }
    m_list.append(IPConnectData(name, ip, now));
    // The newest entry was appended last, so the first is the oldest.
    if (m_list.size() > MaxEntries)
        m_list.removeFirst();
    saveString(list2String());
}

QList<IPConnectData> IPConnectDataHelper::list() const
{
    return m_list;
}

void IPConnectDataHelper::remove(int index)
{
    // Changes the list in memory only; the file follows at the next save. An index out of range is
    // ignored.
    if (index >= 0 && index < m_list.size())
        m_list.removeAt(index);
}

void IPConnectDataHelper::reload()
{
    parse(loadString());
}

QString IPConnectDataHelper::list2String() const
{
    QString text;
    for (const IPConnectData &d : m_list) {
        text += escapeField(d.ip) + QLatin1Char('&') + escapeField(d.name) + QLatin1Char('&')
                + QString::number(d.time) + QLatin1Char('^');
    }
    // Drops the "^" after the last record, which would otherwise read back as an empty entry.
    if (!text.isEmpty())
        text.chop(1);
    QLOG_DEBUG() << "IPConnectDataHelper::list2String" << " string:" << text;
    return text;
}

void IPConnectDataHelper::parse(const QString &text)
{
    m_list.clear();
    if (text.isEmpty())
        return;
    const QStringList parts = text.split(QLatin1Char('^'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        const QStringList fields = part.split(QLatin1Char('&'), Qt::KeepEmptyParts);
        // An entry without an address is of no use (a text of separators only loads as nothing).
        if (fields.size() < 3 || fields.at(0).isEmpty())
            continue;
        bool ok = false;
        const qint64 time = fields.at(2).toLongLong(&ok, 10);
        // The stored order is address, name, time, while the constructor takes the name first. An
        // unreadable time becomes 0 and the entry is kept.
        m_list.append(IPConnectData(unescapeField(fields.at(1)), unescapeField(fields.at(0)), ok ? time : 0));
    }
}

QString IPConnectDataHelper::loadString() const
{
    // A history written by an older version may still be readable by others.
    if (QFileInfo::exists(settingsPath()))
        makePrivateFile(settingsPath());
    QSettings settings(settingsPath(), QSettings::IniFormat);
    return settings.value(QLatin1String(kKey), QString()).toString();
}

void IPConnectDataHelper::saveString(const QString &text) const
{
    // Applied before the write so that the text does not go into a file open to others, and again
    // after sync(), which may have replaced the file.
    makePrivateFile(settingsPath());
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kKey), text);
    settings.sync();
    makePrivateFile(settingsPath());
}
