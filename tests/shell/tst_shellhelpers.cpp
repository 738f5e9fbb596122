/*
 * Tests the client's small helpers against real files, sockets and kernel data: port table,
 * address check, settings, virtual monitor, logging, file rights and huge pages. initTestCase()
 * first installs a temporary home, and the file helpers then work below dataDir() inside it. The
 * test functions run in the order they are declared and share that folder and some process-wide
 * objects, so the checks of default settings must come before the writes, and the huge page test
 * must stay last. The program has a second role: started with --listen, it is the child process
 * that holds a port for portAvailability().
 */
#include "platform/backends.h"
#include "platform/display/displaydevices.h"
#include "platform/proc/processes.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/privatefiles.h"
#include "shell/sendersettings.h"
#include "shell/socketporttool.h"
#include "support/testhome.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <sys/mman.h>
#include <sys/stat.h>

namespace {
// Keeps log messages in a list so that a test can read them back; the level is not recorded.
class MemoryDestination : public QsLogging::Destination
{
public:
    void write(const QString &message, QsLogging::Level) override { lines << message; }
    bool isValid() override { return true; }
    QStringList lines;
};

// Worked out anew at each call, so it follows the home that initTestCase() installs.
QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

// Kilobytes of huge pages behind a fresh 4 MB buffer that asks for them and has one
// byte written at its start; -1 when the buffer cannot be made or read back.
long hugePagesOfNewBuffer()
{
    // 2 << 20 is 2097152 bytes, 2 MB, the usual huge page size on x86-64.
    const size_t huge = 2u << 20;
    // mmap aligns to small pages only. With 6 MB mapped, an aligned 4 MB piece fits wherever the
    // mapping starts, because rounding up skips less than 2 MB.
    void *raw = mmap(nullptr, 3 * huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return -1;
    // Rounds up to the next 2 MB boundary: 0x7f0000201000 plus 0x1fffff is 0x7f0000400fff, and
    // clearing the low 21 bits leaves 0x7f0000400000.
    auto *aligned = reinterpret_cast<char *>((reinterpret_cast<quintptr>(raw) + huge - 1) & ~quintptr(huge - 1));
    // The advice has to come before the first write, because the page fault is what picks the page
    // size.
    madvise(aligned, 2 * huge, MADV_HUGEPAGE);
    // Memory is handed out on first touch, so one byte is enough to bring in a whole huge page,
    // shown as 2048 kB.
    aligned[0] = 1;
    // Stays -1 if smaps cannot be opened or shows no count for the mapping, which keeps a failed
    // reading apart from a true 0.
    long kb = -1;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (smaps.open(QFile::ReadOnly)) {
        bool inside = false;
        const quintptr at = reinterpret_cast<quintptr>(aligned);
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            // A mapping's line starts with its address range (lower-case hex), its
            // fields with a capitalised name.
            const char first = line.isEmpty() ? 0 : line.at(0);
            const int dash = line.indexOf('-');
            const int space = line.indexOf(' ');
            // Takes a line such as "7f0000400000-7f0000800000 rw-p" as the start of a mapping;
            // "AnonHugePages:" fails on its capital letter.
            if (((first >= '0' && first <= '9') || (first >= 'a' && first <= 'f')) && dash > 0 && space > dash) {
                // The end address lies outside the mapping, hence <= for the start and < for the
                // end. The flag then holds for the field lines below, until the next range line.
                inside = line.left(dash).toULongLong(nullptr, 16) <= at
                         && at < line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            } else if (inside && line.startsWith("AnonHugePages:")) {
                // "AnonHugePages:" is 14 characters long; of the remaining "2048 kB" the first
                // word is the number.
                kb = line.mid(14).trimmed().split(' ').value(0).toLong();
                break;
            }
        }
    }
    // Frees from raw, not from aligned, with the full 6 MB, so the skipped part at the front goes
    // too.
    munmap(raw, 3 * huge);
    return kb;
}

// Permission bits including setuid, setgid and sticky, or 0 if the path cannot be read. No test
// here expects 0, so a missing file fails the comparison. stat() follows links, which is why the
// link tests pass the path of the target.
unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Sets the rights explicitly after writing, because those given at creation depend on the umask. A
// short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions rights)
{
    QFile f(path);
    if (!f.open(QFile::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return QFile::setPermissions(path, rights);
}

// The QSettings object writes its file when it goes out of scope, so a reader called right after
// this sees the value.
void writeIni(const QString &file, const QString &key, const QVariant &value)
{
    QSettings s(dataDir() + "/" + file, QSettings::IniFormat);
    s.setValue(key, value);
}
} // namespace

class TestShellHelpers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.install());
        // If this fails, QtTest runs none of the test functions, so they write nothing to a data
        // folder outside the test home.
        QVERIFY(dataDir().startsWith(home.path()));
    }

    void portTable_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<int>>("ports");
        // The order matches the getters called in portTable(): video, RTSP, heartbeat, remote
        // control, mirror state, message. In a reply the default port is the key and the new port
        // its value.
        const QList<int> defaults{51030, 51040, 51060, 52020, 52030, 57395};
        QTest::newRow("all moved") << QByteArray(R"({"hasChanged":true,"ports":{"51030":51130,"51040":51140,)"
                                                 R"("51060":51160,"52020":52120,"52030":52130,"57395":57495}})")
                                   << QList<int>{51130, 51140, 51160, 52120, 52130, 57495};
        QTest::newRow("hasChanged false") << QByteArray(R"({"hasChanged":false,"ports":{"51030":1}})") << defaults;
        // Just a real JSON true switches the table; the text "true" leaves the defaults.
        QTest::newRow("hasChanged text") << QByteArray(R"({"hasChanged":"true","ports":{"51030":1}})") << defaults;
        QTest::newRow("hasChanged absent") << QByteArray(R"({"ports":{"51030":1}})") << defaults;
        QTest::newRow("partial") << QByteArray(R"({"hasChanged":true,"ports":{"51040":6000}})")
                                 << QList<int>{51030, 6000, 51060, 52020, 52030, 57395};
        // Text that is no number gives 0 instead of keeping the default 51030.
        QTest::newRow("letters give 0") << QByteArray(R"({"hasChanged":true,"ports":{"51030":"abc"}})")
                                        << QList<int>{0, 51040, 51060, 52020, 52030, 57395};
        QTest::newRow("decimal text") << QByteArray(R"({"hasChanged":true,"ports":{"52020":"7000"}})")
                                      << QList<int>{51030, 51040, 51060, 7000, 52030, 57395};
        // true turns into 1, an array and an object into 0, while null leaves the default 52020 in
        // place.
        QTest::newRow("wrong types") << QByteArray(R"({"hasChanged":true,"ports":{"51030":true,"51040":[1],)"
                                                   R"("51060":{},"52020":null}})")
                                     << QList<int>{1, 0, 0, 52020, 52030, 57395};
        // Keys that are not among the six default ports change nothing.
        QTest::newRow("unknown keys") << QByteArray(R"({"hasChanged":true,"ports":{"54696":1,"9999":2}})")
                                      << defaults;
        QTest::newRow("ports not an object") << QByteArray(R"({"hasChanged":true,"ports":[51030]})") << defaults;
        QTest::newRow("not JSON") << QByteArray("hasChanged true") << defaults;
        QTest::newRow("array") << QByteArray(R"([{"hasChanged":true}])") << defaults;
        QTest::newRow("empty") << QByteArray() << defaults;
    }
    void portTable()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QList<int>, ports);
        socketPortTool *t = socketPortTool::getInstance();
        // The tool is a single shared instance; without this reset, ports moved by an earlier row
        // would show up in a row like "partial".
        t->resetPorts();
        t->pausePortJson(reply);
        const QList<int> got{t->getVideoPort(),          t->getRtspPort(),        t->getHeartbeatPort(),
                             t->getRemoteControlPort(), t->getMirrorStatePort(), t->getMessagePort()};
        QCOMPARE(got, ports);
        // Checks the way back as well: after "all moved" the RTSP port must go from 51140 to
        // 51040.
        t->resetPorts();
        QCOMPARE(t->getRtspPort(), 51040);
        QCOMPARE(t->getVideoPort(), 51030);
    }

    void ipAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "192.168.1.20" << true;
        QTest::newRow("zeros") << "0.0.0.0" << true;
        QTest::newRow("max") << "255.255.255.255" << true;
        // The whole text has to be an address; one found inside a sentence does not count.
        QTest::newRow("inside text") << "connect 10.0.0.1 now" << false;
        QTest::newRow("256 first") << "256.1.1.1" << false;
        QTest::newRow("three parts") << "1.2.3" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        // A regular expression that ends in $ would accept this, as $ also matches before a final
        // newline.
        QTest::newRow("trailing newline") << "1.2.3.4\n" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letters") << "a.b.c.d" << false;
    }
    void ipAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(isIpAddress(text), ok);
    }

    void portAvailability()
    {
        // A child process holds a listening socket: the port is busy for us, and free
        // once the child is gone.
        QProcess child;
        // Starts this same program again; main() sees --listen and becomes the listener.
        child.start(QCoreApplication::applicationFilePath(), {"--listen"});
        // The child prints its port after listen() has succeeded, so once there is output to read,
        // the port is known to be taken.
        QVERIFY(child.waitForReadyRead(10000));
        const int port = child.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        QVERIFY(!isPortAvailable(port, platform::currentProcessId()));
        // Owned by the asking process itself: reported as usable.
        QVERIFY(isPortAvailable(port, int(child.processId())));
        child.kill();
        // The kernel releases the socket when the process ends, so the next check must wait for
        // that.
        child.waitForFinished();
        QVERIFY(isPortAvailable(port, platform::currentProcessId()));
    }

    void portOwnListener()
    {
        QTcpServer server;
        // With no port given, the system picks a free one, so the test cannot clash with a fixed
        // port.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QVERIFY(isPortAvailable(server.serverPort(), platform::currentProcessId()));
        // Asked on behalf of another process id, the same listener makes the port busy.
        QVERIFY(!isPortAvailable(server.serverPort(), platform::currentProcessId() + 100000));
    }

    void volumeSetting()
    {
        // 100 is the answer while settings.ini has no volume yet, so this line must come before
        // the writes.
        QCOMPARE(readVolumeSetting(), 100);
        writeIni("settings.ini", "/other/volume", "35");
        QCOMPARE(readVolumeSetting(), 35);
        writeIni("settings.ini", "/other/volume", "loud");
        // Text that is no number gives 0, not the default of 100.
        QCOMPARE(readVolumeSetting(), 0);
    }

    void senderSettings()
    {
        // These four defaults hold while the keys are unset. volumeSetting() has already written
        // settings.ini, but under another key.
        QCOMPARE(readClientName(), QString());
        QCOMPARE(readAspectRatio(), 0);
        QCOMPARE(getHardwareEncode(), 1);
        QCOMPARE(getExtendScreenEnable(), 0);
        // A name with an umlaut shows that text outside ASCII survives the trip through the ini
        // file.
        writeIni("Palvento.ini", "client_name", QString::fromUtf8("Büro PC"));
        writeIni("Palvento.ini", "AspectRatio", "2");
        writeIni("settings.ini", "HardwareEncode", "0");
        writeIni("settings.ini", "extend_screen_enable", "1");
        QCOMPARE(readClientName(), QString::fromUtf8("Büro PC"));
        QCOMPARE(readAspectRatio(), 2);
        QCOMPARE(getHardwareEncode(), 0);
        QCOMPARE(getExtendScreenEnable(), 1);
        writeIni("Palvento.ini", "AspectRatio", "wide");
        QCOMPARE(readAspectRatio(), 0);
    }

    void virtualMonitor_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("onPrimary");
        // The primary screen starts at 0 and is 1920 wide: left 0 puts the virtual monitor on top
        // of it, left 1920 directly beside it.
        QTest::newRow("duplicate at origin") << 0 << true;
        QTest::newRow("extends to the right") << 1920 << false;
    }
    void virtualMonitor()
    {
        QFETCH(int, left);
        QFETCH(bool, onPrimary);
        // Replaces the display list for the whole process. left is captured by value because the
        // callback is stored and called later, and older carries the same description as vm to
        // show which of the two is picked.
        platform::updateBackends([&](platform::Backends &b) { b.displays = [left] {
            platform::DisplayDevice primary{"screen", 1920, 1080, 0, 0, true};
            platform::DisplayDevice older{kVirtualMonitorDescription, 800, 600, 5, 5, false};
            platform::DisplayDevice vm{kVirtualMonitorDescription, 1280, 720, left, 0, false};
            return QList<platform::DisplayDevice>{primary, older, vm};
        }; });
        int w = 0, h = 0, l = 0, t = 0;
        QCOMPARE(getVirtualMonitorGeometry(w, h, l, t), 0);
        QCOMPARE(w, 1280); // the later device wins
        QCOMPARE(h, 720);
        QCOMPARE(l, left);
        QCOMPARE(isVirtualMonitorOnPrimary(), onPrimary);
        // Puts an empty callback back, so the made-up screens do not reach later tests.
        platform::updateBackends([&](platform::Backends &b) { b.displays = {}; });
    }

    void noVirtualMonitor()
    {
        platform::updateBackends([&](platform::Backends &b) { b.displays =
            [] { return QList<platform::DisplayDevice>{{"screen", 1920, 1080, 0, 0, true}}; }; });
        // Left and top start at 7 and 9, so a value written without a monitor being found would be
        // noticed.
        int w = 0, h = 0, l = 7, t = 9;
        getVirtualMonitorGeometry(w, h, l, t);
        QCOMPARE(w, 0);
        QCOMPARE(l, 7);
        // With no virtual monitor the answer is still true, the same as for one that duplicates
        // the primary.
        QVERIFY(isVirtualMonitorOnPrimary());
        platform::updateBackends([&](platform::Backends &b) { b.displays = {}; });
    }

    void debugPrintfBounded()
    {
        auto *mem = new MemoryDestination;
        // d keeps the object alive to the end of the function, so mem can still be read after the
        // logger has let go of it.
        QsLogging::DestinationPtr d(mem);
        QsLogging::Logger::instance().addDestination(d);
        // Debug messages have to pass the logger's level, or nothing would be collected.
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::DebugLevel);
        const QByteArray big(5000, 'x');
        debugPrintf("%s", big.constData());
        debugPrintf("%d%%", 5);
        QsLogging::Logger::instance().removeDestination(d);
        QCOMPARE(mem->lines.size(), 2);
        // Of the 5000 characters 4094 must arrive: a run of that length is found, one of 4095 is
        // not.
        QVERIFY(mem->lines[0].contains("debug: " + QString(4094, 'x') + " "));
        QVERIFY(!mem->lines[0].contains(QString(4095, 'x')));
        // "%d%%" with 5 becomes "5%"; the logger's stream adds the space at the end.
        QVERIFY(mem->lines[1].endsWith("debug: 5% "));
    }

    void logDir()
    {
        const QString dir = getLogDirPath();
        QCOMPARE(dir, dataDir() + "/PalventoClientLog");
        QVERIFY(QDir(dataDir()).exists());
        // Once the log folder has been asked for, the data folder above it must be closed to other
        // users.
        QCOMPARE(modeOf(dataDir()), 0700u);
    }

    // Folders made, and the folder itself, become 0700; folders above that existed
    // are left as they were.
    void privateDir()
    {
        QTemporaryDir root;
        // QTemporaryDir makes its folder 0700. It is widened to 0755 here, since otherwise nobody
        // could tell whether makePrivateDir() had touched it.
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                       | QFile::ExeOther));
        QVERIFY(makePrivateDir(root.filePath("a/b/c")));
        for (const char *folder : {"a", "a/b", "a/b/c"})
            QCOMPARE(modeOf(root.filePath(folder)), 0700u);
        QCOMPARE(modeOf(root.path()), 0755u);
        QVERIFY(QDir().mkdir(root.filePath("open")));
        // An existing folder with mode 0705 must be tightened too, not just accepted.
        QVERIFY(QFile::setPermissions(root.filePath("open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                 | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(makePrivateDir(root.filePath("open")));
        QCOMPARE(modeOf(root.filePath("open")), 0700u);
        QVERIFY(writeFile(root.filePath("plain"), "x", QFile::ReadOwner | QFile::WriteOwner));
        // A plain file at that name and an empty path both have to be reported as failures.
        QVERIFY(!makePrivateDir(root.filePath("plain")));
        QVERIFY(!makePrivateDir(QString()));
    }

    // A missing file is made empty and 0600; an existing one keeps what it holds and
    // loses the rights of others. Nothing else is left behind in the folder.
    void privateFile()
    {
        QTemporaryDir root;
        // The folder "new" does not exist yet, so the call has to make it as well, with mode 0700.
        QVERIFY(makePrivateFile(root.filePath("new/history.ini")));
        QCOMPARE(modeOf(root.filePath("new")), 0700u);
        QCOMPARE(modeOf(root.filePath("new/history.ini")), 0600u);
        QCOMPARE(QFileInfo(root.filePath("new/history.ini")).size(), 0);
        QVERIFY(writeFile(root.filePath("old.ini"), "[ip]\nlist=10.0.0.5\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(makePrivateFile(root.filePath("old.ini")));
        QCOMPARE(modeOf(root.filePath("old.ini")), 0600u);
        QFile old(root.filePath("old.ini"));
        QVERIFY(old.open(QFile::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("[ip]\nlist=10.0.0.5\n"));
        // Hidden entries are listed too, so a temporary file with a leading dot would be seen.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"new", "old.ini"}));
        QCOMPARE(QDir(root.filePath("new")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"history.ini"}));
    }

    // A link at the name is refused, never followed: the file it points to,
    // outside the folder, keeps its rights.
    void privateFileRefusesLinks()
    {
        QTemporaryDir root, elsewhere;
        const QFile::Permissions open644 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(writeFile(elsewhere.filePath("notes.txt"), "mine", open644));
        // QFile::link() takes the target first and the name of the link second.
        QVERIFY(QFile::link(elsewhere.filePath("notes.txt"), root.filePath("history.ini")));
        QVERIFY(!makePrivateFile(root.filePath("history.ini")));
        QCOMPARE(modeOf(elsewhere.filePath("notes.txt")), 0644u);
        // The link itself must still be there: refusing means neither following it nor putting a
        // file in its place.
        QVERIFY(QFileInfo(root.filePath("history.ini")).isSymLink());
    }

    // The start-up pass: the settings, history, update settings, "Get Logs"
    // archives and every log file an older version left 0644 become 0600; the
    // user's own file in the folder and whatever a link leads to stay as they
    // were; a missing settings file is made 0600 from the start.
    void clientFilesOfAnOlderVersion()
    {
        const QString data = dataDir();
        const QString logs = getLogDirPath();
        // Earlier tests may have left logs here; they would upset the exact count expected below.
        QDir(logs).removeRecursively();
        QVERIFY(QDir().mkpath(logs + "/Vornix_Log"));
        QTemporaryDir elsewhere;
        QVERIFY(QDir().mkpath(elsewhere.filePath("dir")));
        const QFile::Permissions open644 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        // The five files the pass must find: three in the data folder, one in the log folder and
        // one in a folder below it.
        const QStringList own{data + "/Palvento.ini", data + "/settings.ini", data + "/PalventoWinClientLog260101.zip",
                              logs + "/Palvento.txt", logs + "/Vornix_Log/crash.txt"};
        for (const QString &path : own)
            QVERIFY(writeFile(path, "[ip]\nlist=10.0.0.5&Room\n", open644));
        // Removed so that the pass has to create this one itself.
        QFile::remove(data + "/Vornix.ini");
        QVERIFY(writeFile(data + "/snapshot.jpg", "jpeg", open644));
        QVERIFY(writeFile(elsewhere.filePath("notes.txt"), "mine", open644));
        QVERIFY(writeFile(elsewhere.filePath("dir/other.txt"), "mine", open644));
        QVERIFY(QFile::link(elsewhere.filePath("notes.txt"), logs + "/linked.txt"));
        QVERIFY(QFile::link(elsewhere.filePath("dir"), logs + "/linked-dir"));

        // The result is the number of files whose rights were changed, 5 here; Vornix.ini, newly
        // made, is not counted.
        QCOMPARE(makeClientFilesPrivate(), own.size());
        for (const QString &path : own)
            QVERIFY2(modeOf(path) == 0600u, qPrintable(path));
        QCOMPARE(modeOf(data + "/Vornix.ini"), 0600u);
        QCOMPARE(QFileInfo(data + "/Vornix.ini").size(), 0);
        QCOMPARE(modeOf(data + "/snapshot.jpg"), 0644u);
        QCOMPARE(modeOf(elsewhere.filePath("notes.txt")), 0644u);
        QCOMPARE(modeOf(elsewhere.filePath("dir/other.txt")), 0644u);
        QFile history(data + "/Palvento.ini");
        QVERIFY(history.open(QFile::ReadOnly));
        QCOMPARE(history.readAll(), QByteArray("[ip]\nlist=10.0.0.5&Room\n"));
        // Nothing left to do at the next start.
        QCOMPARE(makeClientFilesPrivate(), 0);
        // Removing a link leaves its target alone.
        QFile::remove(logs + "/linked.txt");
        QFile::remove(logs + "/linked-dir");
    }

    void installPath()
    {
        saveInstallPath("/opt/palvento/");
        QCOMPARE(readInstallPath(), QString("/opt/palvento/"));
        // The install path goes to a file in the config folder, apart from the ini files below
        // dataDir().
        QVERIFY(QFile::exists(home.path() + "/config/Vornix.conf"));
    }

    void bringNullWindow() { QCOMPARE(bringWindowToFront(0, false), 0); }

    // Runs last: what it turns off stays off for the process.
    void hugePagesAvoided()
    {
        // A reading before the switch is needed: if the system gives no huge pages anyway, a 0
        // afterwards would prove nothing, so the test is skipped.
        const long before = hugePagesOfNewBuffer();
        QVERIFY(before >= 0);
        if (before == 0)
            QSKIP("this system gives no transparent huge pages to a buffer that asks for them");
        QVERIFY(platform::avoidHugePages());
        // The new buffer asks for huge pages again through madvise, and the process-wide switch
        // has to win over that request.
        QCOMPARE(hugePagesOfNewBuffer(), 0L);
    }

private:
    TestHome home;
};

int main(int argc, char **argv)
{
    // Handled before QtTest sees the arguments, as it would reject an option it does not know.
    if (argc > 1 && qstrcmp(argv[1], "--listen") == 0) {
        QCoreApplication app(argc, argv);
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return 1;
        std::printf("%d\n", server.serverPort());
        // Output to a pipe is buffered in full; without the flush the port number would stay in
        // the child while exec() runs, and the parent would time out.
        std::fflush(stdout);
        // Keeps the listener open until the parent kills the process.
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestShellHelpers t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_shellhelpers.moc"
