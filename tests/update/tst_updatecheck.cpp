/*
 * Tests the update path end to end against a local HTTPS server, and its dialogs and helpers
 * directly. An end-to-end test fills the server's routes with a reply and perhaps a package,
 * builds an UpdateManager, attaches Outcomes to it and calls checkConfiguredUpdate(). An offer
 * opens the message dialog; its OK button starts the download, the package check and then the
 * launch. The launcher and the exit handler are replaced by recorders, so a launch and an exit
 * show up as list entries the test can compare. Settings, server and window are set up anew by
 * init() for each row, and the recorders are emptied there.
 */
#include "doubles/recordingprogramlauncher.h"
#include "platform/backends.h"
#include "platform/launch/programlauncher.h"
#include "support/logcapture.h"
#include "testhttps.h"
#include "update/downloadmanager.h"
#include "update/updatemanager.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "update/updatesettings.h"
#include "update/versionupdate.h"

#include <QCryptographicHash>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>

using namespace testhttps;

namespace {

// Letters and digits only, so the key stands unescaped both in the form body and in the regular
// expression that checks it.
const char *kKey = "0123456789abcdefABCDEF0123456789";

// The check's own time limit (12 s) is for a service that does not answer. The rows
// that are not about that limit give the check more time than they wait for its
// outcome themselves: on a loaded machine (the sanitizer pass on two busy cores) the
// test server's TLS handshake alone can outlast the limit, which then reported a
// network failure for a reply that was on its way.
const int kUnhurriedCheckMs = 10 * 60 * 1000;

// Lower-case hex, as toHex() writes it. Tests that want the other case add toUpper() themselves.
QByteArray md5Hex(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex(); }

// The 17 bytes of script header come on top of n, so package(150 * 1024) is 153617 bytes long. The
// filler is the same on every call (A, H, O, V, C, ...), so a test can build the bytes once and
// compare what was downloaded with them.
QByteArray package(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char('A' + (i * 7) % 26));
    return "#!/bin/sh\nexit 0\n" + b;
}


// The arguments are pasted in without any JSON escaping. The version therefore brings its own
// quotes, which lets a row turn the string "471" into the number 471, and the info must already be
// percent-encoded if it holds quotes or line breaks.
QByteArray offer(const QByteArray &packageUrl, const QByteArray &md5, const QByteArray &version = "\"471\"",
                 const QByteArray &info = "New%0Aversion")
{
    return "{\"code\":0,\"needUpdate\":true,\"versionCode\":" + version + ",\"packageUrl\":\"" + packageUrl
           + "\",\"md5Code\":\"" + md5 + "\",\"updateInfo\":\"" + info + "\",\"force_update\":false}";
}

} // namespace

// Counts the outcomes of a check.
struct Outcomes
{
    QSignalSpy newest, network, fresh, noService;
    // Must be built before checkConfiguredUpdate() is called, as a spy only counts signals sent
    // after it is connected.
    explicit Outcomes(UpdateManager *m)
        : newest(m, &UpdateManager::EventAlreadyNewestVersion), network(m, &UpdateManager::sinnalNetworkError),
          fresh(m, &UpdateManager::signalNewVersion), noService(m, &UpdateManager::EventNoUpdateService)
    {
    }
    // Adds up over all checks made since construction. A test that checks several times on one
    // manager waits for 1, then 2, then 3.
    int total() const { return newest.count() + network.count() + fresh.count() + noService.count(); }
    // Names the first kind with a count, in this fixed order, so it identifies the outcome only
    // while total() is 1. After more checks, compare the single spies instead.
    QString which() const
    {
        return newest.count()      ? "newest"
               : network.count()   ? "network"
               : fresh.count()     ? "new"
               : noService.count() ? "no service"
                                   : "none";
    }
};

// The certificates, launcher and exit handler last for the whole run, while server and window live
// for one test row. The _data functions run before init(), so they must not touch the server.
class TestUpdateCheck : public QObject
{
    Q_OBJECT
    Pki *pki = nullptr;
    Server *server = nullptr;
    QWidget *mainWindow = nullptr;
    platform::RecordingProgramLauncher launcher;
    // Exit codes handed to the handler set in initTestCase(). An empty list means no exit was
    // asked for.
    QList<int> exits;

