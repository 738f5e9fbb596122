// The connection flow end to end: the real main window with its real parts in
// the PC host of a test LAN, a simulated receiver in a receiver host on the
// receivers' fixed ports, real discovery, port-8121 queries and channels.
#include "connect/testenv.h"
#include "connect/connectserverhelper.h"
#include "connect/ipconnectdatahelper.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogpassword.h"
#include "receiver_sim/receiversim.h"
#include "session/connectioncontroller.h"
#include "shell/sendersettings.h"
#include "windowwidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace receiversim;
using testlan::NetnsScope;
using testlan::HostedSim;

namespace {
// The client's parts, with the network watch and the log folder left real; only
// the stop listener stays out (several windows of one test would share its port).
class FlowParts : public MainWindowParts
{
public:
    LocalConmunicationReceiver *createLocalReceiver() override { return nullptr; }
    bool openFolder(const QString &) override { return true; }
};

QList<int> codes(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &args : spy)
        list << args.at(0).toInt();
    return list;
}

SimIdentity identity(const QString &name, quint32 feature)
{
    SimIdentity id;
    id.name = name;
    id.feature = feature;
    return id;
}

constexpr quint32 JsonChannel = 1u << 20;
constexpr quint32 Professional = 1u << 8;
} // namespace

class TstMainWindowFlow : public QObject
{
    Q_OBJECT
    TestHome home;

