// The device list: merging both discovery feeds, the clear pass, lookups from
// worker threads, the auto-connection rule, rows and drag scrolling.
#include "connect/devicerecords.h"
#include "devicefixtures.h"
#include "pages/vornixdeviceitemwidget.h"
#include "pages/vornixdevicelistview.h"
#include "support/logcapture.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

// Checks the discovery list from its matching functions up to the rows on screen. Most tests build
// a fresh VornixDeviceListView, feed it batches as the broadcast or the mDNS feed would, and
// compare its records, its seen list or its row widgets with what is expected. Data tables drive
// the matching, merging, eviction, auto-connection, size and drag tests. The screen size is a
// global override that all tests share, so a test that changes it has to put it back. One test
// reads the view from worker threads while the GUI thread changes it.
Q_DECLARE_METATYPE(DiscoveredDeviceList)

namespace {
// Picks the call that merge() makes: updateDeviceList(), updateCrossDeviceList() or
// clearStaleDevices().
enum Feed { Broadcast, Mdns, ClearPass };
struct Step
{
    Feed feed;
    // Left empty for a ClearPass, which takes no records.
    DiscoveredDeviceList batch;
};
using Steps = QList<Step>;
} // namespace
// QTest can carry Steps in a data column only as a declared metatype, and the macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class TestDeviceList : public QObject
{
    Q_OBJECT
private slots:
    // Row heights, fonts and the width at which names are cut follow the screen size, so it is
    // fixed here to make the pixel values below hold on any display.
    void initTestCase() { setScreenSizeOverride(QSize(1920, 1080)); }
    void cleanupTestCase() { setScreenSizeOverride(QSize()); }

    // The rows spell out the matching rules. A record is the same when name, address and sn all
    // agree, and changed when the address agrees but something else differs. The cross variants,
    // used for mDNS records that carry no sn, leave the sn out of the comparison. Names are
    // case-sensitive, and another address makes another receiver, even with the same name and sn.
    void identityRules_data()
    {
        QTest::addColumn<DiscoveredDevice>("listed");
        QTest::addColumn<DiscoveredDevice>("incoming");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("sameCross");
        QTest::addColumn<bool>("changedCross");
        const DiscoveredDevice hall = dev("Hall", "192.168.1.30", "0x10");
        QTest::newRow("equal") << hall << hall << true << false << true << false;
        QTest::newRow("other sn") << hall << dev("Hall", "192.168.1.30", "0x11") << false << true << true << false;
        QTest::newRow("mdns of it") << hall << dev("Hall", "192.168.1.30") << false << true << true << false;
        QTest::newRow("renamed") << hall << dev("Hall 2", "192.168.1.30", "0x10") << false << true << false << true;
        QTest::newRow("other ip") << hall << dev("Hall", "192.168.1.31", "0x10") << false << false << false << false;
        QTest::newRow("case") << hall << dev("hall", "192.168.1.30", "0x10") << false << true << false << true;
    }
    void identityRules()
    {
        QFETCH(DiscoveredDevice, listed);
        QFETCH(DiscoveredDevice, incoming);
        // The listed record stands second, so a correct hit is index 1 and cannot be mistaken for
        // a default of 0 or for the -1 of no match.
        const DiscoveredDeviceList list{dev("Other", "10.0.0.9", "0x1"), listed};
        QFETCH(bool, same);
        QFETCH(bool, changed);
        QFETCH(bool, sameCross);
        QFETCH(bool, changedCross);
        QCOMPARE(containsSameDevice(list, incoming), same);
        QCOMPARE(indexOfChangedDevice(list, incoming), changed ? 1 : -1);
        QCOMPARE(containsSameCrossDevice(list, incoming), sameCross);
        QCOMPARE(indexOfChangedCrossDevice(list, incoming), changedCross ? 1 : -1);
    }

    // Each row: the steps fed in order, then the records expected, in row order.
    void merge_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("expected");
        const DiscoveredDevice room2 = dev("Room 2", "192.168.1.20", "0x10");
        const DiscoveredDevice hall = dev("Hall", "192.168.1.30", "0x10");
        QTest::newRow("sorted by name")
            << Steps{{Broadcast, {room2, hall}}} << QStringList{"Hall@192.168.1.30#0x10", "Room 2@192.168.1.20#0x10"};
        QTest::newRow("same batch again changes nothing")
            << Steps{{Broadcast, {room2, hall}}, {Broadcast, {room2, hall}}}
            << QStringList{"Hall@192.168.1.30#0x10", "Room 2@192.168.1.20#0x10"};
        QTest::newRow("mdns of a listed receiver adds nothing")
            << Steps{{Broadcast, {room2, hall}}, {Mdns, {dev("Hall", "192.168.1.30")}}}
            << QStringList{"Hall@192.168.1.30#0x10", "Room 2@192.168.1.20#0x10"};
        // The mDNS record replaces the whole row, so the sn 0x10 that the broadcast had brought is
        // lost until the next broadcast.
        QTest::newRow("mdns rename replaces the row")
            << Steps{{Broadcast, {room2, hall}}, {Mdns, {dev("Hall 2", "192.168.1.30")}}}
            << QStringList{"Hall 2@192.168.1.30#", "Room 2@192.168.1.20#0x10"};
        // After the rename the row has no sn, so the broadcast record with 0x10 counts as changed
        // at the same address and takes its place.
        QTest::newRow("broadcast replaces an mdns-only row")
            << Steps{{Broadcast, {room2, hall}}, {Mdns, {dev("Hall 2", "192.168.1.30")}},
                     {Broadcast, {dev("Hall 2", "192.168.1.30", "0x10")}}}
            << QStringList{"Hall 2@192.168.1.30#0x10", "Room 2@192.168.1.20#0x10"};
        QTest::newRow("renamed receiver moves to its new place")
            << Steps{{Broadcast, {room2, hall}}, {Broadcast, {dev("Zulu", "192.168.1.30", "0x10")}}}
            << QStringList{"Room 2@192.168.1.20#0x10", "Zulu@192.168.1.30#0x10"};
        // Different addresses keep both records; among equal names the newer one is inserted in
        // front.
        QTest::newRow("same name, later one on top")
            << Steps{{Broadcast, {dev("Hall", "10.0.0.1", "0x1")}}, {Broadcast, {dev("Hall", "10.0.0.2", "0x1")}}}
            << QStringList{"Hall@10.0.0.2#0x1", "Hall@10.0.0.1#0x1"};
        QTest::newRow("new feature word replaces")
            << Steps{{Broadcast, {hall}}, {Broadcast, {dev("Hall", "192.168.1.30", "0x50")}}}
            << QStringList{"Hall@192.168.1.30#0x50"};
        // The first pass keeps Hall, which the broadcast had just reported, and starts a new
        // period. In that period only mDNS reports it, without an sn, which does not count for a
        // row that has one, so the second pass removes it.
        QTest::newRow("clear pass drops broadcast row seen only by mdns")
            << Steps{{Broadcast, {hall}}, {ClearPass, {}}, {Mdns, {dev("Hall", "192.168.1.30")}}, {ClearPass, {}}}
            << QStringList{};
        // With the row gone, the mDNS record no longer matches anything listed and is added as a
        // new one, without an sn.
        QTest::newRow("next mdns batch brings it back without sn")
            << Steps{{Broadcast, {hall}}, {ClearPass, {}}, {Mdns, {dev("Hall", "192.168.1.30")}}, {ClearPass, {}},
                     {Mdns, {dev("Hall", "192.168.1.30")}}}
            << QStringList{"Hall@192.168.1.30#"};
        // Hall is reported by both feeds between the passes; the broadcast report, which carries
        // the sn, is the one that keeps the row.
        QTest::newRow("clear pass keeps what was reported")
            << Steps{{Broadcast, {room2, hall}}, {ClearPass, {}}, {Broadcast, {room2}}, {Mdns, {dev("Hall", "192.168.1.30")}},
                     {Broadcast, {hall}}, {ClearPass, {}}}
            << QStringList{"Hall@192.168.1.30#0x10", "Room 2@192.168.1.20#0x10"};
        QTest::newRow("mdns row kept by mdns report")
            << Steps{{Mdns, {dev("Lobby", "10.0.0.5")}}, {ClearPass, {}}, {Mdns, {dev("Lobby", "10.0.0.5")}}, {ClearPass, {}}}
            << QStringList{"Lobby@10.0.0.5#"};
        // The first pass uses up the reports of the batch, so the second finds none and removes
        // both rows.
        QTest::newRow("clear pass with nothing seen empties")
            << Steps{{Broadcast, {room2, hall}}, {ClearPass, {}}, {ClearPass, {}}} << QStringList{};
    }
    void merge()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, expected);
        VornixDeviceListView view;
        // All steps run on one view, so each starts from the rows and the seen list that the
        // previous one left.
        for (const Step &s : steps) {
            if (s.feed == Broadcast)
                view.updateDeviceList(s.batch);
            else if (s.feed == Mdns)
                view.updateCrossDeviceList(s.batch);
            else
                view.clearStaleDevices();
        }
        QCOMPARE(describe(view.records()), expected);
        // The rows show the records, one to one.
        QStringList rows;
        for (const DiscoveredDevice &d : view.records())
            rows << d.name + QLatin1Char('|') + d.ip;
        QCOMPARE(shownRows(&view), rows);
    }

    void clearPassEmptiesTheSeenList()
    {
        VornixDeviceListView view;
        view.updateDeviceList({dev("A", "10.0.0.1", "0x1"), dev("B", "10.0.0.2", "0x1")});
        view.updateCrossDeviceList({dev("C", "10.0.0.3")});
        // Both feeds write to the same seen list: two broadcast records and one from mDNS.
        QCOMPARE(view.seenList().size(), 3);
        view.clearStaleDevices();
        // The pass keeps all three rows, since all were reported, but empties the seen list, so
        // each pass judges only the reports since the one before.
        QCOMPARE(view.records().size(), 3);
        QVERIFY(view.seenList().isEmpty());
    }

    // The bound's choice: the least recently seen row goes, unless every row
    // answered lately.
    void evictionChoice_data()
    {
        QTest::addColumn<QVector<quint32>>("lastSeen");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<int>("evict");
        // Large enough that the subtractions below stay above zero; only the wrapped row is meant
        // to cross it.
        const quint32 t = 100000;
        QTest::newRow("oldest of old rows") << QVector<quint32>{t - 20000, t - 30000, t - 11000} << t << 1;
        // One millisecond past RecentlySeenMs makes a row old enough to go; the next row shows
        // that an age of exactly RecentlySeenMs still counts as recent.
        QTest::newRow("only one old row") << QVector<quint32>{t, t - RecentlySeenMs - 1, t - 5} << t << 1;
        QTest::newRow("all recent") << QVector<quint32>{t, t - RecentlySeenMs, t - 5} << t << -1;
        // 0xfffff000 lies 4096 ticks before the 32-bit counter wraps, so at 20000 its age is
        // 24096, against 19995 for the row last seen at 5. Index 0 is therefore the older one,
        // though its raw tick is far larger; the ages have to be taken by unsigned subtraction.
        QTest::newRow("tick wrapped") << QVector<quint32>{0xfffff000u, 5} << quint32(20000) << 0;
        QTest::newRow("empty") << QVector<quint32>{} << t << -1;
    }
    void evictionChoice()
    {
        QFETCH(QVector<quint32>, lastSeen);
        QFETCH(quint32, now);
        QFETCH(int, evict);
        QCOMPARE(indexToEvict(lastSeen, now), evict);
    }

    // 3000 spoofed receivers arrive in passes of 256 over three probe rounds
    // while a real receiver answers every round: it stays listed, the list
    // never exceeds its bound, and the spoofed rows of old rounds make room for
    // new ones.
    void realReceiverStaysListedThroughAFlood()
    {
        LogCapture log;
        VornixDeviceListView view;
        const DiscoveredDevice real = dev("Room 7", "10.0.0.7", "0x100140");
        // The clock is passed in by hand, so the rounds need no real waiting. The passes of the
        // first round run at 54000, 54100, 54200 and 54300, and those of the second start at
        // 65400, 11100 ms after the last of them.
        quint32 now = 50000;
        view.updateDeviceList({real}, now);
        int spoofed = 0;
        for (int round = 0; round < 3; ++round) {
            now += 4000; // the next probe
            // The real receiver answers once at the start of each round, before the flood, so its
            // row has to outlast four full batches.
            view.updateDeviceList({real}, now);
            for (int pass = 0; pass < 4; ++pass, now += 100) {
                DiscoveredDeviceList batch;
                for (int i = 0; i < 250; ++i, ++spoofed)
                    batch << dev(QStringLiteral("Spoof %1").arg(spoofed),
                                 QStringLiteral("10.%1.%2.%3").arg(1 + spoofed / 62500).arg(spoofed / 250 % 250).arg(spoofed % 250 + 1),
                                 QStringLiteral("0x1"));
                view.updateDeviceList(batch, now);
                QVERIFY(view.records().size() <= MaxListedDevices);
                QCOMPARE(view.count(), view.records().size());
                QVERIFY(view.seenList().size() <= MaxListedDevices);
                // Checked after each batch, not just at the end, since a row that was dropped and
                // later added again would go unnoticed; the message gives the number sent so far.
                QVERIFY2(indexOfSameDevice(view.records(), real) >= 0, qPrintable(QString::number(spoofed)));
            }
            now += 7000; // quiet until the rows of this round are no longer recent
        }
        // Three rounds of four passes with 250 records each.
        QCOMPARE(spoofed, 3000);
        QCOMPARE(view.records().size(), MaxListedDevices);
        QVERIFY(log.contains(QStringLiteral("device list full")));
        // The latest round's spoofed rows replaced the earlier rounds'.
        QVERIFY(indexOfSameDevice(view.records(), dev("Spoof 2000", "10.1.8.1", "0x1")) >= 0);
        // Number 0 belongs to the first round and has made room, while number 2000, checked above,
        // is the first record of the last round.
        QCOMPARE(indexOfSameDevice(view.records(), dev("Spoof 0", "10.1.0.1", "0x1")), -1);
    }

    void mdnsAddIsLogged()
    {
        LogCapture log;
        VornixDeviceListView view;
        view.updateCrossDeviceList({dev("Lobby", "10.0.0.5")});
        view.updateCrossDeviceList({dev("Lobby", "10.0.0.5")});
        int n = 0;
        // The quotes are part of the expected line because QDebug prints a QString in them. The
        // second, identical batch must not add another line.
        for (const QString &l : log.lines())
            n += l.contains(QStringLiteral("add cross device \"10.0.0.5\" \"Lobby\"")) ? 1 : 0;
        QCOMPARE(n, 1);
    }

    void clearDevicesRemovesEverything()
    {
        VornixDeviceListView view;
        view.updateDeviceList({dev("A", "10.0.0.1", "0x1"), dev("B", "10.0.0.2", "0x1")});
        // Unlike a clear pass, this drops rows that were reported a moment ago, and the seen list
        // along with them.
        view.clearDevices();
        QCOMPARE(view.count(), 0);
        QVERIFY(view.records().isEmpty());
        QVERIFY(view.seenList().isEmpty());
        // Nothing seen any more: a later report counts again.
        view.updateDeviceList({dev("A", "10.0.0.1", "0x1")});
        QCOMPARE(view.seenList().size(), 1);
    }

    void findDevice()
    {
        VornixDeviceListView view;
        view.updateCrossDeviceList({dev("Lobby", "10.0.0.5")});
        view.updateDeviceList({dev("Hall", "192.168.1.30", "0x100140")});
        // Filled beforehand so that a failed lookup can be shown to leave the caller's record
        // alone.
        DiscoveredDevice out = dev("untouched", "x");
        // Lobby is listed but known only through mDNS and has no sn, so the lookup does not return
        // it.
        QVERIFY(!view.findDevice(QStringLiteral("10.0.0.5"), &out));
        QCOMPARE(out.name, QStringLiteral("untouched"));
        QVERIFY(!view.findDevice(QStringLiteral("192.168.1.3"), &out));
        QVERIFY(view.findDevice(QStringLiteral("192.168.1.30"), &out));
        QCOMPARE(describe({out}), QStringList{"Hall@192.168.1.30#0x100140"});
    }

    // The connection helper reads from its threads while the GUI thread merges and clears.
    void findDeviceFromThreads()
    {
        VornixDeviceListView view;
        QCOMPARE(VornixDeviceListView::instance(), &view);
        std::atomic<bool> stop{false};
        std::atomic<int> found{0}, badRecords{0};
        // Each reader looks up one receiver over and over through instance(). The record may be
        // missing at any moment, but when it is found its name and sn must belong together; a
        // half-written copy would be counted in badRecords.
        auto reader = [&] {
            while (!stop.load()) {
                DiscoveredDevice d;
                if (VornixDeviceListView::instance()->findDevice(QStringLiteral("10.0.0.7"), &d)) {
                    ++found;
                    if (d.name != QLatin1String("Seven") || d.sn != QLatin1String("0x7"))
                        ++badRecords;
                }
            }
        };
        QFuture<void> a = QtConcurrent::run(reader), b = QtConcurrent::run(reader);
        for (int i = 0; i < 300; ++i) {
            // Seven comes back in every round, while the second record and the mDNS name keep
            // changing, so rows are inserted, moved and replaced under the readers.
            view.updateDeviceList({dev("Seven", "10.0.0.7", "0x7"), dev(QString::number(i), "10.0.1." + QString::number(i % 250), "0x1")});
            view.updateCrossDeviceList({dev("M" + QString::number(i), "10.0.2.1")});
            if (i % 3 == 0)
                view.clearStaleDevices();
            // Six times in the 300 rounds the list is emptied completely, so the readers also meet
            // it without Seven.
            if (i % 50 == 49)
                view.clearDevices();
        }
        // The readers have to be stopped and waited for before the view goes out of scope. For the
        // same reason no check stands between their start and this point: a failed one returns
        // from the function and would destroy the view while they still use it.
        stop = true;
        a.waitForFinished();
        b.waitForFinished();
        // Without at least one hit, the zero below would prove nothing.
        QVERIFY(found.load() > 0);
        QCOMPARE(badRecords.load(), 0);
    }

    void instanceFollowsTheView()
    {
        {
            VornixDeviceListView view;
            QCOMPARE(VornixDeviceListView::instance(), &view);
        }
        // The destructor has to clear the pointer, or worker threads would go on using a view that
        // is gone.
        QCOMPARE(VornixDeviceListView::instance(), nullptr);
    }

    // It fires only for a single listed record whose address ends in .1, from either feed. The .11
    // row guards against a test that looks just at the last character.
    void autoConnect_data()
    {
        QTest::addColumn<DiscoveredDeviceList>("records");
        QTest::addColumn<bool>("fires");
        QTest::newRow("single .1") << DiscoveredDeviceList{dev("Box", "192.168.43.1", "0x10")} << true;
        QTest::newRow("single mdns .1") << DiscoveredDeviceList{dev("Box", "192.168.43.1")} << true;
        QTest::newRow("single .11") << DiscoveredDeviceList{dev("Box", "192.168.43.11", "0x10")} << false;
        QTest::newRow("two records") << DiscoveredDeviceList{dev("Box", "192.168.43.1", "0x10"), dev("B", "192.168.43.2", "0x10")} << false;
        QTest::newRow("none") << DiscoveredDeviceList{} << false;
    }
    void autoConnect()
    {
        QFETCH(DiscoveredDeviceList, records);
        QFETCH(bool, fires);
        LogCapture log;
        VornixDeviceListView view;
        QSignalSpy spy(&view, &VornixDeviceListView::connect_device_signal);
        // The sn decides the feed: records without one go in as mDNS results, the others as
        // broadcast ones.
        for (const DiscoveredDevice &d : records)
            (d.sn.isEmpty() ? view.updateCrossDeviceList({d}) : view.updateDeviceList({d}));
        view.autoConnect();
        QCOMPARE(spy.count(), fires ? 1 : 0);
        if (fires) {
            QCOMPARE(spy.at(0).at(0).toString(), records.first().ip);
            QCOMPARE(spy.at(0).at(1).toString(), records.first().name);
            QCOMPARE(spy.at(0).at(2).toString(), records.first().sn);
            QVERIFY2(log.contains(QStringLiteral("autoConnect: \"Box\"")), qPrintable(log.joined()));
        }
    }

    // A click on a row's Connect carries the full record, however the name is shown.
    void connectClickCarriesTheRecord()
    {
        VornixDeviceListView view;
        view.resize(580, 300);
        const QString longName = QStringLiteral("A very long receiver name that goes on and on beyond the row");
        view.updateDeviceList({dev(longName, "10.0.0.8", "0x140"), dev("Short", "10.0.0.9", "0x1")});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy spy(&view, &VornixDeviceListView::connect_device_signal);
        // Rows are sorted by name, so the long name, which begins with A, comes before Short.
        QWidget *row = view.itemWidget(view.item(0));
        auto *label = row->findChild<QLabel *>(QStringLiteral("name"));
        // The label is cut with an ellipsis (U+2026) to at most 200 px, the limit at the 1920
        // screen size set for the tests.
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->text().size() < longName.size());
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= 200);
        auto *button = row->findChild<QPushButton *>(QStringLiteral("btnConnect"));
        QCOMPARE(button->text(), QStringLiteral("connect"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // The signal has to carry the name from the record; taken from the label, it would be the
        // shortened one.
        QCOMPARE(spy.at(0), (QList<QVariant>{QStringLiteral("10.0.0.8"), longName, QStringLiteral("0x140")}));
        auto *item = qobject_cast<VornixDeviceItemWidget *>(row);
        QVERIFY(item->havePassword());
        QVERIFY(!item->isWindows());
    }

    // Names from the network are shown as text, never as markup.
    void namesArePlainText()
    {
        VornixDeviceListView view;
        view.updateDeviceList({dev("<b>Bold</b>", "10.0.0.8", "0x1")});
        auto *label = view.itemWidget(view.item(0))->findChild<QLabel *>(QStringLiteral("name"));
        // With the default AutoText format, QLabel would take this name for rich text and hide the
        // tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>Bold</b>"));
    }

    // Sizes grow with the long side over 1920 and are cut, not rounded. 2880 gives 1.5, so 60, 16
    // and 14 become 90, 24 and 21. In portrait 2560 is the long side: 1.333 makes 80, 21.3 and
    // 18.7, which end as 80, 21 and 18.
    void rowSizes_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<int>("namePx");
        QTest::addColumn<int>("buttonPx");
        QTest::newRow("1920") << QSize(1920, 1080) << 60 << 16 << 14;
        QTest::newRow("2880") << QSize(2880, 1620) << 90 << 24 << 21;
        QTest::newRow("portrait 2560") << QSize(1440, 2560) << 80 << 21 << 18;
    }
    void rowSizes()
    {
        QFETCH(QSize, screen);
        setScreenSizeOverride(screen);
        VornixDeviceListView view;
        view.updateDeviceList({dev("Hall", "10.0.0.8", "0x1")});
        // Put back before the first check, because a failing QCOMPARE returns at once and would
        // leave the other size to later tests. The row therefore has to take its sizes when it is
        // made.
        setScreenSizeOverride(QSize(1920, 1080));
        QFETCH(int, rowHeight);
        QFETCH(int, namePx);
        QFETCH(int, buttonPx);
        QCOMPARE(view.item(0)->sizeHint(), QSize(rowHeight, rowHeight));
        QWidget *row = view.itemWidget(view.item(0));
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("name"))->font().pixelSize(), namePx);
        QCOMPARE(row->findChild<QPushButton *>(QStringLiteral("btnConnect"))->font().pixelSize(), buttonPx);
    }

    void viewSettings()
    {
        VornixDeviceListView view;
        QCOMPARE(view.selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(view.focusPolicy(), Qt::NoFocus);
        // With this mode the scroll bar counts pixels and not rows, so a drag can move the list by
        // less than a row.
        QCOMPARE(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
        QCOMPARE(view.verticalScrollBar()->contextMenuPolicy(), Qt::NoContextMenu);
    }

    // A left-button drag moves the content with the pointer; other buttons do nothing.
    void dragScrolls_data()
    {
        QTest::addColumn<int>("buttonValue");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << false;
    }
    void dragScrolls()
    {
        QFETCH(int, buttonValue);
        const auto button = Qt::MouseButton(buttonValue);
        QFETCH(bool, scrolls);
        VornixDeviceListView view;
        view.resize(580, 200);
        DiscoveredDeviceList many;
        for (int i = 0; i < 20; ++i)
            many << dev(QStringLiteral("Room %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("10.0.0.%1").arg(i + 10), "0x1");
        view.updateDeviceList(many);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.verticalScrollBar();
        // Twenty rows of 60 px in a view 200 px high leave roughly 1000 px to scroll. The range is
        // set when the layout runs, so the check retries until it is there.
        QTRY_VERIFY(bar->maximum() > 200);
        // Starts at the bottom, because dragging downwards moves the content towards the top and
        // needs room there.
        bar->setValue(bar->maximum());
        const int before = bar->value();

        QWidget *vp = view.viewport();
        const QPoint start(300, 50);
        QMouseEvent press(QEvent::MouseButtonPress, start, vp->mapToGlobal(start), button, button, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        // Six moves of 5 px take the pointer from 50 to 80, 30 px in all.
        for (int y = 55; y <= 80; y += 5) {
            const QPoint at(300, y);
            // A move has no button that caused it, so that argument is NoButton; the held button
            // goes into the set of pressed ones.
            QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, button, Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        }
        if (scrolls) {
            QVERIFY2(bar->value() < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(bar->value())));
            // 30 pixels downwards give 60 units: half a notch towards the top.
            QWheelEvent halfNotch(QPointF(300, 80), QPointF(vp->mapToGlobal(QPoint(300, 80))), QPoint(), QPoint(0, 60),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            bar->setValue(bar->maximum());
            QApplication::sendEvent(vp, &halfNotch);
            const int halfNotchValue = bar->value();
            // The drag is repeated from the same starting point as the wheel event, so the two end
            // positions can be compared directly.
            bar->setValue(bar->maximum());
            QApplication::sendEvent(vp, &press);
            for (int y = 55; y <= 80; y += 5) {
                const QPoint at(300, y);
                QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, button, Qt::NoModifier);
                QApplication::sendEvent(vp, &move);
            }
            // Rules out that the two values agree only because neither event moved the list.
            QVERIFY(halfNotchValue < bar->maximum());
            // Two pixels are allowed because the drag arrives in six small steps, which may round
            // differently from one wheel event of 60.
            QVERIFY2(qAbs(bar->value() - halfNotchValue) <= 2,
                     qPrintable(QStringLiteral("drag %1, half notch %2").arg(bar->value()).arg(halfNotchValue)));
        } else {
            QCOMPARE(bar->value(), before);
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after it
// because a class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