    QByteArray url(const char *path) const { return (server->base() + path).toUtf8(); }

private slots:
    void initTestCase()
    {
        // Has to come before any path is asked for. packageFolderIsPrivate() deletes the whole
        // data folder, which without test mode would be the user's real one.
        QStandardPaths::setTestModeEnabled(true);
        // The expected texts of formatSize() use a comma between thousands and a point before
        // decimals, so the locale must not depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        pki = new Pki;
        QVERIFY(pki->ok);
        pki->trustCa();
        // With the recorder in place a package that passes its check is noted, not run. The
        // backends keep a bare pointer to a member of this object, which is why cleanupTestCase()
        // takes it out again.
        platform::updateBackends([&](platform::Backends &b) { b.launcher = &launcher; });
        update::setExitHandler([this](int code) { exits << code; });
    }
    void cleanupTestCase()
    {
        platform::updateBackends([&](platform::Backends &b) { b.launcher = nullptr; });
        // The handler captures this, so it is removed before the test object goes away.
        update::setExitHandler(nullptr);
        delete pki;
    }
    void init()
    {
        // Drops what an earlier row stored, such as a skipped version or a signing key file.
        // Either would change the outcome of the next row.
        QFile::remove(updatesettings::filePath());
        server = new Server(*pki);
        QVERIFY(server->start());
        // The port is read only after start() has succeeded. The host is stored without a scheme,
        // and the check then reaches the HTTPS server.
        setUpdateSetting("Update/ServiceHost", QString("127.0.0.1:%1").arg(server->serverPort()));
        setUpdateSetting("Update/AppKey", kKey);
        mainWindow = new QWidget;
        mainWindow->resize(300, 200);
        // The window must be visible at the start, since tests judge an offer by the window being
        // hidden and an answer by it coming back.
        mainWindow->show();
        launcher.clear();
        exits.clear();
    }
    void cleanup()
    {
        // The managers are locals of the test functions and are gone by now, so none of them
        // outlives the window it was given.
        delete mainWindow;
        delete server;
    }

