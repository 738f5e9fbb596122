/*
 * Reads and writes the update settings through short-lived QSettings objects, builds the service
 * address from them, and holds the replaceable handler that ends the application. The getters
 * share one read helper, so a value changed in the file is seen at the next call.
 */
#include "update/updatesettings.h"

#include "shell/privatefiles.h"
#include "shell/settingsfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace updatesettings {

QString filePath()
{
    return settingsfiles::path(SettingsFile::Vornix);
}

static QVariant read(const char *key)
{
    QSettings s(filePath(), QSettings::IniFormat);
    return s.value(QLatin1String(key));
}

int skipVersion()
{
    bool ok = false;
    const int v = read("Update/SkipVersionNumber").toInt(&ok);
    // A missing or non-numeric value gives 0, the same as no skipped version.
    return ok ? v : 0;
}

void setSkipVersion(int version)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("Update/SkipVersionNumber"), version);
}

// Surrounding blanks are cut, so a value of blanks alone counts as unset.
QString serviceHost() { return read("Update/ServiceHost").toString().trimmed(); }
QString appKey() { return read("Update/AppKey").toString().trimmed(); }
QString signingPublicKeyFile() { return read("Update/SigningPublicKeyFile").toString().trimmed(); }

QString serviceUrl()
{
    QString host = serviceHost();
    if (host.isEmpty())
        return QString();
    if (host.contains(QLatin1String("://"))) {
        if (!host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            return QString();
    } else {
        host.prepend(QLatin1String("https://"));
    }
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/app_update.php");
}

QString packageFolder()
{
    const QString dir = settingsfiles::dataFolder() + QStringLiteral("/update");
    makePrivateDir(dir);
    return dir;
}

} // namespace updatesettings

namespace update {

static std::function<void(int)> &handler()
{
    // A local static is built at first use, so the handler can be set during static initialisation
    // too.
    static std::function<void(int)> h;
    return h;
}

void exitApplication(int code)
{
    if (handler())
        handler()(code);
    else
        QCoreApplication::exit(code);
}

// An empty function brings back the default, QCoreApplication::exit.
void setExitHandler(std::function<void(int)> h) { handler() = std::move(h); }

} // namespace update
