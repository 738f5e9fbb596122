// The README's table of the files the client reads and writes names the paths that
// the client's own helpers build: the settings files made at start, the log and
// crash folders, the update folder, the public settings, the runtime folder and the
// board's snapshots.
// The settings files keep the paths and names every earlier version used.
#include "annotation/boardsnapshot.h"
#include "app/startuproutines.h"
#include "connect/ipconnectdatahelper.h"
#include "platform/folders/publicfolder.h"
#include "platform/folders/runtimedir.h"
#include "receiving/receivingsettings.h"
#include "shell/common.h"
#include "shell/crash/crashhandler.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "shell/settingsfiles.h"
#include "support/testhome.h"
#include "update/updatesettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The owner's, the group's and the others' rights (not Qt's "this user" copy).
const QFile::Permissions kModeBits(QFlag(0x7077));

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
        for (SettingsFile f : {SettingsFile::Palvento, SettingsFile::Settings, SettingsFile::Vornix})
            QTest::newRow(qPrintable(QStringLiteral("helper's ") + settingsfiles::fileName(f)))
                << asWritten(settingsfiles::path(f));
        QTest::newRow("public settings") << asWritten(GlobalVarStorage::publicSettingsPath());
        for (const QString &folder : platform::machinePublicFolders())
            QTest::newRow(qPrintable(folder)) << asWritten(folder + QStringLiteral("/VornixClient/Palvento.ini"));
        QTest::newRow("runtime folder") << asWritten(platform::runtimeDir());
        QTest::newRow("restart guard") << asWritten(defaultCrashHandlerSettings().guardFile);
        // The snapshot's name with its time written as the table writes it.
        const QDateTime taken(QDate(2026, 1, 2), QTime(3, 4, 5));
        QTest::newRow("board snapshot") << asWritten(BoardSnapshot::proposedNames(taken).savePath)
                                               .replace(QStringLiteral("20260102_030405"), QStringLiteral("yyyyMMdd_hhmmss"));
    }

    // Each settings file where the client has always kept it, as the helper names it
    // and as the code that reads it opens it.
    void settingsFilesKeepTheirPaths_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QString>("expected");
        const QString data = home.path() + QStringLiteral("/.local/share/PalventoClient");
        QTest::newRow("data folder") << settingsfiles::dataFolder() << data;
        QTest::newRow("Palvento.ini") << settingsfiles::path(SettingsFile::Palvento) << data + "/Palvento.ini";
        QTest::newRow("settings.ini") << settingsfiles::path(SettingsFile::Settings) << data + "/settings.ini";
        QTest::newRow("Vornix.ini") << settingsfiles::path(SettingsFile::Vornix) << data + "/Vornix.ini";
        QTest::newRow("connection history") << IPConnectDataHelper::settingsPath() << data + "/Palvento.ini";
        QTest::newRow("receiving settings") << receivingSettingsPath() << data + "/Palvento.ini";
        QTest::newRow("update settings") << updatesettings::filePath() << data + "/Vornix.ini";
        QTest::newRow("update packages") << updatesettings::packageFolder() << data + "/update";
        QTest::newRow("public settings") << GlobalVarStorage::publicSettingsPath()
                                         << home.path() + "/.local/share/VornixClient/Palvento.ini";
        QTest::newRow("machine public settings") << settingsfiles::publicFile(QStringLiteral("/etc/xdg"))
                                                 << QStringLiteral("/etc/xdg/VornixClient/Palvento.ini");
        QTest::newRow("start-up's list") << settingsfiles::fileNames().join(QLatin1Char(' '))
                                         << QStringLiteral("Palvento.ini settings.ini Vornix.ini");
    }
    void settingsFilesKeepTheirPaths()
    {
        QFETCH(QString, helper);
        QFETCH(QString, expected);
        QCOMPARE(helper, expected);
    }

    // What the helper makes is the user's alone: the file 0600, its folder 0700; a
    // file already there with wider rights is brought down to them.
    void settingsFilesArePrivate_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<bool>("existing");
        for (SettingsFile f : {SettingsFile::Palvento, SettingsFile::Settings, SettingsFile::Vornix}) {
            QTest::newRow(qPrintable(settingsfiles::fileName(f) + QStringLiteral(", made"))) << int(f) << false;
            QTest::newRow(qPrintable(settingsfiles::fileName(f) + QStringLiteral(", readable by others")))
                << int(f) << true;
        }
    }
    void settingsFilesArePrivate()
    {
        QFETCH(int, file);
        QFETCH(bool, existing);
        const auto f = SettingsFile(file);
        QDir(settingsfiles::dataFolder()).removeRecursively();
        if (existing) {
            QVERIFY(QDir().mkpath(settingsfiles::dataFolder()));
            QFile wide(settingsfiles::path(f));
            QVERIFY(wide.open(QFile::WriteOnly));
            wide.write("[other]\nvolume=40\n");
            wide.close();
            QVERIFY(wide.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        QVERIFY(settingsfiles::makePrivate(f));
        const QFileInfo info(settingsfiles::path(f));
        QVERIFY(info.isFile());
        QCOMPARE(info.permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner);
        if (!existing)
            QCOMPARE(QFileInfo(settingsfiles::dataFolder()).permissions() & kModeBits,
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            QCOMPARE(info.size(), qint64(18)); // what was there stays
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
