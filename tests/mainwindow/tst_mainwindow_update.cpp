// The main window's update hooks against a local HTTPS update service: the busy
// prompt shows while a check runs and always closes (the connect prompt too), and
// each outcome gets its own answer.
#include "connect/testenv.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogabout.h"
#include "testparts.h"
#include "update/testhttps.h"
#include "update/updatemanager.h"
#include "update/updatemessagedialog.h"
#include "update/updatesettings.h"
#include "windowwidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace testhttps;

namespace {
// A service that stays silent is given up on soon.
class UpdateParts : public TestParts
{
public:
    int updateCheckTimeoutMs() const override { return 1500; }
};
} // namespace

class TstMainWindowUpdate : public QObject
{
    Q_OBJECT
    TestHome home;
    Pki *pki = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home));
        writeClientName(QStringLiteral("Desk PC"));
        pki = new Pki;
        QVERIFY(pki->ok);
        pki->trustCa();
    }
    void cleanupTestCase() { delete pki; }

    void outcomeClosesTheBusyPrompts_data()
    {
        QTest::addColumn<QString>("service"); // what the update service does
        QTest::addColumn<QString>("message"); // the main window's answer; empty: the update prompt
        const QString newest = VornixClientMain::tr("The current version is the latest version");
        const QString network = VornixClientMain::tr("The current update is network error!");
        QTest::newRow("nothing newer") << "code 1" << newest;
        QTest::newRow("not found") << "404" << network;
        QTest::newRow("no answer") << "silent" << network;
        // No request was made: the answer says so and nothing about the network.
        QTest::newRow("no service configured")
            << "unset" << VornixClientMain::tr("No update service is configured, so no update check was made.");
        QTest::newRow("new version") << "offer" << QString();
    }
    void outcomeClosesTheBusyPrompts()
    {
        QFETCH(QString, service);
        QFETCH(QString, message);
        QFile::remove(updatesettings::filePath());
        Server server(*pki);
        QVERIFY(server.start());
        Route &r = server.routes["/app_update.php"];
        if (service == "code 1") {
            r.body = "{\"code\":1}";
        } else if (service == "404") {
            r.status = 404;
            r.body = "gone";
        } else if (service == "silent") {
            r.silent = true;
        } else if (service == "offer") {
            r.body = "{\"code\":0,\"needUpdate\":true,\"versionCode\":\"471\",\"packageUrl\":\"" + server.base().toUtf8()
                     + "/p\",\"md5Code\":\"00112233445566778899aabbccddeeff\",\"updateInfo\":\"Faster casting\"}";
        }
        if (service != "unset") {
            setUpdateSetting("Update/ServiceHost", QString("127.0.0.1:%1").arg(server.serverPort()));
            setUpdateSetting("Update/AppKey", "Rw3HqZt8BvJ5sXp2DfK7mLc9YgT4aUe6");
        }

        VornixClientMain window(std::make_unique<UpdateParts>(), nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DialogAbout about;
        window.setUpdateAboutDialog(&about);
        about.show();
        // A connect prompt that happens to be up is closed by any update answer too.
        window.updateLayoutStatus(STATUS_SHOW_LOADING);
        QVERIFY(shownConnecting());

        QTest::mouseClick(about.findChild<QPushButton *>("btn_update"), Qt::LeftButton);
        DialogLoading *busy = shownBusy();
        QVERIFY(busy);
        QCOMPARE(promptText(busy, "label_loading_2"), QStringLiteral("Checking"));
        QTRY_VERIFY_WITH_TIMEOUT(!busy->isVisible(), 20000);
        QVERIFY(!shownBusy());
        QVERIFY(!shownConnecting());
        QCOMPARE(server.requestsFor("POST").size(), service == "unset" ? 0 : 1);

        UpdateMessageDialog *prompt = topLevelOf<UpdateMessageDialog>();
        if (message.isEmpty()) {
            QVERIFY(prompt->isVisible());
            QVERIFY(!window.isVisible());
            QVERIFY(!about.isVisible());
            QVERIFY(!shownMessage());
        } else {
            QCOMPARE(shownMessageText(), message);
            QVERIFY(!prompt->isVisible());
            QVERIFY(window.isVisible());
            QVERIFY(about.isVisible());
        }
        // Exactly one answer: nothing else arrives after it (a time-out included).
        QTest::qWait(2000);
        QCOMPARE(prompt->isVisible(), message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(shownMessageText(), message);
    }
};

QTEST_MAIN(TstMainWindowUpdate)
#include "tst_mainwindow_update.moc"
