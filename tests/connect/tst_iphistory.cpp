/*
 * Exercises the saved history of receiver addresses kept by IPConnectDataHelper: its order and
 * length limit, its text form, its handling of damaged text, and the mode of its settings file.
 * Tests work either through a helper's own calls or by planting text with store() and then
 * building a helper, which loads the file on construction. initTestCase has to succeed first,
 * because init deletes the file at settingsPath() before each test function and data row. A second
 * helper built later shows what really reached the file.
 */
#include "connect/ipconnectdatahelper.h"

#include "testenv.h"

#include <QDateTime>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Reduces the history to its addresses in list order, so one QCOMPARE checks both content and
// order.
QStringList ips(const IPConnectDataHelper &h)
{
    QStringList out;
    for (const IPConnectData &d : h.list())
        out << d.ip;
    return out;
}

// Plants history text without going through the helper. The local QSettings writes its changes out
// when it is destroyed on return, so a helper built afterwards finds them.
void store(const QString &text)
{
    QSettings s(IPConnectDataHelper::settingsPath(), QSettings::IniFormat);
    s.setValue("/other/ipConnectData", text);
}

// Reads through a fresh QSettings, not through the helper, and gives an empty string when the key
// is absent.
QString stored()
{
    QSettings s(IPConnectDataHelper::settingsPath(), QSettings::IniFormat);
    return s.value("/other/ipConnectData").toString();
}
} // namespace

class TestIpHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(useTemporaryHome(home)); }
    // The result of remove() is ignored, since there may be no file to delete yet.
    void init() { QFile::remove(IPConnectDataHelper::settingsPath()); }

    void emptyWithoutFile()
    {
        IPConnectDataHelper h;
        QVERIFY(h.list().isEmpty());
        // A null QString compares equal to an empty one, so these checks accept either.
        QCOMPARE(h.loadString(), QString());
        QCOMPARE(h.list2String(), QString());
    }

    void addKeepsOrderAndLimit()
    {
        IPConnectDataHelper h;
        // Taken before the first add, so the comparison below shows that entries carry the current
        // time in milliseconds since the epoch.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        for (int i = 1; i <= 6; ++i)
            h.add(QString("10.0.0.%1").arg(i), QString("Room %1").arg(i));
        QCOMPARE(ips(h), QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}));
        QVERIFY(h.list().last().time >= before);
        // Re-adding an address moves it to the end with the new name; the list does not grow.
        h.add("10.0.0.3", "Renamed");
        QCOMPARE(ips(h), QStringList({"10.0.0.2", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.3"}));
        QCOMPARE(h.list().last().name, QString("Renamed"));
        // Exact comparison: a trailing space is another address.
        h.add("10.0.0.3 ", "Spaced");
        // The list was already at five, so the new entry pushes out 10.0.0.2.
        QCOMPARE(ips(h), QStringList({"10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.3", "10.0.0.3 "}));
        // Saved after each add, in the stored form, and read back by a new instance.
        const QString text = stored();
        // Five entries need four carets between them, with none after the last.
        QCOMPARE(text.count('^'), 4);
        QVERIFY(!text.endsWith('^'));
        // The check stops at the second ampersand because the time that follows differs from run
        // to run.
        QVERIFY(text.startsWith("10.0.0.4&Room 4&"));
        IPConnectDataHelper again;
        QCOMPARE(again.list(), h.list());
    }

    void storedForm()
    {
        IPConnectDataHelper h;
        // The text holds address, name, time in that order, while the IPConnectData constructor
        // takes the name first.
        h.parse("192.0.2.10&Meeting room&1700000000000^198.51.100.7&Lobby&1700000500000");
        QCOMPARE(h.list(), QList<IPConnectData>({IPConnectData("Meeting room", "192.0.2.10", 1700000000000LL),
                                                 IPConnectData("Lobby", "198.51.100.7", 1700000500000LL)}));
        QCOMPARE(h.list2String(), QString("192.0.2.10&Meeting room&1700000000000^198.51.100.7&Lobby&1700000500000"));
        // The caller's copy is its own.
        QList<IPConnectData> copy = h.list();
        copy.clear();
        QCOMPARE(h.list().size(), 2);
        // With two entries the valid indexes are 0 and 1; anything outside is ignored and leaves
        // the list as it was.
        h.remove(5);
        h.remove(-1);
        QCOMPARE(h.list().size(), 2);
        h.remove(0);
        QCOMPARE(ips(h), QStringList({"198.51.100.7"}));
    }

    // Rules the rows pin down: an entry needs three fields and a non-empty address, extra fields
    // are ignored, and a time that is empty or not a number becomes 0. A negative time is kept.
    void damagedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ips");
        QTest::addColumn<QList<qint64>>("times");
        QTest::newRow("two fields") << "1.1.1.1&A" << QStringList() << QList<qint64>();
        QTest::newRow("four fields, bad time") << "1.1.1.1&A&soon&x" << QStringList({"1.1.1.1"}) << QList<qint64>({0});
        // Split at the carets this gives "", "&", "&&" and "": none has an address, so nothing is
        // kept.
        QTest::newRow("separators only") << "^&^&&^" << QStringList() << QList<qint64>();
        QTest::newRow("empty fields") << "&&^&&&" << QStringList() << QList<qint64>();
        QTest::newRow("empty name and time") << "4.4.4.4&&" << QStringList({"4.4.4.4"}) << QList<qint64>({0});
        // The bad first entry has one field and is skipped without ending the parse.
        QTest::newRow("good after bad") << "x^2.2.2.2&B&5" << QStringList({"2.2.2.2"}) << QList<qint64>({5});
        QTest::newRow("negative time") << "3.3.3.3&C&-7" << QStringList({"3.3.3.3"}) << QList<qint64>({-7});
    }

    void damagedText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ips);
        QFETCH(QList<qint64>, times);
        IPConnectDataHelper h;
        h.parse(text);
        // The leading :: is needed because the fetched local list named ips hides the helper
        // function.
        QCOMPARE(::ips(h), ips);
        QList<qint64> got;
        for (const IPConnectData &d : h.list())
            got << d.time;
        QCOMPARE(got, times);
    }

    void longerStoredListKeepsItsLength()
    {
        QStringList parts;
        for (int i = 1; i <= 7; ++i)
            parts << QString("10.1.0.%1&R%1&%1").arg(i);
        store(parts.join('^'));
        IPConnectDataHelper h;
        QCOMPARE(h.list().size(), 7);
        h.add("10.9.9.9", "New");
        QCOMPARE(h.list().size(), 7);
        QCOMPARE(h.list().first().ip, QString("10.1.0.2"));
        QCOMPARE(h.list().last().ip, QString("10.9.9.9"));
    }

    void namesWithSeparatorsReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ampersand") << "Tom & Jerry";
        QTest::newRow("caret") << "A^B";
        QTest::newRow("both, repeated") << "&&^^&^";
        QTest::newRow("percent") << "100% room";
        // A name that already looks escaped must come back as typed, not turned into the
        // characters it seems to stand for.
        QTest::newRow("escape look-alike") << "%26 and %5E and %25";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Salle Zoë ✓");
    }

    void namesWithSeparatorsReadBack()
    {
        QFETCH(QString, name);
        {
            IPConnectDataHelper h;
            // The odd name sits between two plain ones, so a separator leaking out of it would
            // also upset a neighbour or the entry count.
            h.add("10.2.0.1", "before");
            h.add("10.2.0.2", name);
            h.add("10.2.0.3", "after");
        }
        IPConnectDataHelper again;
        QCOMPARE(ips(again), QStringList({"10.2.0.1", "10.2.0.2", "10.2.0.3"}));
        QCOMPARE(again.list().at(1).name, name);
        QCOMPARE(again.list().at(0).name, QString("before"));
        QCOMPARE(again.list().at(2).name, QString("after"));
        // Loading again must give the same name, not one decoded twice.
        again.reload();
        QCOMPARE(again.list().at(1).name, name);
    }
    // The history names the receivers this user reached: the file is the user's alone,
    // also when it was made readable for others before.
    void fileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existingLoose");
        QTest::newRow("new file") << false;
        QTest::newRow("file readable by others") << true;
    }
    void fileIsOwnerOnly()
    {
        QFETCH(bool, existingLoose);
        const QString path = IPConnectDataHelper::settingsPath();
        if (existingLoose) {
            // store() creates the file first, then its mode is loosened to 0644, so the add below
            // has to tighten an existing file.
            store(QStringLiteral("10.0.0.1&A&1"));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                    | QFile::ReadOther));
        }
        IPConnectDataHelper h;
        h.add(QStringLiteral("10.0.0.2"), QStringLiteral("Room"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits, leaving 0600: read and write for the owner and
        // nothing for group or others.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

private:
    TestHome home;
};

QTEST_GUILESS_MAIN(TestIpHistory)
#include "tst_iphistory.moc"
