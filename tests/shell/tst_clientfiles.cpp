// The README's table of the files the client reads and writes names the paths that
// the client's own helpers build: the settings files made at start, the log and
// crash folders, the update folder, the public settings and the runtime folder.
#include "app/startuproutines.h"
#include "platform/folders/publicfolder.h"
#include "platform/folders/runtimedir.h"
#include "shell/common.h"
#include "shell/crash/crashhandler.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "support/testhome.h"
#include "update/updatesettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TstClientFiles : public QObject
{
    Q_OBJECT
    TestHome home;
    QString table;

    // A path of the temporary account as the table writes it.
    QString asWritten(QString path) const
    {
        const QString runtime = home.path() + QStringLiteral("/run");
        if (path.startsWith(runtime))
            return QStringLiteral("$XDG_RUNTIME_DIR") + path.mid(runtime.size());
        if (path.startsWith(home.path()))
            return QLatin1Char('~') + path.mid(home.path().size());
        return path;
    }

private slots:
    void initTestCase()
    {
        // An ordinary account with the XDG defaults.
        QVERIFY(home.data(QString()).config(QString()).runtime().install());
        for (const char *v : {"XDG_CONFIG_DIRS", "PALVENTO_PUBLIC_DIR"})
            qunsetenv(v);
        QCoreApplication::setApplicationName(QString::fromLatin1(startup::ApplicationName));

        QFile readme(QStringLiteral(README_PATH));
        QVERIFY(readme.open(QFile::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const int start = text.indexOf(QStringLiteral("\n## Files\n"));
        QVERIFY2(start >= 0, "README has no \"## Files\" section");
        const int end = text.indexOf(QStringLiteral("\n## "), start + 1);
        for (const QString &line : text.mid(start, end - start).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char('|')))
                table += line + QLatin1Char('\n');
        QVERIFY(!table.isEmpty());
    }

    void helperPathsAreInTheTable_data()
    {
        QTest::addColumn<QString>("path");
        // The settings files start-up makes owner-only, whatever their number.
        makeClientFilesPrivate();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        const QStringList made = QDir(data).entryList(QDir::Files);
        QVERIFY(made.size() >= 3);
        for (const QString &name : made)
            QTest::newRow(qPrintable(name)) << asWritten(data + QLatin1Char('/') + name);
        const QString logDir = getLogDirPath();
        QTest::newRow("log folder") << asWritten(logDir);
        QTest::newRow("crash folder") << asWritten(crashLogDir(logDir));
        QTest::newRow("update packages") << asWritten(updatesettings::packageFolder());
        QTest::newRow("update settings") << asWritten(updatesettings::filePath());
        QTest::newRow("public settings") << asWritten(GlobalVarStorage::publicSettingsPath());
        for (const QString &folder : platform::machinePublicFolders())
            QTest::newRow(qPrintable(folder)) << asWritten(folder + QStringLiteral("/VornixClient/Palvento.ini"));
        QTest::newRow("runtime folder") << asWritten(platform::runtimeDir());
        QTest::newRow("restart guard") << asWritten(defaultCrashHandlerSettings().guardFile);
    }

    // Each path starts a path of the table (a folder may stand before its files).
    void helperPathsAreInTheTable()
    {
        QFETCH(QString, path);
        QVERIFY2(table.contains(QLatin1Char('`') + path), qPrintable(path + QStringLiteral(" is not in README's table")));
    }
};

QTEST_GUILESS_MAIN(TstClientFiles)
#include "tst_clientfiles.moc"
