// The extended-screen driver checks over the simulated OS version, service table
// and device registry, and the device listing's format and bounds.
#include "platform/backends.h"
#include "pages/deviceclassinfo.h"
#include "pages/dialoginstalldriver.h"
#include "platform/devices/deviceregistry.h"
#include "platform/launch/programlauncher.h"
#include "platform/osversion/osversion.h"
#include "platform/services/simulatedservicetable.h"

#include <QTest>
#include <cstring>

namespace {
// Records differ in their description alone. The hardware ID and service are fixed, and
// listingFormat() expects these exact values; the other fields keep their defaults.
platform::DeviceRecord device(const QString &description)
{
    platform::DeviceRecord d;
    d.description = description;
    d.hardwareId = QStringLiteral("USB\\VID_1234");
    d.service = QStringLiteral("usbhub");
    return d;
}
} // namespace

// The tests feed three process-wide sources: the device registry held here, the OS version
// callback and the service table singleton. What one test leaves there is seen by the next, so a
// test sets the sources it depends on before it asks for an answer.
class TestDriverInstall : public QObject
{
    Q_OBJECT
    platform::SimulatedDeviceRegistry m_devices;

private slots:
    void initTestCase() { platform::updateBackends([&](platform::Backends &b) { b.devices = &m_devices; }); }
    void cleanupTestCase()
    {
        // The backends hold a bare pointer to m_devices, so it is withdrawn before this object
        // goes away.
        platform::updateBackends([&](platform::Backends &b) { b.devices = nullptr; });
        platform::updateBackends([&](platform::Backends &b) { b.osVersion = {}; });
    }

