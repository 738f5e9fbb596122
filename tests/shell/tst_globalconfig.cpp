/*
 * Checks how GlobalVarStorage turns ini files into a settings record: defaults, text conversions,
 * the precedence of user over machine files, and what is written back. main prepares the
 * environment before the application object exists, then hands its temporary folders to the test
 * object. The slots run in declaration order and share one process-wide store, so
 * defaultsWithoutFile has to see the public folder before loadedOnce writes a file there. The
 * other record tests bypass that store and call readRecord on QSettings objects over files of
 * their own.
 */
#include "platform/folders/publicfolder.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A missing file and an empty one both give an empty array, so a test that must know the file is
// absent asks QFile::exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, since QFile does not, and replaces old content. A failed open
// marks the running test as failed, but QVERIFY returns from this helper only, so the caller goes
// on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
    f.write(bytes);
}

// Length and range are both needed: "012345" has six characters but the value 12345, and "0100000"
// has the value 100000 but seven characters.
bool isSixDigits(const QString &s)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok && s.size() == 6 && v >= 100000 && v <= 999999;
}
} // namespace

class TestGlobalConfig : public QObject
{
    Q_OBJECT
    QTemporaryDir publicDir;
    // Root of the files made by single tests, which keep apart by using different names below it.
    // Its "no-machine" entry is never created, so pointing the machine folders there means that no
    // machine-wide file is found.
    QTemporaryDir scratch;

public:
    QString homeFolder;       // $HOME of this process
    QString configDirsFolder; // $XDG_CONFIG_DIRS of this process

private slots:
    void initTestCase()
    {
        // Has to happen before the first instance() call, because the path of the store's file is
        // built on this folder.
        platform::setPublicFolderOverride(publicDir.path());
        // Machine-wide files of this machine stay out of the store under test.
        platform::setMachinePublicFoldersOverride({scratch.path() + "/no-machine"});
    }

    // The store of this process: created here, with no file at all.
    void defaultsWithoutFile()
    {
        const QString path = GlobalVarStorage::publicSettingsPath();
        QCOMPARE(path, publicDir.path() + "/VornixClient/Palvento.ini");
        QVERIFY(!QFile::exists(path));
        auto r = GlobalVarStorage::instance()->get();
        QVERIFY(r && r->values && r->texts && r->maps && r->utility);
        QCOMPARE(r->texts->name, QString());
        // Loading without a name writes an empty entry back, so the file that was absent above
        // exists by now.
        QVERIFY(readFile(path).contains("name="));
        QCOMPARE(r->system_name, QStringLiteral("Palvento"));
        QCOMPARE(r->log_clear, -1);
        QCOMPARE(r->ScreenTypes, 4);
        QCOMPARE(r->screen_group_mode, 1);
        QCOMPARE(r->FullScreenMode, true);
        QCOMPARE(r->values->mirrorMode, 1);
        QCOMPARE(r->values->castMode, 1);
        QCOMPARE(r->values->floatButton, 2);
        QCOMPARE(r->values->pinCodeIntervalTime, 1);
        QCOMPARE(r->values->pinCodeWinShowable, true);
        QCOMPARE(r->values->annotatorPen, 1);
        QCOMPARE(r->texts->networkDevice, QStringLiteral("auto update device"));
        // Only the form of the two codes is checked, as no file supplied a value to compare with.
        QVERIFY2(isSixDigits(r->pwd), qPrintable(r->pwd));
        QVERIFY2(isSixDigits(r->password), qPrintable(r->password));
        QCOMPARE(r->featureWord, 0x3043BFu);
        QCOMPARE(QByteArray(r->texts->featureText), QByteArray("0x3043bf"));
        // The name is the second field, so an empty name leaves two colons side by side. The
        // feature word is repeated here in lower-case hex.
        QCOMPARE(QByteArray(r->texts->identityLine),
                 QByteArray("Lumbrix700::8121:25123:56789:sn=0x3043bf:8"));
        // Comparing lists also compares their order, so keys() has to return the ids ascending.
        QCOMPARE(r->maps->windowHandles.keys(),
                 (QList<int>{1551, 1552, 1553, 1554, 1555, 1556, 1557, 1558, 1559, 1560}));
        for (auto h : r->maps->windowHandles)
            QCOMPARE(h, platform::WindowHandle(0));
        QCOMPARE(r->maps->uiLanguages.size(), 8);
        QVERIFY(r->screenWidth > 0 && r->screenHeight > 0);
    }

