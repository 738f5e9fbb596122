// Which tools the connected page offers for which receiver: the real main
// window connects by address to a simulated receiver in a test LAN, which
// tells its product in the server information and its TV mirror on the JSON
// channel; the page's buttons are looked up by name as they are shown.
#include "connect/testenv.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/vornixclientmain.h"
#include "platform/osversion/osversion.h"
#include "receiver_sim/receiversim.h"
#include "shell/sendersettings.h"
#include "support/logcapture.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {
// The window's own parts, reporting the given minor version to the older
// version query (2: the camera is offered, 1: an older system).
class KindParts : public MainWindowParts
{
public:
    explicit KindParts(quint32 minor) : mMinor(minor) {}
    desktop_mdns *createBroadcastDiscovery() override { return nullptr; }
    desktop_mdns_cross *createMdnsDiscovery() override { return nullptr; }
    LocalConmunicationReceiver *createLocalReceiver() override { return nullptr; }
    bool openFolder(const QString &) override { return true; }
    platform::OsVersion compatibilityVersion() const override { return platform::OsVersion{6, mMinor, 9200}; }

private:
    quint32 mMinor;
};

constexpr quint32 Professional = 1u << 8;
constexpr quint32 JsonChannel = 1u << 20;

const char *const kTools[] = {"btn_doc",       "btn_draw",         "btn_shortcut", "label_shortcut",
                              "label_source", "btn_mirror_select_text", "btn_mirror_select"};
const char *const kTvMirror[] = {"widget_tv_mirror", "btn_tv_mirror", "widget_tvmirror_extend"};
} // namespace

class TstMainWindowReceiverKinds : public QObject
{
    Q_OBJECT
    TestHome home;

private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home.runtime()));
        writeClientName(QStringLiteral("Desk PC"));
    }

    // A full product's receiver (neither lite nor of the second feature
    // version; an unknown product counts as full) gets the tools, and the
    // camera beside them where this PC offers it; the TV mirror's row shows
    // exactly while the receiver supports the TV mirror.
    void connectedPageTools_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<int>("lite");
        QTest::addColumn<int>("versionFeature");
        QTest::addColumn<int>("supportMirror");
        QTest::addColumn<quint32>("minor");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("tvMirror");
        QTest::newRow("business receiver") << "TavnLTV B2B" << 0 << 0 << 1 << 2u << true << true << true;
        QTest::newRow("consumer receiver, no TV mirror") << "TavnLTV B2C" << 0 << 0 << 0 << 2u << true << true << false;
        QTest::newRow("unknown product") << "Sim Box" << 0 << 0 << 1 << 2u << true << true << true;
        QTest::newRow("an older system: no camera") << "TavnLTV B2B" << 0 << 0 << 1 << 1u << true << false << true;
        QTest::newRow("lite receiver") << "TavnLTV B2B" << 1 << 0 << 1 << 2u << false << false << true;
        QTest::newRow("second feature version, no TV mirror")
            << "TavnLTV B2C" << 0 << 2 << 0 << 2u << false << false << false;
    }
    void connectedPageTools()
    {
        QFETCH(QString, productType);
        QFETCH(int, lite);
        QFETCH(int, versionFeature);
        QFETCH(int, supportMirror);
        QFETCH(quint32, minor);
        QFETCH(bool, tools);
        QFETCH(bool, camera);
        QFETCH(bool, tvMirror);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        SimIdentity id;
        id.name = QStringLiteral("Kind Room");
        id.feature = Professional | JsonChannel;
        id.productType = productType;
        id.lite = lite;
        id.versionFeature = versionFeature;
        id.supportMirror = supportMirror;
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        LogCapture log;
        VornixClientMain w(std::make_unique<KindParts>(minor), nullptr);
        w.show();
        const auto shown = [&](const char *name) {
            auto *widget = w.findChild<QWidget *>(QLatin1String(name));
            if (!widget)
                qWarning("no %s on the window", name);
            return widget && widget->isVisible();
        };

        w.ipHistoryItemClickEvent(lan->receiver(0).address.toString()); // as a line of the address history does
        QTRY_VERIFY_WITH_TIMEOUT(shown("btn_disconnect_device"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("VornixClientMain::updateTVMirrorUI")), 10000);
        for (const char *name : kTools)
            QVERIFY2(shown(name) == tools, name);
        QCOMPARE(shown("btn_camera"), camera);
        for (const char *name : kTvMirror)
            QVERIFY2(shown(name) == tvMirror, name);
        // The rest of the page is there for every receiver.
        QVERIFY(shown("btn_screen_share"));
        QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("btn_disconnect_device")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown("btn_disconnect_device"), 10000);
    }
};

QTEST_MAIN(TstMainWindowReceiverKinds)
#include "tst_mainwindow_receiverkinds.moc"
