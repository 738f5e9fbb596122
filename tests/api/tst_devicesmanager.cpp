// The local API's own device list: merging broadcast reports, the cleanup
// pass, and its bound under a flood of spoofed replies.
#include "api/devicesmanager.h"
#include "connect/devicerecords.h"
#include "pages/devicefixtures.h"
#include "support/logcapture.h"

#include <QJsonObject>
#include <QtTest>

namespace {
// count distinct spoofed receivers, numbered from first.
DiscoveredDeviceList spoofed(int first, int count)
{
    DiscoveredDeviceList out;
    for (int n = first; n < first + count; ++n)
        out << dev(QStringLiteral("Spoof %1").arg(n),
                   QStringLiteral("10.%1.%2.%3").arg(1 + n / 62500).arg(n / 250 % 250).arg(n % 250 + 1),
                   QStringLiteral("0x1"));
    return out;
}

int listed(DevicesManager &m)
{
    int count = -1;
    QJsonArray rows;
    m.toJson(&count, &rows);
    return count;
}

bool listedIp(DevicesManager &m, const QString &ip)
{
    DiscoveredDevice d;
    return m.findDevice(ip, &d);
}
} // namespace

class TestDevicesManager : public QObject
{
    Q_OBJECT
private slots:
    // Sorted by name; a changed record replaces the old one; the cleanup pass
    // drops what was not reported since the previous pass.
    void mergeAndCleanup()
    {
        DevicesManager m(false, 3600 * 1000);
        m.mergeReport({dev("B", "10.0.0.2", "0x1"), dev("A", "10.0.0.1", "0x1"), dev("A", "10.0.0.1", "0x1")});
        int count = 0;
        QJsonArray rows;
        m.toJson(&count, &rows);
        QCOMPARE(count, 2);
        QCOMPARE(rows.at(0).toObject().value("name").toString(), QStringLiteral("A"));
        QCOMPARE(rows.at(1).toObject().value("ip").toString(), QStringLiteral("10.0.0.2"));
        m.mergeReport({dev("B renamed", "10.0.0.2", "0x1")});
        QCOMPARE(listed(m), 2);
        DiscoveredDevice d;
        QVERIFY(m.findDevice(QStringLiteral("10.0.0.2"), &d));
        QCOMPARE(d.name, QStringLiteral("B renamed"));
        m.clearUselessDevices();
        QCOMPARE(listed(m), 2); // both reported since the last pass
        m.mergeReport({dev("A", "10.0.0.1", "0x1")});
        m.clearUselessDevices();
        QCOMPARE(listed(m), 1);
        QVERIFY(listedIp(m, QStringLiteral("10.0.0.1")));
    }

    // One report of 1000 spoofed receivers leaves the list at its bound, with
    // the receivers already listed still in it.
    void floodStaysWithinTheBound()
    {
        LogCapture log;
        DevicesManager m(false, 3600 * 1000);
        const DiscoveredDevice real = dev("Room 7", "10.0.0.7", "0x100140");
        m.mergeReport({real});
        m.mergeReport(spoofed(0, 1000));
        QCOMPARE(listed(m), MaxListedDevices);
        QVERIFY(listedIp(m, real.ip));
        QVERIFY2(log.contains(QStringLiteral("device list full")), qPrintable(log.joined()));
    }

    // Over three probe rounds a real receiver answers every round while 300
    // spoofed ones a round arrive: it stays listed, and the spoofed rows of an
    // old round make room for the new round's once they are 10 s old.
    void realReceiverStaysThroughRounds()
    {
        DevicesManager m(false, 3600 * 1000);
        const DiscoveredDevice real = dev("Room 7", "10.0.0.7", "0x100140");
        quint32 now = 50000;
        for (int round = 0; round < 3; ++round) {
            m.mergeReport({real}, now);
            m.mergeReport(spoofed(round * 300, 300), now + 100);
            QCOMPARE(listed(m), MaxListedDevices);
            QVERIFY(listedIp(m, real.ip));
            // Within 10 s of the round nothing of it is pushed out.
            m.mergeReport(spoofed(5000 + round, 1), now + 9000);
            QCOMPARE(m.devices().size(), MaxListedDevices);
            now += 11000;
        }
        const DiscoveredDeviceList rows = m.devices();
        QVERIFY(indexOfSameDevice(rows, spoofed(600, 1).first()) >= 0);
        QCOMPARE(indexOfSameDevice(rows, spoofed(0, 1).first()), -1);
        // The list's records and its seen list stay within the bound through the cleanup.
        m.clearUselessDevices();
        QVERIFY(m.devices().size() <= MaxListedDevices);
    }
};

QTEST_GUILESS_MAIN(TestDevicesManager)
#include "tst_devicesmanager.moc"