    // Waits for the receiver to appear in the device list, then picks it as a
    // click on its row does.
    bool pickFromList(VornixClientMain &w, const QString &ip, const QString &name, quint32 feature)
    {
        if (!QTest::qWaitFor([&] { return shownPage(w) == VornixClientMain::PageDevices; }, 15000))
            return false;
        ConnectServerHelper::instance()->on_clicked_connect_device(ip, name, QString::number(feature, 16));
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home.runtime()));
        writeClientName(QStringLiteral("Desk PC"));
    }

    // No receiver: page 0. The simulator answers discovery: the device list.
    // Picking it: busy prompt, connecting, the connected page with its name;
    // the receiver's disconnectClient returns to the device list.
    void pickConnectAndBeDisconnected()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        SimIdentity id = identity(QStringLiteral("Board Room"), Professional | JsonChannel);
        id.dynamicPorts = true; // the helper asks the receiver first: the busy prompt shows
        HostedSim host(lan->receiver(0).netns);
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        VornixClientMain w(std::make_unique<FlowParts>(), nullptr);
        QSignalSpy posted(&w, &VornixClientMain::signalNotifyStatus);
        w.show();
        QCOMPARE(shownPage(w), VornixClientMain::PageNoDevice);
        QTest::qWait(1500); // discovery probes while nobody answers
        QCOMPARE(shownPage(w), VornixClientMain::PageNoDevice);

        QVERIFY(host.start(id));
        const QString ip = lan->receiver(0).address.toString();
        QVERIFY(pickFromList(w, ip, id.name, id.effectiveFeature()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) == VornixClientMain::PageConnected, 15000);
        const QList<int> seen = codes(posted);
        QVERIFY2(seen.indexOf(33) >= 0 && seen.indexOf(33) < seen.indexOf(1) && seen.indexOf(1) < seen.indexOf(3),
                 qPrintable(QString::number(seen.size())));
        QVERIFY(!shownConnecting());
        QCOMPARE(windowWidget<QLabel>(w, "label_name")->text(), id.name);
        QCOMPARE(windowWidget<QLabel>(w, "label_ip")->text(), ip);
        // The control channel and the heartbeat are open at the receiver.
        QTRY_COMPARE_WITH_TIMEOUT(host.sim->connectionCount(Channel::Json), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(host.sim->connectionCount(Channel::Heartbeat), 1, 5000);
        QVERIFY(host.sim->recorder()->waitFor(Channel::Heartbeat, QStringLiteral("options"), 1, 5000));
        // A picked row does not enter the address history.
        for (const IPConnectData &d : IPConnectDataHelper::instance()->list())
            QVERIFY(d.ip != ip);

        host.sim->pushJson(QJsonObject{{QStringLiteral("disconnectClient"), 1}});
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) == VornixClientMain::PageDevices, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(host.sim->connectionCount(Channel::Json), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(host.sim->connectionCount(Channel::Heartbeat), 0, 5000);
    }

    // A receiver that demands a password: the password dialog asks; giving up
    // leaves no session.
    void passwordProtectedReceiverAsks()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        SimIdentity id = identity(QStringLiteral("Locked Room"), Professional | JsonChannel);
        id.requirePassword = true;
        id.password = QStringLiteral("K7Q2");
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY(inPc.ok());
        VornixClientMain w(std::make_unique<FlowParts>(), nullptr);
        QSignalSpy posted(&w, &VornixClientMain::signalNotifyStatus);
        w.show();
        const QString ip = lan->receiver(0).address.toString();
        bool asked = false;
        // The dialog runs modally inside the connect result; answer it from a timer.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (DialogPassword *d : shownWindowsOf<DialogPassword>()) {
                asked = true;
                d->reject();
            }
        });
        answer.start(100);
        QVERIFY(pickFromList(w, ip, id.name, id.effectiveFeature()));
        QTRY_VERIFY_WITH_TIMEOUT(asked, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(codes(posted).contains(4), 5000);
        QCOMPARE(shownPage(w), VornixClientMain::PageDevices);
        // Neither the control channel nor the heartbeat was ever opened.
        QCOMPARE(host.sim->recorder()->count(Channel::Json, QStringLiteral("connected")), 0);
        QCOMPARE(host.sim->recorder()->count(Channel::Heartbeat, QStringLiteral("connected")), 0);
        QVERIFY(host.sim->recorder()->count(Channel::Heartbeat, QStringLiteral("options")) == 0);

        // The second time the right password is given: the receiver checks it and the session starts.
        answer.disconnect();
        connect(&answer, &QTimer::timeout, this, [&] {
            for (DialogPassword *d : shownWindowsOf<DialogPassword>()) {
                auto *edit = d->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
                auto *ok = d->findChild<QPushButton *>(QStringLiteral("btn_ok"));
                if (edit && ok && edit->isVisible() && edit->text().isEmpty()) {
                    edit->setText(id.password);
                    ok->click();
                }
            }
        });
        QVERIFY(pickFromList(w, ip, id.name, id.effectiveFeature()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) == VornixClientMain::PageConnected, 15000);
        QVERIFY(!host.sim->commands(QStringLiteral("CHECKPASSWORD")).isEmpty());
        QCOMPARE(windowWidget<QLabel>(w, "label_name")->text(), id.name);
    }

    // A receiver without the JSON channel: the legacy keep-alive connects, and
    // the disconnect button says goodbye on port 8121; so does the goodbye slot,
    // which returns at once. Either leaves the client's event loop running: the
    // goodbye waits for the receiver on a short thread of its own.
    void legacyReceiverGetsAGoodbye_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("disconnect button") << true;
        QTest::newRow("goodbye slot") << false;
    }
    void legacyReceiverGetsAGoodbye()
    {
        QFETCH(bool, button);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        const SimIdentity id = identity(QStringLiteral("Old Box"), Professional);
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY(inPc.ok());
        VornixClientMain w(std::make_unique<FlowParts>(), nullptr);
        w.show();
        const QString ip = lan->receiver(0).address.toString();
        QVERIFY(pickFromList(w, ip, id.name, id.effectiveFeature()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) == VornixClientMain::PageConnected, 15000);
        // The keep-alive names the client on 8121 again and again; no control channel opens.
        const int named = host.sim->commands(QStringLiteral("CHECKPASSWORD")).size();
        QTRY_VERIFY_WITH_TIMEOUT(host.sim->commands(QStringLiteral("CHECKPASSWORD")).size() >= named + 2, 10000);
        QCOMPARE(host.sim->connectionCount(Channel::Command), 1);
        QCOMPARE(host.sim->recorder()->count(Channel::Json, QStringLiteral("connected")), 0);
        QCOMPARE(windowWidget<QLabel>(w, "label_name")->text(), id.name);

        QElapsedTimer call;
        call.start();
        if (button)
            QTest::mouseClick(windowWidget<QPushButton>(w, "btn_disconnect_device"), Qt::LeftButton);
        else
            w.doSayByebye();
        // (The button also takes the session down, which takes its own time.)
        if (!button)
            QVERIFY2(call.elapsed() < 1000, qPrintable(QString::number(call.elapsed())));
        // The GUI thread's event loop still runs: one started now ends by its own timer.
        QEventLoop loop;
        QTimer::singleShot(200, &loop, [&loop] { loop.exit(7); });
        QCOMPARE(loop.exec(), 7);
        if (button) {
            QCOMPARE(shownPage(w), VornixClientMain::PageDevices);
            // The keep-alive has stopped (one already on its way may still come).
            const int named = host.sim->commands(QStringLiteral("CHECKPASSWORD")).size();
            QTest::qWait(2500);
            QVERIFY(host.sim->commands(QStringLiteral("CHECKPASSWORD")).size() <= named + 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!host.sim->commands(QStringLiteral("sayByebye")).isEmpty(), 10000);
        const SimCommand bye = host.sim->commands(QStringLiteral("sayByebye")).last();
        QCOMPARE(bye.args, (QStringList{QStringLiteral("Desk PC"), QStringLiteral("2")}));
        // The goodbye's own connection closes again; the slot leaves the keep-alive's.
        QTRY_COMPARE_WITH_TIMEOUT(host.sim->connectionCount(Channel::Command), button ? 0 : 1, 5000);
    }

    // A typed address is queried and enters the address history.
    void typedAddressEntersTheHistory()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        const SimIdentity id = identity(QStringLiteral("Typed Room"), Professional | JsonChannel);
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY(inPc.ok());
        VornixClientMain w(std::make_unique<FlowParts>(), nullptr);
        w.show();
        const QString ip = lan->receiver(0).address.toString();
        w.ipHistoryItemClickEvent(ip); // as a line of the address history does
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) == VornixClientMain::PageConnected, 15000);
        bool listed = false;
        for (const IPConnectData &d : IPConnectDataHelper::instance()->list())
            listed = listed || (d.ip == ip && d.name == id.name);
        QVERIFY(listed);
        // Disconnecting tells the receiver on the JSON channel.
        QTest::mouseClick(windowWidget<QPushButton>(w, "btn_disconnect_device"), Qt::LeftButton);
        QCOMPARE(shownPage(w), VornixClientMain::PageDevices);
        const auto saidGoodbye = [&] {
            for (const QJsonObject &o : host.sim->jsonReceived())
                if (o.contains(QStringLiteral("disconnect")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saidGoodbye(), 5000);
    }
};

QTEST_MAIN(TstMainWindowFlow)
#include "tst_mainwindow_flow.moc"