    // Shows that the record is built once: a later change of the file reaches settings() but
    // leaves the record that get() returns as it was.
    void loadedOnce()
    {
        GlobalVarStorage *store = GlobalVarStorage::instance();
        auto before = store->get();
        // Marks the live record through the returned pointer. A record built again from the file
        // would have lost this handle.
        before->maps->windowHandles[GlobalVarStorage::AnnotationWindowId] = 0x4200007;
        writeFile(GlobalVarStorage::publicSettingsPath(), "[General]\nannotatorPen=7\nname=x\n");
        // The watcher refreshes the settings object, never the record.
        QTRY_COMPARE_WITH_TIMEOUT(store->settings()->value("annotatorPen").toString(),
                                  QStringLiteral("7"), 10000);
        QVERIFY(GlobalVarStorage::instance() == store);
        QVERIFY(store->get() == before);
        QCOMPARE(store->get()->values->annotatorPen, 1);
        QCOMPARE(store->get()->texts->name, QString());
        // Looking the handle up by the literal 1560 also pins the value of AnnotationWindowId.
        QCOMPARE(store->get()->maps->windowHandles.value(1560), platform::WindowHandle(0x4200007));
    }

    // Each row puts one key in the file and leaves the others at their defaults, so a column that
    // differs from true, 1 and 0x3043BF shows the effect of that key.
    void conversions_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<int>("pen");
        QTest::addColumn<uint>("feature");
        QTest::newRow("FullScreenMode=0") << QByteArray("FullScreenMode=0") << false << 1 << 0x3043BFu;
        QTest::newRow("FullScreenMode=false") << QByteArray("FullScreenMode=false") << false << 1 << 0x3043BFu;
        QTest::newRow("FullScreenMode=FALSE") << QByteArray("FullScreenMode=FALSE") << false << 1 << 0x3043BFu;
        QTest::newRow("FullScreenMode=no") << QByteArray("FullScreenMode=no") << true << 1 << 0x3043BFu;
        // A key that is present but empty counts as false; the default of true applies only when
        // the key is absent.
        QTest::newRow("FullScreenMode empty") << QByteArray("FullScreenMode=") << false << 1 << 0x3043BFu;
        // Text that is no number gives 0 and does not fall back to the default of 1.
        QTest::newRow("annotatorPen=abc") << QByteArray("annotatorPen=abc") << true << 0 << 0x3043BFu;
        QTest::newRow("annotatorPen=3") << QByteArray("annotatorPen=3") << true << 3 << 0x3043BFu;
        // Either password_enable or PinCode can switch on bit 0x40 of the feature word: 0x3043BF |
        // 0x40 = 0x3043FF.
        QTest::newRow("password_enable=true") << QByteArray("password_enable=true") << true << 1 << 0x3043FFu;
        QTest::newRow("PinCode=1") << QByteArray("PinCode=1") << true << 1 << 0x3043FFu;
        QTest::newRow("PinCode=0") << QByteArray("PinCode=0") << true << 1 << 0x3043BFu;
    }
    void conversions()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, fullScreen);
        QFETCH(int, pen);
        QFETCH(uint, feature);
        // The row's tag becomes the file name, so no row reads settings left by another.
        const QString path = scratch.path() + "/" + QTest::currentDataTag() + ".ini";
        // The file is complete before QSettings opens it. The name in it shows up in the identity
        // line checked below.
        writeFile(path, "[General]\nname=Room\n" + file + "\n");
        QSettings settings(path, QSettings::IniFormat);
        auto r = GlobalVarStorage::readRecord(settings);
        QCOMPARE(r->FullScreenMode, fullScreen);
        QCOMPARE(r->values->annotatorPen, pen);
        QCOMPARE(r->featureWord, feature);
        QCOMPARE(QByteArray(r->texts->identityLine),
                 "Lumbrix700:Room:8121:25123:56789:sn=0x" + QByteArray::number(feature, 16) + ":8");
    }

    // An empty system_name is replaced by the default in the record, while the file keeps its
    // bytes.
    void emptySystemNameStaysInMemory()
    {
        const QString path = scratch.path() + "/sysname.ini";
        // The name is given on purpose: a missing one would be written back and change the file.
        const QByteArray content("[General]\nname=R\nsystem_name=\n");
        writeFile(path, content);
        QSettings settings(path, QSettings::IniFormat);
        auto r = GlobalVarStorage::readRecord(settings);
        QCOMPARE(r->system_name, QStringLiteral("Palvento"));
        QCOMPARE(readFile(path), content);
    }

    void longNameIsCutToFit()
    {
        const QString path = scratch.path() + "/long.ini";
        QSettings settings(path, QSettings::IniFormat);
        // Each of these characters takes two bytes in UTF-8, so the name alone is 4000 bytes long.
        settings.setValue("name", QString(2000, QChar(0x00E9)));
        settings.sync();
        auto r = GlobalVarStorage::readRecord(settings);
        const QByteArray line(r->texts->identityLine);
        // The prefix takes 11 bytes and the tail 31, which leaves at most 981 for the name. That
        // is 490 whole characters, or 980 bytes, because the last odd byte would split one.
        QVERIFY(line.size() <= 1023);
        QVERIFY(line.startsWith("Lumbrix700:\xC3\xA9"));
        QVERIFY(line.endsWith(":8121:25123:56789:sn=0x3043bf:8"));
        // A split character would decode to U+FFFD and encode back to other bytes, so the round
        // trip would not match.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line); // no broken sequence
    }

    // An ordinary account can write neither /var/lib nor /etc: the file it writes is
    // its own, machine-wide files are only read.
    void defaultFolders()
    {
        // Empty overrides hand the choice back to the environment variable and the platform
        // defaults. The variable is removed as well, since it would take the place of the default
        // folder.
        platform::setPublicFolderOverride(QString());
        platform::setMachinePublicFoldersOverride({});
        const QByteArray env = qgetenv("PALVENTO_PUBLIC_DIR");
        qunsetenv("PALVENTO_PUBLIC_DIR");
        QCOMPARE(platform::publicFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        QCOMPARE(platform::publicFolder(), homeFolder + "/data");
        const QStringList machine = platform::machinePublicFolders();
        QVERIFY2(machine.contains(configDirsFolder), qPrintable(machine.join(',')));
        QVERIFY(!machine.contains(platform::publicFolder()));
        // The fixed folder is listed only where it exists, so the expectation follows the machine
        // that runs the test.
        QCOMPARE(machine.contains("/var/lib/palvento/public"), QFileInfo::exists("/var/lib/palvento/public"));
        qputenv("PALVENTO_PUBLIC_DIR", QFile::encodeName(scratch.path() + "/env"));
        QCOMPARE(platform::publicFolder(), scratch.path() + "/env");
        // qgetenv gives an empty array for an unset variable, so this case is restored by
        // unsetting it.
        if (env.isEmpty())
            qunsetenv("PALVENTO_PUBLIC_DIR");
        else
            qputenv("PALVENTO_PUBLIC_DIR", env);
        // Puts back the folders from initTestCase for the slots that follow.
        platform::setPublicFolderOverride(publicDir.path());
        platform::setMachinePublicFoldersOverride({scratch.path() + "/no-machine"});
    }

    // The folders are tried in list order and the first that holds the file wins; with no match
    // the path is empty.
    void machineFileFound()
    {
        platform::setMachinePublicFoldersOverride({scratch.path() + "/none", scratch.path() + "/m2", scratch.path() + "/m3"});
        QCOMPARE(GlobalVarStorage::machineSettingsPath(), QString());
        writeFile(scratch.path() + "/m3/VornixClient/Palvento.ini", "[General]\nannotatorPen=0\n");
        QCOMPARE(GlobalVarStorage::machineSettingsPath(), scratch.path() + "/m3/VornixClient/Palvento.ini");
        // m2 gets its file last but stands before m3 in the list, so the answer changes. This also
        // shows that the earlier result is not kept.
        writeFile(scratch.path() + "/m2/VornixClient/Palvento.ini", "[General]\nannotatorPen=0\n");
        QCOMPARE(GlobalVarStorage::machineSettingsPath(), scratch.path() + "/m2/VornixClient/Palvento.ini");
        platform::setMachinePublicFoldersOverride({scratch.path() + "/no-machine"});
    }

    // The administrator's file is read, the user's own value wins where both have one,
    // and writes go to the user's file only.
    void layers_data()
    {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<int>("pen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("nameWritten");
        // With no value in either file the defaults apply, and the empty name is written to the
        // user's file.
        QTest::newRow("neither") << QByteArray() << QByteArray() << 1 << QString() << true;
        QTest::newRow("machine only") << QByteArray("annotatorPen=0\nname=Lab") << QByteArray() << 0 << "Lab" << false;
        QTest::newRow("user only") << QByteArray() << QByteArray("annotatorPen=4") << 4 << QString() << true;
        QTest::newRow("both, user wins") << QByteArray("annotatorPen=0\nname=Lab") << QByteArray("annotatorPen=3\nname=Mine")
                                         << 3 << "Mine" << false;
        // Precedence is decided key by key: the user's file has no annotatorPen, so the machine's
        // 0 still counts.
        QTest::newRow("user file names other keys") << QByteArray("annotatorPen=0") << QByteArray("castMode=2\nname=Mine")
                                                    << 0 << "Mine" << false;
    }
    void layers()
    {
        QFETCH(QByteArray, machine);
        QFETCH(QByteArray, user);
        QFETCH(int, pen);
        QFETCH(QString, name);
        QFETCH(bool, nameWritten);
        // Hashing the tag gives each row a folder name without the spaces and commas of the tag.
        const QString base = scratch.path() + "/layers-" + QString::number(qHash(QString(QTest::currentDataTag())));
        const QString machinePath = base + "/machine.ini";
        const QString userPath = base + "/user/Palvento.ini";
        writeFile(machinePath, "[General]\n" + machine + "\n");
        const QByteArray machineBefore = readFile(machinePath);
        // Without user content no file is made, so these rows start from a path that does not
        // exist.
        if (!user.isEmpty())
            writeFile(userPath, "[General]\n" + user + "\n");
        QSettings machineSettings(machinePath, QSettings::IniFormat);
        QSettings userSettings(userPath, QSettings::IniFormat);
        auto r = GlobalVarStorage::readRecord(userSettings, &machineSettings);
        QCOMPARE(r->values->annotatorPen, pen);
        QCOMPARE(r->texts->name, name);
        // The line break belongs to the pattern: "name=Mine" does not match, only an entry with an
        // empty value does.
        QCOMPARE(readFile(userPath).contains("name=\n"), nameWritten);
        QCOMPARE(readFile(machinePath), machineBefore);
    }

    // A write that does not reach the disk is said, naming the file.
    void failedWriteIsLogged()
    {
        // A plain file where a folder is needed makes the write fail whatever rights the account
        // has.
        writeFile(scratch.path() + "/plainfile", "not a folder");
        const QString path = scratch.path() + "/plainfile/VornixClient/Palvento.ini";
        QSettings settings(path, QSettings::IniFormat);
        LogCapture log;
        auto r = GlobalVarStorage::readRecord(settings);
        QCOMPARE(r->texts->name, QString());
        QVERIFY(!QFile::exists(path));
        QStringList warnings;
        for (const QString &line : log.lines())
            if (line.startsWith("WARN ") && line.contains(path))
                warnings << line;
        // Exactly one warning is expected, so repeated reports of the same failure fail the test
        // too. The record itself is still returned.
        QVERIFY2(warnings.size() == 1, qPrintable(log.joined()));
    }

    // The two conversions are independent: "yes" is true as a bool but 0 as an int, so neither can
    // be derived from the other.
    void boolAndIntRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<int>("asInt");
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("zero") << "0" << false << 0;
        QTest::newRow("False") << "False" << false << 0;
        QTest::newRow("one") << "1" << true << 1;
        QTest::newRow("negative") << "-5" << true << -5;
        QTest::newRow("word") << "yes" << true << 0;
        // Numbers are read in base 10 without prefixes, so "0x10" gives 0 and not 16.
        QTest::newRow("hex is no decimal") << "0x10" << true << 0;
    }
    void boolAndIntRules()
    {
        QFETCH(QString, text);
        QFETCH(bool, asBool);
        QFETCH(int, asInt);
        QCOMPARE(GlobalVarStorage::toBool(text), asBool);
        QCOMPARE(GlobalVarStorage::toInt(text), asInt);
    }
};

// The environment is set first because QApplication picks its platform plugin while it is
// constructed. The temporary folders are locals of main, so they outlive the test run and are
// removed after it.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHome home;
    home.config(QString()).install();
    QTemporaryDir configDirs;
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDirs.path()));
    QApplication app(argc, argv);
    TestGlobalConfig tc;
    tc.homeFolder = home.path();
    tc.configDirsFolder = configDirs.path();
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_globalconfig.moc"
