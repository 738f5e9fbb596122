// The per-user runtime folder when XDG_RUNTIME_DIR is unset: it is used only as
// a real folder of this user that no one else may enter.
#include "platform/folders/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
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
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return c;
    c.directory = S_ISDIR(st.st_mode);
    c.symlink = S_ISLNK(st.st_mode);
    c.owner = st.st_uid;
    c.mode = int(st.st_mode & 07777);
    return c;
}
} // namespace

class TestRuntimeDir : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(tmp.isValid());
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        qunsetenv("XDG_RUNTIME_DIR");
        platform::setRuntimeDirOverride(QString());
        expected = tmp.path() + QStringLiteral("/palvento-runtime-%1").arg(uint(getuid()));
    }

    void fallback_data()
    {
        QTest::addColumn<QString>("found");
        QTest::newRow("missing") << "missing";
        QTest::newRow("own folder open to others") << "loose";
        QTest::newRow("own folder, group may enter") << "group";
        QTest::newRow("symlink to another folder") << "symlink";
        QTest::newRow("a plain file") << "file";
        QTest::newRow("already right") << "right";
    }
    void fallback()
    {
        QFETCH(QString, found);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QByteArray path = QFile::encodeName(expected);
        QString planted;
        if (found == "loose" || found == "group" || found == "right") {
            QVERIFY(::mkdir(path.constData(), 0700) == 0);
            planted = expected + "/planted";
            QFile f(planted);
            QVERIFY(f.open(QFile::WriteOnly));
            f.close();
            const mode_t mode = found == "loose" ? 0777 : found == "group" ? 0750 : 0700;
            QVERIFY(::chmod(path.constData(), mode) == 0);
        } else if (found == "symlink") {
            QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(), path.constData()) == 0);
        } else if (found == "file") {
            QFile f(expected);
            QVERIFY(f.open(QFile::WriteOnly));
            f.close();
        }

        const QString dir = platform::runtimeDir();
        const Checked c = check(dir);
        QVERIFY2(c.directory && !c.symlink, qPrintable(dir));
        QCOMPARE(c.owner, getuid());
        QCOMPARE(c.mode, 0700);
        QVERIFY(!dir.isEmpty());
        if (found == "right") {
            QCOMPARE(dir, expected);
            QVERIFY(QFile::exists(planted)); // a sound folder is kept as it is
        } else if (!planted.isEmpty()) {
            QVERIFY2(!QFile::exists(dir + "/planted"), "a folder others could enter was used with its contents");
        }
        // The folder a symlink pointed to is left alone and not used.
        QVERIFY(QDir(elsewhere.path()).exists());
        QVERIFY(check(elsewhere.path()).mode == 0700);
        QVERIFY(QDir(dir).canonicalPath() != QDir(elsewhere.path()).canonicalPath());
        // Asked again, the same folder.
        QCOMPARE(platform::runtimeDir(), dir);
    }

    void sessionFolderWhenSet()
    {
        QTemporaryDir session;
        qputenv("XDG_RUNTIME_DIR", session.path().toLocal8Bit());
        QCOMPARE(platform::runtimeDir(), session.path());
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void cleanup()
    {
        QFile::remove(expected);
        QDir(expected).removeRecursively();
    }

private:
    QTemporaryDir tmp;
    QString expected;
};

QTEST_GUILESS_MAIN(TestRuntimeDir)
#include "tst_runtimedir.moc"
