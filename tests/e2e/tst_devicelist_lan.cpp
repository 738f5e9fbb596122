// End to end in the test LAN: the real broadcast discovery feeds the devices
// page; two simulated receivers appear as rows, a receiver that stops
// answering disappears 10 to 20 s after its last report, and a click on a
// row emits connect_device_signal.
#include "connect/desktop_mdns.h"
#include "connect/discoverytargets.h"
#include "connect/serverfeaturebits.h"
#include "pages/devicefixtures.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "pages/deviceswidget.h"
#include "pages/vornixdevicelistview.h"
#include "receiver_sim/receiversim.h"
#include "widgets/screenmetrics.h"

#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace receiversim;
using testlan::NetnsScope;
using testlan::NetnsThread;

namespace {
// A simulator in a receiver host, on the receivers' fixed ports.
struct HostedSim
{
    explicit HostedSim(const QString &netns) : thread(netns) {}
    ~HostedSim()
    {
        if (sim) {
            sim->stop();
            thread.deleteInThread(sim);
        }
    }
    bool start(const QString &name, quint32 feature)
    {
        if (!thread.startAndWait())
            return false;
        sim = new ReceiverSim;
        sim->moveToThread(&thread);
        SimIdentity id;
        id.name = name;
        id.feature = feature;
        sim->setIdentity(id);
        return sim->start(QHostAddress::AnyIPv4);
    }
    QDateTime lastReply() const
    {
        const auto replies = sim->recorder()->events(Channel::Discovery, QStringLiteral("reply"));
        return replies.isEmpty() ? QDateTime() : replies.last().wallTime;
    }
    NetnsThread thread;
    ReceiverSim *sim = nullptr;
};
} // namespace

class TestDeviceListLan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setScreenSizeOverride(QSize(1920, 1080));
        DiscoveryTargets::clearOverride();
    }

    void discoveredReceiversComeAndGo()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 2);
        HostedSim a(lan->receiver(0).netns), b(lan->receiver(1).netns);
        QVERIFY(a.start(QStringLiteral("Room B"), (1u << 8) | (1u << 20)));
        QVERIFY(b.start(QStringLiteral("Room A"), (1u << 6) | (1u << 9)));
        const QString ipA = lan->receiver(0).address.toString();
        const QString ipB = lan->receiver(1).address.toString();

        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        DevicesWidget page;
        page.setScaleFactor(1.0f);
        desktop_mdns discovery; // the default port 48689 and 4 s probe interval
        // The slot owns each batch; the page only reads it.
        connect(&discovery, &desktop_mdns::notifyResults, &page, [&page](void *list) {
            auto owned = takeDeviceList(list);
            page.updateDeviceList(*owned);
        });
        QSignalSpy empty(&page, &DevicesWidget::signalShowEmpty);
        discovery.start();
        VornixDeviceListView *view = page.deviceList();
        QTRY_COMPARE_WITH_TIMEOUT(view->count(), 2, 15000);
        QCOMPARE(shownRows(view), (QStringList{"Room A|" + ipB, "Room B|" + ipA}));
        DiscoveredDevice found;
        QVERIFY(view->findDevice(ipB, &found));
        QVERIFY(ServerFeatureBits::fromText(found.sn).havePassword());

        // Room B stops answering.
        a.sim->setFault(Channel::Discovery, Fault::Silence);
        const QDateTime lastReport = a.lastReply();
        QVERIFY(lastReport.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(view->count() == 1, 26000);
        const qint64 goneAfter = lastReport.msecsTo(QDateTime::currentDateTime());
        QVERIFY2(goneAfter >= 9500 && goneAfter <= 21000, qPrintable(QString::number(goneAfter)));
        QCOMPARE(shownRows(view), (QStringList{"Room A|" + ipB}));
        QCOMPARE(empty.count(), 0);

        // A click on the remaining row.
        QSignalSpy picked(view, &VornixDeviceListView::connect_device_signal);
        auto *btn = view->itemWidget(view->item(0))->findChild<QPushButton *>(QStringLiteral("btnConnect"));
        QTest::mouseClick(btn, Qt::LeftButton);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).toString(), ipB);
        QCOMPARE(picked.at(0).at(1).toString(), QStringLiteral("Room A"));
        QCOMPARE(picked.at(0).at(2).toString(), found.sn);
        discovery.stop();
    }
};

QTEST_MAIN(TestDeviceListLan)
#include "tst_devicelist_lan.moc"
