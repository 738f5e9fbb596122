// The per-user runtime folder when XDG_RUNTIME_DIR is unset: it is used only as
// a real folder of this user that no one else may enter, decided once, with one
// line for what was used and one for what was wrong. Each case runs in a child
// process (the decision is the process's), as this account or, where the test may
// make other accounts' entries, as an ordinary account beside another one.
#include "platform/folders/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// What lstat saw at a path. The defaults stand for "nothing there": an owner of uid_t(-1) and a
// mode of -1 equal no real entry's, so a missing folder fails the owner and 0700 comparisons.
struct Checked
{
    bool directory = false;
    bool symlink = false;
    uid_t owner = uid_t(-1);
    int mode = -1;
};

Checked check(const QString &path)
{
    Checked c;
    struct stat st;
    // lstat reports a symlink as itself; stat would describe its target, and a link to a private
    // folder would pass for a real one.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return c;
    c.directory = S_ISDIR(st.st_mode);
    c.symlink = S_ISLNK(st.st_mode);
    c.owner = st.st_uid;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a folder with
    // mode 01700 does not compare equal to 0700.
    c.mode = int(st.st_mode & 07777);
    return c;
}

// Two uids no account has: the ordinary account the client runs as, and another user.
uid_t freeUid(uid_t after)
{
    // The search starts one past `after`, so freeUid(me) cannot return me again. The number must
    // be free as a group too, because own() and the child use it for both.
    for (uid_t uid = after + 1; uid < 62000; ++uid)
        if (!::getpwuid(uid) && !::getgrgid(uid))
            return uid;
    return uid_t(-1);
}

// Qt's message handler is a plain function with no user data, so its list hangs here. It is set
// only in the child, before collect() is installed.
QStringList *sLines = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Messages of other categories are dropped, since fallback() counts the lines exactly.
    if (qstrcmp(context.category, "palvento.platform.runtimedir") != 0)
        return;
    const char *level = type == QtInfoMsg ? "info" : type == QtWarningMsg ? "warning" : type == QtCriticalMsg ? "critical" : "other";
    sLines->append(QString::fromLatin1(level) + QLatin1String(": ") + message);
}

struct Outcome
{
    bool ran = false;
    QString folder;    // what the first call answered
    bool same = false; // and the later calls too
    QStringList lines; // the runtime folder's log lines
};

// runtimeDir() asked three times in a child process, as uid (when not -1).
Outcome askInChild(uid_t uid)
{
    Outcome o;
    int fds[2];
    if (::pipe(fds) != 0)
        return o;
    // The child starts with a copy of this process's state, so a folder decided here before the
    // fork would go with it; fallback() therefore leaves every runtimeDir() call to the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Groups go first and the uid last: once the uid is an ordinary one, the process may no
        // longer change its groups. Setting the real, effective and saved ids together leaves no
        // way back to root. _exit ends the child without running exit handlers or flushing buffers
        // copied from the test program.
        if (uid != uid_t(-1)
            && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
            ::_exit(3);
        sLines = new QStringList;
        qInstallMessageHandler(collect);
        const QString first = platform::runtimeDir();
        bool same = true;
        for (int i = 0; i < 2; ++i)
            same = same && platform::runtimeDir() == first;
        // The answer as text: the folder, then "same" or "changed", then one log line per line.
        // The parent splits it in this order.
        const QByteArray out = (first + QLatin1Char('\n') + QLatin1String(same ? "same" : "changed") + QLatin1Char('\n')
                                + sLines->join(QLatin1Char('\n')))
                                   .toUtf8();
        qint64 done = 0;
        // write may take fewer bytes than it was given, so the loop goes on from where it stopped.
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                ::_exit(4);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray in;
    char buffer[4096];
    // read returns 0 only when no write end is open, hence the close of fds[1] above. Reading
    // before waitpid keeps a child with much to say from blocking on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        in.append(buffer, int(n));
    ::close(fds[0]);
    int status = 0;
    // A failed fork ends up here too, as does a child that left with 3 or 4; `ran` then stays
    // false.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return o;
    QStringList parts = QString::fromUtf8(in).split(QLatin1Char('\n'));
    o.ran = parts.size() >= 2;
    o.folder = parts.value(0);
    o.same = parts.value(1) == QLatin1String("same");
    o.lines = parts.mid(2);
    // With no log lines the text ends in a newline, and "/a\nsame\n" splits into "/a", "same" and
    // an empty part that is not a log line.
    o.lines.removeAll(QString());
    return o;
}

bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QFile::WriteOnly);
}