    void requestCarriesTheFormOnly()
    {
        // A code of 1 ends the check as "newest", so the request can be looked at without a prompt
        // opening.
        server->routes["/app_update.php"].body = "{\"code\":1}";
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.total(), 1, 20000);
        const QList<Request> posts = server->requestsFor("POST");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].path, QByteArray("/app_update.php"));
        QCOMPARE(posts[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        const QString body = QString::fromLatin1(posts[0].body);
        // Anchored at both ends, so an extra, missing or reordered field fails. A single arg()
        // call replaces only the lowest marker, %1; a second one would take the %20 of
        // "UNKNOWN%20MAC" for its own marker.
        QVERIFY2(QRegularExpression(QString("^app_key=%1&version_code=470&mac_address=([0-9A-F]{12}|UNKNOWN%20MAC)$")
                                        .arg(kKey))
                     .match(body)
                     .hasMatch(),
                 qPrintable(body));
        QVERIFY(!body.contains("Palvento") && !body.contains("7.6.415"));
    }

    void replyDecidesOneOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("outcome");
        // Nothing is downloaded in these rows, so the package address and checksum only have to be
        // present.
        const QByteArray good = offer("https://127.0.0.1:1/p", "00112233445566778899aabbccddeeff");
        QTest::newRow("offer") << 200 << good << false << 0 << "new";
        // The QByteArray() around good makes a copy, because replace() changes its object in place
        // and the later rows need the original.
        QTest::newRow("code 1") << 200 << QByteArray(good).replace("\"code\":0", "\"code\":1") << false << 0 << "newest";
        QTest::newRow("code \"0\"") << 200 << QByteArray(good).replace("\"code\":0", "\"code\":\"0\"") << false << 0
                                    << "new";
        // The code is accepted as a number or as a string, with the same meaning. The next rows
        // show that needUpdate and versionCode are stricter: true as a string, or 471 as a number,
        // makes no offer.
        QTest::newRow("code \"1\"") << 200 << QByteArray(good).replace("\"code\":0", "\"code\":\"1\"") << false << 0
                                    << "newest";
        QTest::newRow("needUpdate false") << 200 << QByteArray(good).replace("true", "false") << false << 0 << "newest";
        QTest::newRow("needUpdate \"true\"") << 200 << QByteArray(good).replace(":true", ":\"true\"") << false << 0
                                             << "newest";
        QTest::newRow("versionCode as number") << 200 << QByteArray(good).replace("\"471\"", "471") << false << 0
                                               << "newest";
        // The skipped version is compared with the offered 471: a stored 471 silences the offer, a
        // stored 470 does not.
        QTest::newRow("skipped version") << 200 << good << false << 471 << "newest";
        QTest::newRow("other version skipped") << 200 << good << false << 470 << "new";
        // A reply that came with status 200 but cannot be read counts as "newest", not as a
        // network failure.
        QTest::newRow("invalid JSON") << 200 << QByteArray("{\"code\":0,") << false << 0 << "newest";
        QTest::newRow("empty body") << 200 << QByteArray() << false << 0 << "newest";
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << false << 0 << "newest";
        // The body is a good offer here, so these two rows show that the status is judged before
        // the content.
        QTest::newRow("404") << 404 << good << false << 0 << "network";
        QTest::newRow("500") << 500 << good << false << 0 << "network";
        QTest::newRow("silence beyond the time-out") << 200 << good << true << 0 << "network";
    }
    void replyDecidesOneOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        QFETCH(int, skip);
        QFETCH(QString, outcome);
        // Zero stands for no skipped version, and then nothing is written to the settings.
        if (skip)
            updatesettings::setSkipVersion(skip);
        Route &r = server->routes["/app_update.php"];
        r.status = status;
        r.body = body;
        r.silent = silent;
        UpdateManager m(mainWindow);
        // Only the silent row is about the limit, so only it gets a short one: 1.5 s, well inside
        // the 20 s wait below.
        m.setCheckTimeout(silent ? 1500 : kUnhurriedCheckMs);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.total(), 1, 20000);
        // Waits on after the first outcome, so that a second one for the same check would be
        // counted. In the silent row the 2 s are longer than the 1.5 s limit.
        QTest::qWait(silent ? 2000 : 300);
        QCOMPARE(o.total(), 1);
        QCOMPARE(o.which(), outcome);
        const bool fresh = outcome == "new";
        // Prompt and main window take turns: with an offer the dialog shows and the window is
        // hidden, with any other outcome it is the reverse.
        QCOMPARE(m.messageDialog()->isVisible(), fresh);
        QCOMPARE(mainWindow->isVisible(), !fresh);
        if (fresh) {
            // The ignore button is hidden in this prompt, which is why other tests call its slot
            // by name instead of clicking it.
            QVERIFY(m.messageDialog()->findChild<QPushButton *>("BtnIgnore")->isHidden());
            QCOMPARE(m.messageDialog()->findChild<QTextEdit *>("updateContentLable")->toPlainText(),
                     QString("New\nversion"));
        }
    }

    void unsetOrPlainHttpServiceMakesNoRequest_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("key");
        QTest::newRow("no host") << QString() << QString(kKey);
        // The %1 is filled with the port in the test itself, as the server for the row does not
        // exist yet.
        QTest::newRow("no key") << QString("127.0.0.1:%1") << QString();
        QTest::newRow("http service") << QString("http://127.0.0.1:%1") << QString(kKey);
    }
    void unsetOrPlainHttpServiceMakesNoRequest()
    {
        QFETCH(QString, host);
        QFETCH(QString, key);
        // init() has already stored a working host and key, so both are overwritten here. An empty
        // column becomes an invalid QVariant, not an empty string.
        setUpdateSetting("Update/ServiceHost", host.isEmpty() ? QVariant() : QVariant(host.arg(server->serverPort())));
        setUpdateSetting("Update/AppKey", key.isEmpty() ? QVariant() : QVariant(key));
        // An offer lies ready, so a request that was answered after all would end as "new" and
        // fail the comparison below.
        server->routes["/app_update.php"].body = offer("https://x/p", "00");
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        QVERIFY(!UpdateManager::isConfigured());
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.total(), 1, 10000);
        // Nothing was sent, so the outcome is no service, not a failed network.
        QCOMPARE(o.which(), QString("no service"));
        // Leaves time for a request that might be sent late, after the outcome was reported.
        QTest::qWait(200);
        QVERIFY(server->requests.isEmpty());
    }

    // The package folder, and the data folder when it is made with it, are the
    // user's alone, whatever the umask would give.
    void packageFolderIsPrivate()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // Both folders must be gone, so that packageFolder() has to create them. Left over from
        // earlier rows, they would show an older mode.
        QVERIFY(QDir(data).removeRecursively());
        // With this umask a plain mkdir gives 0755, so 0700 below can only come from the code
        // under test. The umask belongs to the whole process and is put back at once.
        const mode_t previous = ::umask(022);
        const QString folder = updatesettings::packageFolder();
        ::umask(previous);
        QCOMPARE(folder, data + "/update");
        const auto mode = [](const QString &path) {
            struct stat st;
            // A failed stat gives 0, which never equals 0700, so a folder that was not created
            // fails the test too.
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
        };
        QCOMPARE(mode(data), 0700u);
        QCOMPARE(mode(folder), 0700u);
    }

    void packageCheckDecidesTheLaunch_data()
    {
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("httpUrl");
        QTest::addColumn<bool>("launch");
        QTest::newRow("good package") << false << false << "none" << false << true;
        QTest::newRow("good package, good signature") << false << true << "good" << false << true;
        QTest::newRow("tampered package") << true << false << "none" << false << false;
        // The signature is good for the original bytes, not for those served, so it must not
        // rescue a changed package.
        QTest::newRow("tampered package, signed original") << true << true << "good" << false << false;
        QTest::newRow("wrong signature") << false << true << "wrong" << false << false;
        // Once a key is set the signature is required: the checksum is right in this row and still
        // nothing starts.
        QTest::newRow("missing signature") << false << true << "missing" << false << false;
        QTest::newRow("http package URL") << false << false << "none" << true << false;
    }
    void packageCheckDecidesTheLaunch()
    {
        QFETCH(bool, tampered);
        QFETCH(bool, withKey);
        QFETCH(QString, signature);
        QFETCH(bool, httpUrl);
        QFETCH(bool, launch);
        const QByteArray data = package(150 * 1024);
        QByteArray served = data;
        // Flips one bit in the middle, which keeps the length. For these 153617 bytes that is
        // offset 76808, where 'N' (0x4E) becomes 'O' (0x4F), so only a check of the content can
        // notice.
        if (tampered)
            served[served.size() / 2] = served[served.size() / 2] ^ 0x01;
        server->routes["/pkg/setup.run"].body = served;
        // The signature is looked for at the package address plus ".sig". "wrong" is made with the
        // right key over other bytes; "none" and "missing" leave the route out.
        if (signature == "good")
            server->routes["/pkg/setup.run.sig"].body = pki->sign(data);
        else if (signature == "wrong")
            server->routes["/pkg/setup.run.sig"].body = pki->sign(data + "x");
        if (withKey)
            setUpdateSetting("Update/SigningPublicKeyFile", pki->signingPublicKey);
        QByteArray pkgUrl = url("/pkg/setup.run");
        if (httpUrl)
            pkgUrl.replace("https://", "http://");
        // The checksum is that of the unchanged data. A tampered package therefore fails on it,
        // while the http row has a matching checksum and is refused for its address.
        server->routes["/app_update.php"].body = offer(pkgUrl, md5Hex(data));

        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.fresh.count(), 1, 20000);
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        QVERIFY(!m.messageDialog()->isVisible());
        if (launch) {
            QTRY_COMPARE_WITH_TIMEOUT(int(launcher.launches().size()), 1, 20000);
            const QString program = launcher.launches()[0].program;
            QVERIFY(program.startsWith(updatesettings::packageFolder() + "/"));
            QVERIFY(launcher.launches()[0].arguments.isEmpty());
            // The recorder did not run the file, so it is still there and can be compared byte for
            // byte with what was offered.
            QCOMPARE(readAll(program), data);
            QCOMPARE(exits, QList<int>{0});
            QFileInfo folder(updatesettings::packageFolder());
            QCOMPARE(int(folder.permissions() & (QFile::WriteGroup | QFile::WriteOther)), 0);
        } else {
            // Checksum, signature and address failures all end in this same label, so the row's
            // name is what tells them apart.
            QTRY_COMPARE_WITH_TIMEOUT(m.progressDialog()->labelText(), UpdateProgressDialog::tr("CheckingFileFailed"),
                                      20000);
            QVERIFY(m.progressDialog()->isVisible());
            // Gives a launch that comes after the failure label time to show up before the count
            // is compared with 0.
            QTest::qWait(300);
            QCOMPARE(int(launcher.launches().size()), 0);
            QVERIFY(exits.isEmpty());
            if (httpUrl) {
                // The address is refused before anything is asked of it, so neither a GET nor a
                // HEAD may arrive, not even over HTTPS.
                QVERIFY(server->requestsFor("GET").isEmpty());
                QVERIFY(server->requestsFor("HEAD").isEmpty());
            }
        }
    }

    // Without a signing key a package rests on its checksum alone: every check says so once.
    void checksumOnlyWarnedPerCheck_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("no signing key") << false;
        QTest::newRow("signing key set") << true;
    }
    void checksumOnlyWarnedPerCheck()
    {
        QFETCH(bool, withKey);
        if (withKey)
            setUpdateSetting("Update/SigningPublicKeyFile", pki->signingPublicKey);
        // No update is offered, so the warning belongs to the check itself and not to a download.
        server->routes["/app_update.php"].body = "{\"code\":1}";
        LogCapture log;
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        // Both checks run on one manager, which shows that the warning is given again for the
        // second: two lines without a key, none with one.
        for (int check = 1; check <= 2; ++check) {
            m.checkConfiguredUpdate();
            QTRY_COMPARE_WITH_TIMEOUT(o.total(), check, 20000);
        }
        QCOMPARE(log.count(QStringLiteral("verified by its checksum only")), withKey ? 0 : 2);
        // At least two, not exactly two, because other warnings may be logged as well.
        if (!withKey)
            QVERIFY(log.count(QStringLiteral("WARN ")) >= 2);
    }

    // The file is checked again right before it starts: a change after the check stops it.
    void packageChangedAfterCheckIsNotStarted()
    {
        const QByteArray data = package(4096);
        server->routes["/pkg/setup.run"].body = data;
        server->routes["/app_update.php"].body = offer(url("/pkg/setup.run"), md5Hex(data));
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.fresh.count(), 1, 20000);
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        // The first install must go through. It leaves a file that passed its check, and a manager
        // that knows the checksum it has to match.
        QTRY_COMPARE_WITH_TIMEOUT(int(launcher.launches().size()), 1, 20000);
        const QString path = launcher.launches()[0].program;
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
        // Closing flushes the added byte to disk, so the second check reads the changed file.
        f.close();
        // The first launch has already recorded its exit, which would hide whether the second
        // attempt asks for one.
        exits.clear();
        m.installPackage(path);
        // Still the one launch from before. installPackage() reports its refusal before it
        // returns, so no wait is needed.
        QCOMPARE(int(launcher.launches().size()), 1);
        QCOMPARE(m.progressDialog()->labelText(), UpdateProgressDialog::tr("CheckingFileFailed"));
        QVERIFY(exits.isEmpty());
    }

    void interruptedDownloadResumesBeforeTheCheck()
    {
        const QByteArray data = package(256 * 1024);
        Route &r = server->routes["/pkg/setup.run"];
        r.body = data;
        r.cutAfter = 100 * 1024;
        // The checksum is sent in upper case here, so this test also covers the comparison of case
        // along the whole path.
        server->routes["/app_update.php"].body = offer(url("/pkg/setup.run"), md5Hex(data).toUpper());
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.fresh.count(), 1, 20000);
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m.progressDialog()->labelText(), UpdateProgressDialog::tr("DownloadError"), 20000);
        QCOMPARE(int(launcher.launches().size()), 0);
        // Lifts the cut; otherwise the resumed reply would be subject to it as well.
        server->routes["/pkg/setup.run"].cutAfter = -1;
        m.versionUpdate()->downloadManager()->resume();
        QTRY_COMPARE_WITH_TIMEOUT(int(launcher.launches().size()), 1, 20000);
        QCOMPARE(readAll(launcher.launches()[0].program), data);
        const QList<Request> gets = server->requestsFor("GET");
        // The 100 * 1024 = 102400 bytes that came before the cut were kept, so the last request
        // asks for the rest from that offset only.
        QCOMPARE(gets.last().headers.value("range"), QByteArray("bytes=102400-"));
    }

    // A package server that pauses longer than the inactivity limit is waited for:
    // the dialog never says "DownloadError" and the package is installed.
    void slowPackageServerStillInstalls()
    {
        const QByteArray data = package(256 * 1024);
        Route &r = server->routes["/pkg/setup.run"];
        r.body = data;
        r.stallAfter = 100 * 1024;
        server->routes["/app_update.php"].body = offer(url("/pkg/setup.run"), md5Hex(data));
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        DownloadLimits limits;
        limits.inactivityMs = 500;
        // The limits have to be in place before the OK button starts the download.
        m.versionUpdate()->downloadManager()->setLimits(limits);
        QSignalSpy errors(m.versionUpdate(), &VersionUpdate::EventDownloadError);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.fresh.count(), 1, 20000);
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(int(launcher.launches().size()), 1, 30000);
        QCOMPARE(readAll(launcher.launches()[0].program), data);
        QCOMPARE(errors.count(), 0);
        // The package is 262161 bytes and a reply stalls after 102400, so it takes three requests:
        // 102400, 102400 and the remaining 57361 bytes.
        QCOMPARE(server->requestsFor("GET").size(), 3);
    }

    // A package server whose body never ends: the download ends at its limits (an
    // error page early, a package without a length at the file limit) with the
    // dialog's download error, and nothing is started.
    void endlessPackageIsADownloadError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("noLength");
        QTest::newRow("error page without end") << 500 << false;
        QTest::newRow("package without a length and without end") << 200 << true;
    }
    void endlessPackageIsADownloadError()
    {
        QFETCH(int, status);
        QFETCH(bool, noLength);
        Route &r = server->routes["/pkg/setup.run"];
        r.status = status;
        r.noLength = noLength;
        // Far more than either limit set below, so the download can only end because the client
        // stops it.
        r.endlessBytes = 256 * 1024 * 1024;
        // The checksum is of some other package and plays no part, as the download fails before
        // there is a file to check.
        server->routes["/app_update.php"].body = offer(url("/pkg/setup.run"), md5Hex(package(16)));
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        DownloadLimits limits;
        limits.maxFileBytes = 1024 * 1024;
        limits.maxErrorBodyBytes = 16 * 1024;
        m.versionUpdate()->downloadManager()->setLimits(limits);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.fresh.count(), 1, 20000);
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m.progressDialog()->labelText(), UpdateProgressDialog::tr("DownloadError"), 20000);
        // The server notices the closed connection some time after the dialog shows the error,
        // hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(server->endlessCutByClient, 1, 20000);
        // Looser than the client's limits of 1 MiB and 16 KiB, because the server also counts
        // bytes that were still in socket buffers when the client stopped reading.
        QVERIFY2(server->endlessSent <= 16 * 1024 * 1024, qPrintable(QString::number(server->endlessSent)));
        QCOMPARE(int(launcher.launches().size()), 0);
        const QString path = m.versionUpdate()->downloadManager()->currentTransfer()->targetPath();
        // An empty path would make the two checks below pass without testing anything. They show
        // that neither the target nor its partial file is left behind.
        QVERIFY(!path.isEmpty());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + ".part"));
    }

    void ignoreSkipsThisVersionAndCancelShowsTheWindow()
    {
        server->routes["/app_update.php"].body = offer(url("/p"), md5Hex("x"), "\"480\"");
        UpdateManager m(mainWindow);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.total(), 1, 20000);
        QCOMPARE(o.which(), QString("new"));
        QVERIFY(!mainWindow->isVisible());
        // Called by name, since the button itself is hidden in this prompt and cannot be clicked.
        QMetaObject::invokeMethod(m.messageDialog(), "on_BtnIgnore_clicked");
        QVERIFY(mainWindow->isVisible());
        QCOMPARE(VersionUpdate::readSkipVersion(), 480);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.total(), 2, 20000);
        QCOMPARE(o.network.count(), 0);
        // The same offer of 480 now counts as "newest": the two outcomes so far are one offer and
        // one "newest".
        QCOMPARE(o.newest.count(), 1);
        QVERIFY(!m.messageDialog()->isVisible());

        // Skipping holds for 480 alone, so 481 brings the prompt back.
        server->routes["/app_update.php"].body = offer(url("/p"), md5Hex("x"), "\"481\"");
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.total(), 3, 20000);
        QCOMPARE(o.fresh.count(), 2);
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>("BtnCancel"), Qt::LeftButton);
        QVERIFY(mainWindow->isVisible());
        // Cancel shows the window again but stores nothing, so the skipped version is still 480
        // and not 481.
        QCOMPARE(VersionUpdate::readSkipVersion(), 480);
        QVERIFY(exits.isEmpty());
    }

    // Without a window to hide and show again the prompt still comes, and each of
    // its answers still works.
    void withoutAWindowThePromptStillAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("skipped");
        // 0 is what readSkipVersion() gives when no version has been skipped.
        QTest::newRow("cancel") << "on_BtnCancel_clicked" << 0;
        QTest::newRow("ignore") << "on_BtnIgnore_clicked" << 471;
    }
    void withoutAWindowThePromptStillAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, skipped);
        server->routes["/app_update.php"].body = offer(url("/p"), md5Hex("x"));
        UpdateManager m(nullptr);
        m.setCheckTimeout(kUnhurriedCheckMs);
        Outcomes o(&m);
        QSignalSpy cancelled(m.messageDialog(), &UpdateMessageDialog::EventCancel);
        QSignalSpy ignored(m.messageDialog(), &UpdateMessageDialog::EventIgnore);
        m.checkConfiguredUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(o.fresh.count(), 1, 20000);
        QVERIFY(m.messageDialog()->isVisible());
        QCOMPARE(m.messageDialog()->findChild<QTextEdit *>("updateContentLable")->toPlainText(), QString("New\nversion"));
        // invokeMethod() returns false when no such slot exists, so a renamed slot fails here and
        // does not pass unnoticed.
        QVERIFY(QMetaObject::invokeMethod(m.messageDialog(), answer.toLatin1().constData()));
        QVERIFY(!m.messageDialog()->isVisible());
        // The sum only shows that one answer was signalled. The skipped version on the next line
        // tells which: 0 for cancel, 471 for ignore.
        QCOMPARE(cancelled.count() + ignored.count(), 1);
        QCOMPARE(VersionUpdate::readSkipVersion(), skipped);
        QVERIFY(exits.isEmpty());
    }

    void formatSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 Bytes";
        QTest::newRow("1023") << qint64(1023) << "1,023 Bytes";
        QTest::newRow("1024") << qint64(1024) << "1.00 KB";
        // The unit is chosen from the bytes before rounding: 1048575 is one short of a megabyte,
        // so it stays in KB, and 1023.999 is then rounded to 1,024.00.
        QTest::newRow("1048575") << qint64(1048575) << "1,024.00 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
        QTest::newRow("1.5 GB") << qint64(1610612736) << "1.50 GB";
        // GB is the largest unit, so 2 TB is written as 2,048.00 GB. The leading qint64 keeps the
        // product in 64 bits; plain int would overflow.
        QTest::newRow("2 TB") << qint64(2) * 1024 * 1024 * 1024 * 1024 << "2,048.00 GB";
        // Negative values stay in bytes, however large they are.
        QTest::newRow("negative") << qint64(-5000) << "-5,000 Bytes";
    }
    void formatSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(UpdateProgressDialog::formatSize(bytes), text);
    }

    // A total the server does not give (-1, or 0) turns the bar busy; a known one
    // makes it a percentage again.
    void progressWithoutLengthKeepsABusyBar_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::newRow("no length (-1)") << qint64(-1);
        QTest::newRow("length 0") << qint64(0);
    }
    void progressWithoutLengthKeepsABusyBar()
    {
        QFETCH(qint64, total);
        UpdateProgressDialog d;
        auto *bar = d.findChild<QProgressBar *>("progressBar");
        QVERIFY(bar);
        d.EventDownloadStart();
        d.EventDownloadProgress(512, 2048);
        // 512 of 2048 bytes is 25 percent. Starting from a known total shows that the bar really
        // changes to busy below.
        QCOMPARE(d.barValue(), 25);
        QCOMPARE(bar->maximum(), 100);
        d.EventDownloadProgress(1536, total);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0); // busy
        QCOMPARE(d.labelText(), UpdateProgressDialog::tr("Updating") + "(1.50 KB/"
                                    + UpdateProgressDialog::formatSize(total) + ")");
        d.EventDownloadProgress(1024, 2048);
        // The maximum must return to 100 from 0, or the bar would stay busy although 1024 of 2048
        // is a known 50 percent.
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(d.barValue(), 50);
    }

    // The notes stay rich text, but nothing they name is loaded: no local file
    // (as a file address or a bare path, as an image or a background), no Qt
    // resource, no network address.
    void updateNotesLoadNothing_data()
    {
        QTest::addColumn<QString>("markup"); // %1: a real image file
        QTest::addColumn<QStringList>("names");
        QTest::newRow("file address") << "<img src=\"file://%1\">" << QStringList{"file://%1"};
        QTest::newRow("bare path") << "<img src=\"%1\">" << QStringList{"%1"};
        QTest::newRow("Qt resource") << "<img src=\"qrc:/res/update/update_badge.png\"><img src=\":/res/update/update_badge.png\">"
                                     << QStringList{"qrc:/res/update/update_badge.png", ":/res/update/update_badge.png"};
        QTest::newRow("background") << "<table background=\"%1\"><tr><td style=\"background-image:url(%1)\">x</td></tr></table>"
                                    << QStringList{"%1"};
        QTest::newRow("network address beside a file") << "<img src=\"http://127.0.0.1:9/x.png\"><img src=\"%1\">"
                                                       << QStringList{"http://127.0.0.1:9/x.png", "%1"};
    }
    void updateNotesLoadNothing()
    {
        QFETCH(QString, markup);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        const QString image = dir.path() + QStringLiteral("/notes.png");
        // A real, readable image, so a null resource below means that loading was refused, not
        // that the file was missing or broken.
        QImage wide(900, 30, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(image));
        const QString html = QStringLiteral("<p><b>New</b> version</p>") + QString(markup).replace("%1", image);
        UpdateMessageDialog d;
        // Percent-encoding keeps the quotes in the markup from breaking the JSON that offer() puts
        // together. The reply goes straight to the dialog's slot, without a check.
        d.Slot_EventNewVersion(offer(url("/p"), md5Hex("x"), "\"902\"", QUrl::toPercentEncoding(html)));
        QVERIFY(d.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *notes = d.findChild<QTextEdit *>("updateContentLable");
        notes->grab(); // lays the notes out and draws them, images and all
        QVERIFY(notes->toPlainText().startsWith(QStringLiteral("New version")));
        QTextCursor bold(notes->document());
        // charFormat() describes the character before the cursor, so position 1 gives the format
        // of the "N" of "New".
        bold.setPosition(1);
        QCOMPARE(bold.charFormat().fontWeight(), int(QFont::Bold)); // still rich text
        for (const QString &name : names) {
            const QUrl u(QString(name).replace("%1", image));
            // resource() tries to load a name it does not hold yet, so this asks the document
            // directly and does not depend on what the drawing above requested.
            QVERIFY2(notes->document()->resource(QTextDocument::ImageResource, u).isNull(), qPrintable(u.toString()));
        }
        d.hide();
    }

    void updateInfoDecoding_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line feed") << "a%0Ab" << "a\nb";
        // Three encoded bytes make one character, so the bytes must be collected before they are
        // read as UTF-8.
        QTest::newRow("utf-8 bytes") << "%E6%96%B0" << QString::fromUtf8("新");
        QTest::newRow("lone percent") << "100% sure" << "100% sure";
        // This is not form decoding: a plus stays a plus and does not become a space, and %2B
        // gives one too.
        QTest::newRow("plus stays") << "a+b%2B" << "a+b+";
        QTest::newRow("cut at zero byte") << "ab%00cd" << "ab";
    }
    void updateInfoDecoding()
    {
        QFETCH(QString, info);
        QFETCH(QString, shown);
        QCOMPARE(UpdateMessageDialog::decodeUpdateInfo(info), shown);
    }

    void md5Check_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<bool>("ok");
        const QByteArray data = "package bytes";
        QTest::newRow("lower case") << data << QString(md5Hex(data)) << true;
        QTest::newRow("upper case") << data << QString(md5Hex(data).toUpper()) << true;
        QTest::newRow("one byte short") << data.left(data.size() - 1) << QString(md5Hex(data)) << false;
        // An empty checksum is a failure, not a reason to skip the check.
        QTest::newRow("empty checksum") << data << QString() << false;
    }
    void md5Check()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, md5);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        QFile f(dir.path() + "/p");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        // The check opens the file by its name, so the bytes must have left the buffer by then.
        f.close();
        QCOMPARE(VersionUpdate::checkFileMd5(f.fileName(), md5), ok);
        // A file that cannot be opened fails for any checksum, including the right one for the
        // row's data.
        QVERIFY(!VersionUpdate::checkFileMd5(dir.path() + "/missing", md5));
    }
};

// Creates a QApplication, which the widgets need. The .moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
