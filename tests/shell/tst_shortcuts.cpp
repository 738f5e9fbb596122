/*
 * Creates desktop launchers for receivers in a temporary home, then reads back their file name,
 * Exec line, rights and stored path. initTestCase() fixes the home, the desktop folder and the
 * application name. Before each data row init() empties the desktop and removes Palvento.ini,
 * because that file remembers the last launcher and the next creation acts on it. The quoting of
 * Exec lines is tested by itself at the end, without files.
 */
#include "platform/launch/desktoplauncher.h"
#include "shell/shortcuts/shortcututils.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Gives -1 for a path that cannot be read, which matches none of the expected modes.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Returns what follows the first "Exec=", five characters in, still quoted and escaped as in the
// file. A missing file and a file without such a line both give an empty string.
QString readExec(const QString &path)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return QString();
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return QString();
}

// Every file below root, relative to it.
QStringList allFiles(const QString &root)
{
    // Hidden files count, so those below .config and .local are seen. The iterator promises no
    // order, hence the sort before lists are compared.
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}
} // namespace

class TestShortcuts : public QObject
{
    Q_OBJECT
    TestHome home;
    QString desktop;
    // Path of the test program itself, which the launchers are expected to start.
    QString app;

private slots:
    void initTestCase()
    {
        QVERIFY(home.config(QStringLiteral(".config")).data(QStringLiteral(".local/share")).install());
        // A value from the user's session must not decide where the desktop is; the check below
        // expects the plain Desktop folder in the test home.
        qunsetenv("XDG_DESKTOP_DIR");
        // The application name is part of the data folder's path, so it is set before a test asks
        // for that folder.
        QCoreApplication::setApplicationName(QStringLiteral("PalventoClient"));
        desktop = home.path() + QStringLiteral("/Desktop");
        QCOMPARE(platform::desktopFolder(), desktop);
        app = QCoreApplication::applicationFilePath();
    }
    void init()
    {
        QDir(desktop).removeRecursively();
        QDir().mkpath(desktop);
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                      + "/Palvento.ini");
    }

    void launcherFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("forceExtended");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("args");
        // Shows the full argument order: address, mode, pin, then the word Shortcut. Without a
        // code, as in the next row, the Pin part is left out.
        QTest::newRow("tv mirror with code") << "Room" << "192.168.1.20" << "1234" << 2 << false
                                             << "TV Mirror-Room.desktop"
                                             << "192.168.1.20 TVMirror Pin:1234 Shortcut";
        // This one name gets "(1)" added to the file name.
        QTest::newRow("reserved name") << "Vornix" << "10.0.0.2" << "" << 1 << false
                                       << "Screen Sharing-Vornix(1).desktop"
                                       << "10.0.0.2 ShareScreen Shortcut";
        // The address stands in for a missing name.
        QTest::newRow("empty name") << "" << "10.0.0.2" << "" << 2 << false
                                    << "TV Mirror-10.0.0.2.desktop" << "10.0.0.2 TVMirror Shortcut";
        // A kind outside the known ones is treated like kind 1, screen sharing.
        QTest::newRow("unknown kind") << "A" << "10.0.0.3" << "" << 7 << false
                                      << "Screen Sharing-A.desktop"
                                      << "10.0.0.3 ShareScreen Shortcut";
        // The forced flag changes the mode argument to ShareExtendScreen, while the file name
        // still follows kind 4.
        QTest::newRow("forced extended") << "B" << "10.0.0.4" << "" << 4 << true
                                         << "App Window Sharing-B.desktop"
                                         << "10.0.0.4 ShareExtendScreen Shortcut";
        QTest::newRow("byom") << "C" << "10.0.0.5" << "" << 6 << false
                              << "BYOM Activation-C.desktop" << "10.0.0.5 ByomActivation Shortcut";
        QTest::newRow("file") << "D" << "10.0.0.6" << "" << 5 << false
                              << "File Sharing-D.desktop" << "10.0.0.6 ShareFile Shortcut";
        QTest::newRow("extended") << "E" << "10.0.0.7" << "" << 3 << false
                                  << "Extended Screen-E.desktop"
                                  << "10.0.0.7 ShareExtendScreen Shortcut";
    }
    void launcherFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, code);
        QFETCH(int, kind);
        QFETCH(bool, forceExtended);
        QFETCH(QString, file);
        QFETCH(QString, args);
        ShortcutReceiver r{name, ip, QString(), code};
        ShortcutSettings s;
        s.kind = kind;
        QVERIFY(ShortcutUtils::createShortcutWithInfor(&r, s, forceExtended));
        QCOMPARE(allFiles(desktop), QStringList{file});
        // Compares with the bare program path, so the test program must lie in a folder whose name
        // needs no quoting.
        QCOMPARE(readExec(desktop + "/" + file), app + " " + args);
        QVERIFY(QFileInfo(desktop + "/" + file).isExecutable());
        // The stored path has to name the new file, since the next creation uses it to find the
        // launcher it replaces.
        QCOMPARE(ShortcutUtils::readShortcutPath(), desktop + "/" + file);
    }

    void secondShortcutReplacesFirst()
    {
        ShortcutReceiver a{"First", "10.0.0.2", QString(), QString()};
        ShortcutReceiver b{"Second", "10.0.0.3", QString(), QString()};
        QVERIFY(ShortcutUtils::createShortcutWithInfor(&a, ShortcutSettings{}, false));
        QVERIFY(ShortcutUtils::createShortcutWithInfor(&b, ShortcutSettings{}, false));
        // One file is left: the launcher for "First" was removed, although its file name differs
        // from the new one.
        QCOMPARE(allFiles(desktop), QStringList{"Screen Sharing-Second.desktop"});
    }

    void hostileNamesStayOnDesktop_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "../../evil/x";
        QTest::newRow("dots") << "..";
        QTest::newRow("backslash") << "a\\..\\b";
        QTest::newRow("quotes") << "it's \"big\" $HOME `id`";
        // Written out as it stands, the line break would start a second Exec line in the launcher.
        QTest::newRow("control") << QString("line\nExec=rm -rf ~\r\x01");
        QTest::newRow("absolute") << "/etc/passwd";
        // 400 times é is 800 bytes in UTF-8, well over the 255 bytes that common Linux file
        // systems allow for a name.
        QTest::newRow("long") << QString(400, QChar(0x00E9));
    }
    void hostileNamesStayOnDesktop()
    {
        QFETCH(QString, name);
        // Taken before the creation, so that files already in the home are not mistaken for new
        // ones.
        const QStringList before = allFiles(home.path());
        ShortcutReceiver r{name, "10.0.0.2", QString(), QString()};
        QVERIFY(ShortcutUtils::createShortcutWithInfor(&r, ShortcutSettings{}, false));
        const QStringList desk = allFiles(desktop);
        QCOMPARE(desk.size(), 1);
        QVERIFY2(!desk.first().contains('/'), qPrintable(desk.first()));
        QVERIFY(!desk.first().contains(".."));
        // Nothing else appeared under HOME but the launcher and the settings file.
        QStringList after = allFiles(home.path());
        // Paths are relative to the home, so the expected launcher appears with its folder in
        // front.
        after.removeAll("Desktop/" + desk.first());
        for (const QString &f : after)
            QVERIFY2(before.contains(f) || f.endsWith("Palvento.ini"), qPrintable(f));
        // The file is one entry: the name cannot add lines of its own.
        QFile f(desktop + "/" + desk.first());
        QVERIFY(f.open(QFile::ReadOnly));
        int execLines = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            execLines += line.startsWith("Exec=") ? 1 : 0;
        QCOMPARE(execLines, 1);
    }

    void storedPathOutsideDesktopIsNotDeleted()
    {
        QTemporaryDir other;
        const QString victim = other.path() + "/keep.desktop";
        QFile v(victim);
        QVERIFY(v.open(QFile::WriteOnly));
        v.close();
        // Plants a path outside the desktop as the last launcher. A creation normally removes the
        // launcher stored there, but this file must survive.
        ShortcutUtils::saveShortcutPath(victim);
        ShortcutReceiver r{"R", "10.0.0.2", QString(), QString()};
        QVERIFY(ShortcutUtils::createShortcutWithInfor(&r, ShortcutSettings{}, false));
        QVERIFY(QFile::exists(victim));
    }

    void pinNeverLogged()
    {
        LogCapture log;
        ShortcutReceiver r{"R", "10.0.0.2", QString(), "987654"};
        QVERIFY(ShortcutUtils::createShortcutWithInfor(&r, ShortcutSettings{}, false));
        // Proves that the line with the parameters was logged at all; without it the next check
        // would also pass on an empty log.
        QVERIFY(log.joined().contains("parameter:"));
        QVERIFY2(!log.joined().contains("987654"), qPrintable(log.joined()));
        // The pin must still reach the launcher itself, so it is kept out of the log without being
        // lost.
        QVERIFY(readExec(desktop + "/Screen Sharing-R.desktop").contains("Pin:987654"));
    }

    // The launcher carries the pin: only its owner may read it. The stored
    // launcher path lives in a settings file that is the owner's alone too.
    void launcherAndSettingsOwnerOnly()
    {
        const QString ini = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/Palvento.ini";
        QDir().mkpath(QFileInfo(ini).absolutePath());
        QFile loose(ini);
        // Append creates the file if it is missing and keeps its contents if not.
        QVERIFY(loose.open(QFile::Append));
        loose.close();
        // Opened up to 0644 on purpose, so that the 0600 found later must come from creating the
        // shortcut.
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        ShortcutReceiver r{"R", "10.0.0.2", QString(), "987654"};
        QVERIFY(ShortcutUtils::createShortcutWithInfor(&r, ShortcutSettings{}, false));
        // 0700 and not 0600, because a launcher has to be executable for its owner.
        QCOMPARE(modeOf(desktop + "/Screen Sharing-R.desktop"), 0700);
        QCOMPARE(modeOf(ini), 0600);
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/p/client" << QStringList{"10.0.0.2", "Shortcut"}
                               << "/opt/p/client 10.0.0.2 Shortcut";
        // The quotes go around the argument that needs them, here the program, and "x" stays bare.
        QTest::newRow("space in path") << "/opt/my app/client" << QStringList{"x"}
                                       << "\"/opt/my app/client\" x";
        // Inside quotes \" \$ \` \\ ; then the value escape doubles each backslash.
        QTest::newRow("specials") << "/c" << QStringList{"Pin:a\"b$c`d\\e"}
                                  << "/c \"Pin:a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"";
        // A percent sign starts a field code such as %f in an Exec line, so a literal one is
        // doubled. It needs no quotes.
        QTest::newRow("percent") << "/c" << QStringList{"Pin:50%"} << "/c Pin:50%%";
        // Without the pair of quotes an empty argument would vanish from the line.
        QTest::newRow("empty arg") << "/c" << QStringList{""} << "/c \"\"";
        // The line break becomes a backslash and the letter n, so the value stays on one line of
        // the file.
        QTest::newRow("newline") << "/c" << QStringList{"a\nb"} << "/c \"a\\nb\"";
    }
    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, exec);
        QCOMPARE(platform::desktopExecLine(program, args), exec);
    }
};

QTEST_GUILESS_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