    void decision_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<quint32>("major");
        QTest::addColumn<quint32>("build");
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<bool>("need");
        // A missing service is enough on its own: the driver is needed although the monitor is
        // present.
        QTest::newRow("no service") << false << 10u << 19045u << true << true;
        QTest::newRow("all there") << true << 10u << 19045u << true << false;
        QTest::newRow("no monitor, new build") << true << 10u << 19045u << false << true;
        QTest::newRow("no monitor, first build") << true << 10u << 15063u << false << true;
        // Together with the row above this pins the limit: a missing monitor matters from build
        // 15063 on, and 15062 is still too old.
        QTest::newRow("no monitor, older build") << true << 10u << 15062u << false << false;
        // The top bits are set on purpose. Compared unmasked, the number would be far above 15063
        // and the answer would flip to true.
        QTest::newRow("flag bits ignored") << true << 10u << (0xC0000000u | 15062u) << false << false;
        QTest::newRow("no monitor, other major") << true << 6u << 19045u << false << false;
    }
    void decision()
    {
        QFETCH(bool, service);
        QFETCH(quint32, major);
        QFETCH(quint32, build);
        QFETCH(bool, monitor);
        QFETCH(bool, need);
        auto *table = platform::SimulatedServiceTable::instance();
        // The table outlives a row, so a service installed by an earlier one has to be removed
        // first.
        table->clear();
        if (service)
            table->install(QStringLiteral("VSystemRemoteService"), platform::ServiceState::Stopped);
        // The callback is stored and called later, so it copies major and build; references to
        // these locals would dangle once the function returns.
        platform::updateBackends([&](platform::Backends &b) { b.osVersion = [=](platform::OsVersion *v) {
            v->major = major;
            v->build = build;
            return true;
        }; });
        // The hub is there in every row, so without the monitor the list is not empty but holds a
        // device that must not match.
        QList<platform::DeviceRecord> usb{device(QStringLiteral("USB Root Hub"))};
        if (monitor)
            usb << device(QStringLiteral("Vornix Virtual Monitor Assistant V4"));
        m_devices.setDevices(platform::DeviceClassUsb, usb);
        QCOMPARE(DialogInstallDriver::needInstallDriver(), need);
    }

    // Without a test source the platform's own version answer is used, and it
    // takes the extended-screen path: a missing monitor then needs the driver,
    // a present one does not.
    void builtInAnswerReachesExtendedScreen_data()
    {
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<bool>("need");
        QTest::newRow("monitor missing") << false << true;
        QTest::newRow("monitor present") << true << false;
    }
    void builtInAnswerReachesExtendedScreen()
    {
        QFETCH(bool, monitor);
        QFETCH(bool, need);
        // Removes the callback that decision() left behind, so that the platform's built-in answer
        // is reached.
        platform::updateBackends([&](platform::Backends &b) { b.osVersion = {}; });
        platform::OsVersion v;
        QVERIFY(platform::osVersion(&v));
        QCOMPARE(v.major, 10u);
        // Only the low 16 bits carry the build number; flag bits above them would make this check
        // pass for any build.
        QVERIFY((v.build & 0xFFFF) > 15062);
        QVERIFY(isWindows10Build15063OrLater());
        auto *table = platform::SimulatedServiceTable::instance();
        table->clear();
        table->install(QStringLiteral("VSystemRemoteService"), platform::ServiceState::Stopped);
        QList<platform::DeviceRecord> usb{device(QStringLiteral("USB Root Hub"))};
        if (monitor)
            usb << device(QStringLiteral("Vornix Virtual Monitor Assistant V4"));
        m_devices.setDevices(platform::DeviceClassUsb, usb);
        QCOMPARE(DialogInstallDriver::needInstallDriver(), need);
    }

    void installerIsRecordedOnly()
    {
        DialogInstallDriver::installDriver();
        QVERIFY(platform::requestedInstallers().contains(DialogInstallDriver::installerPath()));
    }

    void listingFormat()
    {
        m_devices.setDevices(platform::DeviceClassNet, {device("eth0 adapter"), device("wlan0 adapter")});
        QByteArray out;
        // Index -1 lists the descriptions of the whole class, one per line; an index from 0 up
        // gives the details of a single device.
        QCOMPARE(dumpDeviceClass(-1, platform::DeviceClassNet, out), 0);
        QCOMPARE(out, QByteArray("eth0 adapter\nwlan0 adapter\n"));
        out.clear();
        QCOMPARE(dumpDeviceClass(1, platform::DeviceClassNet, out), 0);
        const QList<QByteArray> lines = out.split('\n');
        // Twelve lines that each end in a line feed split into 13 pieces, the last one being
        // empty.
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.at(0), QByteArray("Device Description:\twlan0 adapter"));
        QCOMPARE(lines.at(1), QByteArray("Hardware ID:\tUSB\\VID_1234"));
        QCOMPARE(lines.at(3), QByteArray("Service:\t\tusbhub"));
        QCOMPARE(lines.at(11), QByteArray("Location path:\t"));
        out.clear();
        // Two devices have the indexes 0 and 1, so 2 is the first one past the end.
        QCOMPARE(dumpDeviceClass(2, platform::DeviceClassNet, out), int(platform::DeviceErrorNoMoreItems));
    }

    void listingBounds_data()
    {
        QTest::addColumn<int>("classIndex");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("fits") << int(platform::DeviceClassNet) << 64 << 0 << QByteArray("eth0 adapter\nwlan0 adapter\n");
        // The lines take 13 and 14 bytes. With 20 bytes the first fits with its terminator, but
        // both would need 28, so the listing stops after a whole line and reports 122.
        QTest::newRow("cut at a line end") << int(platform::DeviceClassNet) << 20 << 122 << QByteArray("eth0 adapter\n");
        QTest::newRow("nothing fits") << int(platform::DeviceClassNet) << 5 << 122 << QByteArray();
        QTest::newRow("class 6") << 6 << 64 << 87 << QByteArray();
        QTest::newRow("class -2") << -2 << 64 << 87 << QByteArray();
    }
    void listingBounds()
    {
        QFETCH(int, classIndex);
        QFETCH(int, size);
        QFETCH(int, result);
        QFETCH(QByteArray, text);
        m_devices.setDevices(platform::DeviceClassNet, {device("eth0 adapter"), device("wlan0 adapter")});
        QByteArray buffer(size + 8, '#'); // the guard bytes past size stay untouched
        // A refused call may write nothing; the terminator set here lets the buffer then read as
        // an empty text instead of a row of '#'.
        buffer[0] = '\0';
        QCOMPARE(getDeviceClassInfo(classIndex, 0, -1, buffer.data(), size), result);
        // Reads up to the first zero byte, so this also checks that the text was terminated inside
        // the buffer.
        QCOMPARE(QByteArray(buffer.constData()), text);
        QCOMPARE(buffer.mid(size), QByteArray(8, '#'));
    }
};

QTEST_MAIN(TestDriverInstall)
#include "tst_driverinstall.moc"