bool own(const QString &path, uid_t uid, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    // lchown acts on a link itself but chmod follows it, so fallback() changes a symlink's owner
    // directly and not through here.
    return ::lchown(p.constData(), uid, uid) == 0 && ::chmod(p.constData(), mode) == 0;
}
} // namespace

class TestRuntimeDir : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tmpdir = qgetenv("TMPDIR"); }
    void cleanup()
    {
        qunsetenv("XDG_CACHE_HOME");
        // QTemporaryDir builds on TMPDIR, so without this the next case would try to make its base
        // inside the temp folder just deleted.
        if (tmpdir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
    }
    void init()
    {
        // Runs before each row. The child inherits the environment, so unsetting the variable here
        // is what puts the fallback to the test.
        qunsetenv("XDG_RUNTIME_DIR");
        platform::setRuntimeDirOverride(QString());
    }

    void fallback_data()
    {
        QTest::addColumn<bool>("ordinary"); // as an ordinary account, else as this one
        // What stands at the fallback name in the temp folder beforehand; fallback() builds it
        // from this word.
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("used");    // "temp" or "cache"
        QTest::addColumn<QString>("warning"); // the one warning expected, or none
        QTest::newRow("missing") << false << "missing" << "temp" << "";
        QTest::newRow("own folder open to others") << false << "loose" << "temp" << "was not private; made again";
        QTest::newRow("own folder, group may enter") << false << "group" << "temp" << "was not private; made again";
        QTest::newRow("symlink to another folder") << false << "symlink" << "temp" << "was not private; made again";
        QTest::newRow("a plain file") << false << "file" << "temp" << "was not private; made again";
        QTest::newRow("already right") << false << "right" << "temp" << "";
        QTest::newRow("ordinary: missing") << true << "missing" << "temp" << "";
        QTest::newRow("ordinary: own folder open to others")
            << true << "loose" << "temp" << "was not private; made again";
        QTest::newRow("ordinary: a plain file") << true << "file" << "temp" << "was not private; made again";
        QTest::newRow("ordinary: already right") << true << "right" << "temp" << "";
        QTest::newRow("ordinary: another user's folder")
            << true << "theirs" << "cache" << "belongs to someone else; not used";
        QTest::newRow("ordinary: another user's symlink")
            << true << "their symlink" << "cache" << "belongs to someone else; not used";
        QTest::newRow("ordinary: own folder open to others, another user's files in it")
            << true << "loose with theirs" << "cache" << "was not private and cannot be removed; not used";
        QTest::newRow("ordinary: temp folder closed to it")
            << true << "closed temp" << "cache" << "cannot be made: Permission denied";
    }
    void fallback()
    {
        QFETCH(bool, ordinary);
        QFETCH(QString, found);
        QFETCH(QString, used);
        QFETCH(QString, warning);
        const bool root = ::getuid() == 0;
        if (ordinary && !root)
            QSKIP("an ordinary account and another user's entries need root to be made");
        const uid_t me = ordinary ? freeUid(61000) : ::getuid();
        // Without root this stays uid_t(-1), which no row then uses: those with another user's
        // entries are all ordinary ones, skipped above.
        const uid_t other = root ? freeUid(me) : uid_t(-1);
        QVERIFY(me != uid_t(-1));

        // A temp folder like /tmp, the account's cache folder, and a folder elsewhere.
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // QTemporaryDir makes its folder 0700, which an ordinary child could not pass through.
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString temp = base.path() + "/tmp", cache = base.path() + "/cache", elsewhere = base.path() + "/elsewhere";
        for (const QString &folder : {temp, cache, elsewhere})
            QVERIFY(QDir().mkdir(folder));
        // With 01777 anyone may add entries, but the sticky bit stops an ordinary account removing
        // another's. With 0755 only the owner, root in that row, may add any.
        QVERIFY(::chmod(QFile::encodeName(temp).constData(), found == "closed temp" ? 0755 : 01777) == 0);
        QVERIFY(own(cache, me, 0700));
        // Private and the account's own, so a check that followed the symlink would find nothing
        // wrong with it.
        QVERIFY(own(elsewhere, me, 0700));
        qputenv("TMPDIR", temp.toLocal8Bit());
        qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
        const QString name = QStringLiteral("palvento-runtime-%1").arg(uint(me));
        const QString inTemp = temp + "/" + name, inCache = cache + "/" + name;

        QString planted;
        if (found == "loose" || found == "group" || found == "right" || found == "theirs"
            || found == "loose with theirs") {
            QVERIFY(QDir().mkdir(inTemp));
            const bool theirs = found == "theirs";
            // The ordinary account owns the outer folder but may not delete from the other user's
            // 0755 subfolder, so the whole cannot be removed.
            if (found == "loose with theirs") {
                QVERIFY(QDir().mkdir(inTemp + "/theirs"));
                planted = inTemp + "/theirs/planted";
                QVERIFY(touch(planted));
                QVERIFY(own(planted, other, 0644));
                QVERIFY(own(inTemp + "/theirs", other, 0755));
            } else {
                planted = inTemp + "/planted";
                QVERIFY(touch(planted));
                QVERIFY(own(planted, theirs ? other : me, 0600));
            }
            // "group" gives 0750, "right" and "theirs" 0700, both "loose" kinds 0777. As "theirs"
            // has the right mode, only its owner gives it away.
            const mode_t mode = found == "group" ? 0750 : found == "right" || theirs ? 0700 : 0777;
            QVERIFY(own(inTemp, theirs ? other : me, mode));
        } else if (found == "symlink" || found == "their symlink") {
            QVERIFY(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(inTemp).constData()) == 0);
            QVERIFY(::lchown(QFile::encodeName(inTemp).constData(), found == "symlink" ? me : other,
                             found == "symlink" ? me : other)
                    == 0);
        } else if (found == "file") {
            QVERIFY(touch(inTemp));
            QVERIFY(own(inTemp, me, 0644));
        }

        const Outcome o = askInChild(ordinary ? me : uid_t(-1));
        QVERIFY(o.ran);
        const QString lines = o.lines.join('\n');
        QCOMPARE(o.folder, used == "temp" ? inTemp : inCache);
        QVERIFY2(o.same, "asked again, another folder");
        const Checked c = check(o.folder);
        QVERIFY2(c.directory && !c.symlink, qPrintable(o.folder));
        QCOMPARE(c.owner, me);
        QCOMPARE(c.mode, 0700);
        // One line says what was used, at most one what was wrong; nothing is said
        // that did not happen.
        const QStringList warnings = o.lines.filter(QRegularExpression("^(warning|critical): "));
        if (warning.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(lines));
        } else {
            QVERIFY2(warnings.size() == 1 && warnings.first().endsWith(warning), qPrintable(lines));
            // The warning names the temp folder's entry even where the cache folder was used in
            // the end.
            QVERIFY2(warnings.first().contains(QStringLiteral("\"%1\"").arg(inTemp)), qPrintable(lines));
        }
        QCOMPARE(o.lines.filter(QRegularExpression("^info: runtime folder \".*\" used$")).size(), 1);
        QVERIFY2(o.lines.filter(QStringLiteral("info: runtime folder \"%1\" used").arg(o.folder)).size() == 1,
                 qPrintable(lines));
        // The "used" line and the warnings must account for all lines: 1 for "missing", 2 for
        // "loose". A line of another level or wording fails here.
        QCOMPARE(o.lines.size(), 1 + warnings.size());

        if (found == "right") {
            QVERIFY(QFile::exists(planted)); // a sound folder is kept as it is
        } else if (used == "temp" && !planted.isEmpty()) {
            // The planted file shows whether the folder was really made anew or merely had its
            // mode corrected.
            QVERIFY2(!QFile::exists(o.folder + "/planted"), "a folder others could enter was used with its contents");
        } else if (!planted.isEmpty()) {
            QVERIFY2(QFile::exists(planted), "another user's entry was touched"); // what was not ours stays
        }
        // The folder a symlink pointed to is left alone and not used.
        QVERIFY(QDir(elsewhere).exists());
        QCOMPARE(check(elsewhere).mode, 0700);
        // canonicalPath resolves links, so reaching the other folder by way of one would show.
        QVERIFY(QDir(o.folder).canonicalPath() != QDir(elsewhere).canonicalPath());
    }

    void sessionFolderWhenSet()
    {
        QTemporaryDir session;
        qputenv("XDG_RUNTIME_DIR", session.path().toLocal8Bit());
        QCOMPARE(platform::runtimeDir(), session.path());
        // A session folder that is missing is made, the user's alone.
        const QString missing = session.path() + "/missing";
        // Asked in this same process with a new value: a set variable must be followed at once,
        // unlike the fallback, which is decided once.
        qputenv("XDG_RUNTIME_DIR", missing.toLocal8Bit());
        QCOMPARE(platform::runtimeDir(), missing);
        // check() gives -1 for a missing folder, so this also shows that it was made.
        QCOMPARE(check(missing).mode, 0700);
        qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray tmpdir;
};

QTEST_GUILESS_MAIN(TestRuntimeDir)
#include "tst_runtimedir.moc"
