// Files, logs and session events end to end: the real main window in the PC host
// of a test LAN, the simulated receiver on its fixed ports (8121, the JSON
// channel, logs on 8000), the pushed-file server on 8989 and a local HTTP server
// for the receiver's file offers.
#include "connect/testenv.h"
#include "connect/connectserverhelper.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "session/fileofferpolicy.h"
#include "mainwindow/filepushserver.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogsavefile.h"
#include "platform/backends.h"
#include "platform/session/sessionevents.h"
#include "receiver_sim/offerfileserver.h"
#include "receiver_sim/receiversim.h"
#include "session/connectioncontroller.h"
#include "shell/common.h"
#include "shell/logging/peerlograte.h"
#include "shell/sendersettings.h"
#include "support/logcapture.h"
#include "testfileserver.h"
#include "update/downloadmanager.h"
#include "windowwidgets.h"

#include <QAction>
#include <QHostInfo>
#include <QCryptographicHash>
#include <QMenu>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {
class FilesParts : public MainWindowParts
{
public:
    QString pushFile;
    int logTimeoutMs = 30000;
    QStringList *opened = nullptr;
    bool browser = true; // whether a file browser shows the folder
    LocalConmunicationReceiver *createLocalReceiver() override { return nullptr; }
    bool openFolder(const QString &path) override
    {
        if (opened)
            *opened << path;
        return browser;
    }
    QString choosePushFile(QWidget *, const QString &, const QString &, const QString &) override { return pushFile; }
    int receiverLogTimeoutMs() const override { return logTimeoutMs; }
};

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

QByteArray sha256(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256); }

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr quint32 JsonChannel = 1u << 20;
constexpr quint32 Professional = 1u << 8;

// Answers the save prompt with Save as soon as it shows.
void answerSavePrompt(VornixClientMain &w)
{
    auto *timer = new QTimer(&w);
    QObject::connect(timer, &QTimer::timeout, &w, [&w, timer] {
        if (topLevelOf<DialogSaveFile>()->isVisible()) {
            timer->stop();
            timer->deleteLater();
            topLevelOf<DialogSaveFile>()->findChild<QPushButton *>(QStringLiteral("btn_save"))->click();
        }
    });
    timer->start(50);
}

constexpr int kQuickStallMs = 300;

// The Range header of each GET the server got (empty: none).
QList<QByteArray> rangesAsked(const TestFileServer &server)
{
    QList<QByteArray> out;
    for (const TestFileServer::Request &r : server.requests())
        if (r.method == "GET")
            out << r.range;
    return out;
}

int countJson(ReceiverSim *sim, const QString &key, int value)
{
    int n = 0;
    for (const QJsonObject &o : sim->jsonReceived())
        if (o.contains(key) && o.value(key).toInt() == value)
            ++n;
    return n;
}
} // namespace

class TstMainWindowFiles : public QObject
{
    Q_OBJECT
    TestHome home;
    std::unique_ptr<testlan::TestLan> lan;
    std::unique_ptr<HostedSim> host;
    std::unique_ptr<NetnsScope> inPc;
    std::unique_ptr<VornixClientMain> w;
    FilesParts *parts = nullptr;
    QStringList opened;
    platform::SimulatedSessionEvents session;

    bool connectWindow()
    {
        SimIdentity id;
        id.name = QStringLiteral("File Room");
        id.feature = Professional | JsonChannel;
        host = std::make_unique<HostedSim>(lan->receiver(0).netns);
        if (!host->start(id))
            return false;
        auto p = std::make_unique<FilesParts>();
        parts = p.get();
        parts->opened = &opened;
        w = std::make_unique<VornixClientMain>(std::move(p), nullptr);
        w->show();
        if (!QTest::qWaitFor([&] { return shownPage(*w) == VornixClientMain::PageDevices; }, 15000))
            return false;
        return connectToReceiver();
    }
    bool connectToReceiver()
    {
        const SimIdentity &id = host->sim->identity();
        ConnectServerHelper::instance()->on_clicked_connect_device(lan->receiver(0).address.toString(), id.name,
                                                                   QString::number(id.effectiveFeature(), 16));
        return QTest::qWaitFor([&] { return shownPage(*w) == VornixClientMain::PageConnected; }, 15000);
    }
    // The user disconnects; true once the receiver has seen its JSON channel
    // close for the sessions-th time, so all the window said on it has arrived.
    bool disconnectWindow(int sessions = 1)
    {
        if (host->sim->recorder()->count(Channel::Json, QStringLiteral("disconnected")) != sessions - 1)
            return false;
        windowWidget<QPushButton>(*w, "btn_disconnect_device")->click();
        return QTest::qWaitFor([&] { return shownPage(*w) != VornixClientMain::PageConnected; }, 10000)
               && host->sim->recorder()->waitFor(Channel::Json, QStringLiteral("disconnected"), sessions, 10000);
    }

    // A file server at the connected receiver's own address, in its host.
    std::unique_ptr<TestFileServer> receiverFileServer(const QByteArray &content, TestFileServer::Mode mode)
    {
        NetnsScope inReceiver(lan->receiver(0).netns);
        if (!inReceiver.ok())
            return nullptr;
        return std::make_unique<TestFileServer>(content, mode, lan->receiver(0).address);
    }
    // The window's downloader with a short inactivity limit and the given number of
    // stall resumes.
    void setQuickLimits(int stallResumes)
    {
        DownloadLimits limits;
        limits.inactivityMs = kQuickStallMs;
        limits.stallResumes = stallResumes;
        auto *downloader = w->findChild<DownloadManager *>();
        QVERIFY(downloader);
        downloader->setLimits(limits);
    }
    QString receiverUrl(const TestFileServer &server, const QString &path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(lan->receiver(0).address.toString()).arg(server.port()).arg(path);
    }
    // The simulator's offer server at the connected receiver's own address, in its host.
    std::unique_ptr<OfferFileServer> receiverOfferServer()
    {
        NetnsScope inReceiver(lan->receiver(0).netns);
        if (!inReceiver.ok())
            return nullptr;
        auto server = std::make_unique<OfferFileServer>(lan->receiver(0).address);
        return server->isListening() ? std::move(server) : nullptr;
    }
    // Accepts the offer of url into target and waits for the receiver to hear
    // how the download ended; true when it heard success.
    bool offerAndWait(const QString &url, const QString &target)
    {
        DialogSaveFile::setFileChooser([target](const QString &, const QString &, const QString &) { return target; });
        answerSavePrompt(*w);
        host->sim->sendFileOffer(url);
        const bool ended = QTest::qWaitFor(
            [&] {
                return countJson(host->sim, QStringLiteral("shareFileStatus"), 0)
                       + countJson(host->sim, QStringLiteral("shareFileStatus"), 1) > 0;
            },
            20000);
        return ended && countJson(host->sim, QStringLiteral("shareFileStatus"), 1) == 1
               && countJson(host->sim, QStringLiteral("shareFileStatus"), 0) == 0;
    }
    bool loggedRefusal(const LogCapture &log, const QString &text) const
    {
        for (const QString &line : log.lines())
            if (line.contains(QLatin1String("download refused:")) && line.contains(text))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home.runtime()));
        writeClientName(QStringLiteral("Desk PC"));
        platform::updateBackends([&](platform::Backends &b) { b.sessionEvents = &session; });
        // One LAN for the whole run: the window, its pool threads and the test's
        // own sockets all live in its PC host.
        lan = testlan::TestLan::create(1);
        if (!lan)
            QSKIP("the test LAN needs root (network namespaces)");
        inPc = std::make_unique<NetnsScope>(lan->pc().netns);
        QVERIFY(inPc->ok());
    }
    void cleanupTestCase()
    {
        inPc.reset();
        lan.reset();
    }
    void init()
    {
        opened.clear();
        QVERIFY(connectWindow());
    }
    void cleanup()
    {
        DialogSaveFile::setFileChooser({});
        w.reset();
        host.reset();
    }

    // The receiver fetches the pushed file on the announced port and gets its
    // bytes; the PC itself (another host) and other paths get 403.
    void pushedFileIsFetchedByTheReceiverOnly()
    {
        const QByteArray content = randomBytes(300 * 1024);
        const QString path = home.path() + QStringLiteral("/Quarterly report ü.pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        parts->pushFile = path;
        w->playFile();
        QVERIFY(host->sim->recorder()->waitUntil(
            [&] { return !host->sim->commands(QStringLiteral("Openfile")).isEmpty(); }, 5000));
        QCOMPARE(host->sim->commands(QStringLiteral("auth")).value(0).args.value(0), QStringLiteral("test 8989 Vornix "));
        const QString open = host->sim->commands(QStringLiteral("Openfile")).value(0).args.value(0);
        QCOMPARE(openfileType(open), QStringLiteral("application/pdf"));
        SimFetch fetched;
        QMetaObject::invokeMethod(host->sim, [&] { fetched = host->sim->fetchPushedFile(); },
                                  Qt::BlockingQueuedConnection);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(sha256(fetched.body), sha256(content));

        // Another host (the PC's own address) and another path.
        const SimFetch fromPc = httpGet(lan->pc().address, 8989, openfileTarget(open));
        QCOMPARE(fromPc.status, 403);
        SimFetch other;
        QMetaObject::invokeMethod(host->sim, [&] { other = httpGet(lan->pc().address, 8989, "/%2Fetc%2Fpasswd"); },
                                  Qt::BlockingQueuedConnection);
        QCOMPARE(other.status, 403);
        QVERIFY(other.body.contains("Access Forbidden"));
    }

    // An offer is saved where the user chose; a cut-off transfer reports 0, the
    // offer made again resumes it (or fetches it whole from a server that
    // ignores ranges), and the result equals the source.
    void offeredFileIsDownloadedInterruptedAndResumed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("byte ranges") << int(TestFileServer::Ranged);
        QTest::newRow("ranges ignored") << int(TestFileServer::IgnoresRange);
    }
    void offeredFileIsDownloadedInterruptedAndResumed()
    {
        QFETCH(int, mode);
        const QByteArray content = randomBytes(2 * 1024 * 1024 + 123);
        const auto made = receiverFileServer(content, TestFileServer::Mode(mode));
        QVERIFY(made);
        TestFileServer &server = *made;
        server.cutNextGetAfter(700 * 1024);
        const QString target = home.path() + QStringLiteral("/saved-%1.bin").arg(mode);
        DialogSaveFile::setFileChooser([&](const QString &, const QString &start, const QString &) {
            return start.endsWith(QLatin1String("/Report Q1.bin")) ? target : QString();
        });
        const QString url = receiverUrl(server, QStringLiteral("/docs/Report%20Q1.bin"));

        answerSavePrompt(*w);
        host->sim->sendFileOffer(url);
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("replyShareFile"), 1), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1, 15000);
        QVERIFY(!QFile::exists(target));

        answerSavePrompt(*w);
        host->sim->sendFileOffer(url);
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("shareFileStatus"), 1), 1, 20000);
        QCOMPARE(sha256(fileBytes(target)), sha256(content));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QByteArray lastRange;
        for (const TestFileServer::Request &r : server.requests())
            if (r.method == "GET")
                lastRange = r.range;
        QVERIFY2(lastRange.startsWith("bytes=") && lastRange != "bytes=0-", lastRange.constData());
    }

    // A server that pauses longer than the downloader's five-second inactivity
    // limit and then goes on is no failure: the rest comes through a range and the
    // receiver hears only that the file arrived.
    void slowOfferServerIsWaitedFor()
    {
        const QByteArray content = randomBytes(512 * 1024);
        const auto made = receiverFileServer(content, TestFileServer::Ranged);
        QVERIFY(made);
        made->pauseNextGetAt(200 * 1024, 7000);
        const QString target = home.path() + QStringLiteral("/slow.bin");
        DialogSaveFile::setFileChooser([&](const QString &, const QString &, const QString &) { return target; });
        answerSavePrompt(*w);
        host->sim->sendFileOffer(receiverUrl(*made, QStringLiteral("/slow.bin")));
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("shareFileStatus"), 1), 1, 30000);
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 0);
        QCOMPARE(sha256(fileBytes(target)), sha256(content));
        QCOMPARE(rangesAsked(*made), (QList<QByteArray>{QByteArray(), "bytes=204800-"}));
    }

    // A server that stops for good: the download resumes from the partial file as
    // often as its limit allows, then the receiver hears of the failure once.
    void deadOfferServerIsGivenUpOnce()
    {
        const QByteArray content = randomBytes(512 * 1024);
        const auto made = receiverFileServer(content, TestFileServer::Ranged);
        QVERIFY(made);
        made->setStall(true);
        setQuickLimits(2);
        const QString target = home.path() + QStringLiteral("/stalled.bin");
        DialogSaveFile::setFileChooser([&](const QString &, const QString &, const QString &) { return target; });
        answerSavePrompt(*w);
        host->sim->sendFileOffer(receiverUrl(*made, QStringLiteral("/stall.bin")));
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1, 20000);
        const QByteArray half = "bytes=" + QByteArray::number(content.size() / 2) + "-";
        QCOMPARE(rangesAsked(*made), (QList<QByteArray>{QByteArray(), half, half}));
        QTest::qWait(3 * kQuickStallMs); // nothing more is asked or said
        QCOMPARE(rangesAsked(*made).size(), 3);
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1);
        QVERIFY(!QFile::exists(target));
        QCOMPARE(QFileInfo(target + QStringLiteral(".part")).size(), qint64(content.size() / 2));
        // The download is over: a disconnect has nothing more to tell the receiver.
        QVERIFY(disconnectWindow());
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1);
    }

    // A disconnect pauses a stalled download for good: the receiver hears 0 once
    // and no stall resume asks the server again.
    void disconnectPausesTheOfferForGood()
    {
        const QByteArray content = randomBytes(512 * 1024);
        const auto made = receiverFileServer(content, TestFileServer::Ranged);
        QVERIFY(made);
        made->setStall(true);
        setQuickLimits(1000);
        const QString target = home.path() + QStringLiteral("/paused.bin");
        DialogSaveFile::setFileChooser([&](const QString &, const QString &, const QString &) { return target; });
        answerSavePrompt(*w);
        host->sim->sendFileOffer(receiverUrl(*made, QStringLiteral("/paused.bin")));
        QTRY_VERIFY_WITH_TIMEOUT(rangesAsked(*made).size() >= 2, 20000); // stalled and resumed
        w->findChild<QPushButton *>(QStringLiteral("btn_disconnect_device"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(shownPage(*w), VornixClientMain::PageDevices, 10000);
        const int asked = rangesAsked(*made).size();
        QTest::qWait(5 * kQuickStallMs);
        QCOMPARE(rangesAsked(*made).size(), asked);
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1);
        QVERIFY(!QFile::exists(target));
        QVERIFY(QFile::exists(target + QStringLiteral(".part")));
        // The paused download is over: connected again, the next disconnect says nothing of it.
        QVERIFY(host->sim->recorder()->waitFor(Channel::Json, QStringLiteral("disconnected"), 1, 10000));
        QVERIFY(connectToReceiver());
        QVERIFY(disconnectWindow(2));
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1);
    }

    // A server that answers 206 to a request that asked for no range: one
    // failure report to the receiver, and the download does not go round again.
    void unaskedPartialAnswerReportsFailure()
    {
        const auto made = receiverFileServer(randomBytes(256 * 1024), TestFileServer::Always206);
        QVERIFY(made);
        const QString target = home.path() + QStringLiteral("/partial.bin");
        DialogSaveFile::setFileChooser([&](const QString &, const QString &, const QString &) { return target; });
        answerSavePrompt(*w);
        host->sim->sendFileOffer(receiverUrl(*made, QStringLiteral("/partial.bin")));
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1, 20000);
        QTest::qWait(500); // no second report and no further request
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1);
        int gets = 0;
        for (const TestFileServer::Request &r : made->requests())
            gets += r.method == "GET" ? 1 : 0;
        QCOMPARE(gets, 1);
        QVERIFY(!QFile::exists(target));
        // The download is over: a disconnect has nothing more to tell the receiver.
        QVERIFY(disconnectWindow());
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1);
    }

    // Offers naming this PC (its loopback, its own addresses) or a link-local
    // or unspecified address other than the receiver's are refused unseen.
    void offerForThisPcIsRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("loopback") << QStringLiteral("http://127.0.0.1:8000/remote/a.bin");
        QTest::newRow("link-local") << QStringLiteral("http://169.254.20.30:8000/a.bin");
        QTest::newRow("unspecified") << QStringLiteral("http://0.0.0.0:8000/a.bin");
        QTest::newRow("this PC's address")
            << QStringLiteral("http://%1:8989/a.bin").arg(lan->pc().address.toString());
    }
    void offerForThisPcIsRefused()
    {
        QFETCH(QString, url);
        bool prompted = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] { prompted = prompted || topLevelOf<DialogSaveFile>()->isVisible(); });
        watch.start(10);
        host->sim->sendFileOffer(url);
        // Well before the prompt's own 10 s time-out would answer 2.
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("replyShareFile"), 2), 1, 5000);
        QTest::qWait(200);
        QVERIFY(!prompted);
        QCOMPARE(countJson(host->sim, QStringLiteral("replyShareFile"), 1), 0);
    }

    // A redirect from the receiver's file to this PC's own services, or to
    // another scheme, fails the download: the local service is never asked,
    // nothing is saved, the receiver hears failure and the log names the refused
    // address.
    void redirectToThisPcIsRefused_data()
    {
        QTest::addColumn<QString>("location"); // %1: this PC's service
        QTest::addColumn<bool>("onLoopback");  // where that service listens
        QTest::addColumn<QString>("logged");
        QTest::newRow("loopback") << "http://127.0.0.1:%1/admin/export" << true << "127.0.0.1 is 127.0.0.1";
        QTest::newRow("a name for loopback") << "http://localhost:%1/admin/export" << true << "localhost is ";
        const QString pc = lan->pc().address.toString();
        QTest::newRow("this PC's address") << "http://" + pc + ":%1/admin/export" << false << pc + " is " + pc;
        QTest::newRow("another scheme") << "file:///etc/passwd" << true << "a redirect to file:///etc/passwd";
    }
    void redirectToThisPcIsRefused()
    {
        QFETCH(QString, location);
        QFETCH(bool, onLoopback);
        QFETCH(QString, logged);
        OfferFileServer local(onLoopback ? QHostAddress(QHostAddress::LocalHost) : lan->pc().address);
        QVERIFY(local.isListening());
        local.serveFile("/admin/export", "the PC's own settings\n");
        const auto rx = receiverOfferServer();
        QVERIFY(rx);
        const QString to = location.contains(QLatin1String("%1")) ? location.arg(local.port()) : location;
        rx->serveRedirect("/report.pdf", to.toUtf8());
        LogCapture log;
        const QString target = home.path() + QStringLiteral("/redirected.pdf");
        QVERIFY(!offerAndWait(rx->url(QStringLiteral("/report.pdf")), target));
        QCOMPARE(countJson(host->sim, QStringLiteral("shareFileStatus"), 0), 1);
        QCOMPARE(local.requests().size(), 0);
        QVERIFY(!rx->requests().isEmpty());
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QVERIFY2(loggedRefusal(log, logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    // Redirects between the receiver's own servers (relative and absolute, to
    // another port) are followed; each server is asked under its own address.
    void redirectToTheReceiverIsFollowed()
    {
        const auto a = receiverOfferServer();
        const auto b = receiverOfferServer();
        QVERIFY(a && b);
        const QByteArray content = randomBytes(200 * 1024);
        a->serveRedirect("/report.pdf", "/moved/report.pdf", 301);
        a->serveRedirect("/moved/report.pdf", b->url(QStringLiteral("/files/report.pdf")).toUtf8(), 307);
        b->serveFile("/files/report.pdf", content);
        const QString target = home.path() + QStringLiteral("/followed.pdf");
        QVERIFY(offerAndWait(a->url(QStringLiteral("/report.pdf")), target));
        QCOMPARE(sha256(fileBytes(target)), sha256(content));
        const QString rx = lan->receiver(0).address.toString();
        QVERIFY(!b->requests().isEmpty());
        for (const OfferFileServer::Request &r : a->requests())
            QCOMPARE(QString::fromLatin1(r.host), QStringLiteral("%1:%2").arg(rx).arg(a->port()));
        for (const OfferFileServer::Request &r : b->requests()) {
            QCOMPARE(QString::fromLatin1(r.host), QStringLiteral("%1:%2").arg(rx).arg(b->port()));
            QCOMPARE(r.target, QByteArray("/files/report.pdf"));
        }
    }

    // An offer naming a host that resolves to this PC's loopback is refused when
    // the download looks it up: the service there is never asked.
    void offeredNameForThisPcIsRefused()
    {
        // A name the offer check lets through that the resolver of this machine
        // maps to loopback only: this machine's own name, or the usual alias.
        QString name;
        QHostAddress resolved;
        for (const QString &candidate : {QHostInfo::localHostName(), QStringLiteral("localhost.localdomain")}) {
            if (candidate.isEmpty() || !fileOfferAllowed(candidate, QHostAddress(), {}))
                continue;
            const QList<QHostAddress> addresses = QHostInfo::fromName(candidate).addresses();
            bool loopbackOnly = !addresses.isEmpty();
            for (const QHostAddress &address : addresses)
                loopbackOnly = loopbackOnly && address.isLoopback();
            if (loopbackOnly) {
                name = candidate;
                resolved = addresses.first();
                break;
            }
        }
        if (name.isEmpty())
            QSKIP("neither this machine's name nor localhost.localdomain resolves to loopback only here");
        // Where the name leads: a service that would hand out a file.
        OfferFileServer local(resolved);
        QVERIFY(local.isListening());
        local.serveFile("/a.bin", "the PC's own data\n");
        LogCapture log;
        const QString target = home.path() + QStringLiteral("/named.bin");
        QVERIFY(!offerAndWait(QStringLiteral("http://%1:%2/a.bin").arg(name).arg(local.port()), target));
        QCOMPARE(countJson(host->sim, QStringLiteral("replyShareFile"), 1), 1); // the user was asked
        QCOMPARE(local.requests().size(), 0);
        QVERIFY(!QFile::exists(target));
        QVERIFY2(loggedRefusal(log, name + QStringLiteral(" is ")), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    // Five redirects are followed; a sixth fails the download before its
    // target is asked.
    void redirectChainIsBounded_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("saved");
        QTest::newRow("five redirects") << 5 << true;
        QTest::newRow("six redirects") << 6 << false;
    }
    void redirectChainIsBounded()
    {
        QFETCH(int, hops);
        QFETCH(bool, saved);
        const auto rx = receiverOfferServer();
        QVERIFY(rx);
        for (int i = 0; i < hops; ++i)
            rx->serveRedirect("/hop" + QByteArray::number(i), "/hop" + QByteArray::number(i + 1));
        const QByteArray last = "/hop" + QByteArray::number(hops);
        rx->serveFile(last, "the file\n");
        LogCapture log;
        const QString target = home.path() + QStringLiteral("/hops-%1.txt").arg(hops);
        QCOMPARE(offerAndWait(rx->url(QStringLiteral("/hop0")), target), saved);
        QCOMPARE(QFile::exists(target), saved);
        int lastAsked = 0;
        for (const OfferFileServer::Request &r : rx->requests())
            lastAsked += r.target == last ? 1 : 0;
        QCOMPARE(lastAsked > 0, saved);
        QCOMPARE(loggedRefusal(log, QStringLiteral("more than 5 redirects")), !saved);
    }

    // The prompt names the host the file would come from.
    void savePromptShowsTheHost()
    {
        const auto made = receiverFileServer(randomBytes(1024), TestFileServer::Ranged);
        QVERIFY(made);
        QString shown;
        auto *timer = new QTimer(w.get());
        connect(timer, &QTimer::timeout, w.get(), [&, timer] {
            if (!topLevelOf<DialogSaveFile>()->isVisible())
                return;
            timer->stop();
            shown = topLevelOf<DialogSaveFile>()->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            topLevelOf<DialogSaveFile>()->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->click();
        });
        timer->start(50);
        host->sim->sendFileOffer(receiverUrl(*made, QStringLiteral("/docs/notes.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 15000);
        QVERIFY2(shown.contains(QLatin1String("notes.txt")) && shown.contains(lan->receiver(0).address.toString()),
                 qPrintable(shown));
    }

    // An explicit disconnect withdraws the pushed file; a receiver still
    // asking for it after that gets 403.
    void pushedFileWithdrawnOnDisconnect()
    {
        const QString path = home.path() + QStringLiteral("/talk.mp4");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(64 * 1024));
        f.close();
        parts->pushFile = path;
        w->playFile();
        QVERIFY(host->sim->recorder()->waitUntil(
            [&] { return !host->sim->commands(QStringLiteral("Openfile")).isEmpty(); }, 5000));
        SimFetch fetched;
        QMetaObject::invokeMethod(host->sim, [&] { fetched = host->sim->fetchPushedFile(); },
                                  Qt::BlockingQueuedConnection);
        QCOMPARE(fetched.status, 200);
        w->findChild<QPushButton *>(QStringLiteral("btn_disconnect_device"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(shownPage(*w), VornixClientMain::PageDevices, 10000);
        QMetaObject::invokeMethod(host->sim, [&] { fetched = host->sim->fetchPushedFile(); },
                                  Qt::BlockingQueuedConnection);
        QCOMPARE(fetched.status, 403);
    }

    // Offers that are no http(s) file address are refused without a prompt.
    void offerWithoutHttpAddressIsRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("folder only") << QStringLiteral("http://127.0.0.1:1/docs/");
        QTest::newRow("parent name") << QStringLiteral("http://127.0.0.1:1/docs/..");
    }
    void offerWithoutHttpAddressIsRefused()
    {
        QFETCH(QString, url);
        host->sim->sendFileOffer(url);
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("replyShareFile"), 2), 1, 10000);
        QVERIFY(!topLevelOf<DialogSaveFile>()->isVisible());
    }

    // An offer's address is the receiver's text: the log holds its start, and a flood of
    // offers writes a few lines and a count.
    void offerTextIsBoundedInTheLog()
    {
        QsLogging::peerLogRate().clear(); // what earlier offers spent of the rate
        LogCapture log;
        const QString longUrl = QStringLiteral("http://127.0.0.1:1/docs/") + QString(60000, QLatin1Char('x'));
        host->sim->sendFileOffer(longUrl);
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("replyShareFile"), 2), 1, 10000);
        QVERIFY(log.count(QStringLiteral("STATUS_RECEIVER_FILE: path ")) == 1);
        for (const QString &line : log.lines())
            QVERIFY2(line.size() <= 4096, qPrintable(line.left(200)));
        for (int i = 0; i < 40; ++i)
            host->sim->sendFileOffer(QStringLiteral("file:///etc/passwd-%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(countJson(host->sim, QStringLiteral("replyShareFile"), 2), 41, 20000);
        const int refused = log.count(QStringLiteral("refused an offer that is no http(s) file address"));
        QVERIFY2(refused >= 1 && refused <= 15, qPrintable(QString::number(refused)));
    }

    // "Get Logs": the receiver's archive on port 8000 and a zip of our log folder,
    // both readable by a standard unzip; the data folder is opened.
    void getLogsWritesBothArchives()
    {
        QDir().mkpath(getLogDirPath() + QStringLiteral("/sub"));
        QFile log(getLogDirPath() + QStringLiteral("/sub/extra.txt"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("a line of the client's log\n");
        log.close();
        // The receiver's archive: a real zip made by the standard zip tool.
        QTemporaryDir tmp;
        QFile inner(tmp.filePath(QStringLiteral("logcat.txt")));
        QVERIFY(inner.open(QIODevice::WriteOnly));
        inner.write("receiver log\n");
        inner.close();
        QProcess zip;
        zip.setWorkingDirectory(tmp.path());
        zip.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                              QStringLiteral("import zipfile;z=zipfile.ZipFile('r.zip','w');"
                                                             "z.write('logcat.txt');z.close()")});
        // However long a loaded machine takes to start it: the zip is the fixture, not
        // what the row measures (the test's own time-out bounds it).
        QVERIFY(zip.waitForFinished(-1));
        QCOMPARE(zip.exitCode(), 0);
        const QByteArray archive = fileBytes(tmp.filePath(QStringLiteral("r.zip")));
        QVERIFY(!archive.isEmpty());
        host->sim->setLogArchive(archive);

        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QFile legacy(data + QStringLiteral("/Vornix.txt"));
        QVERIFY(legacy.open(QIODevice::WriteOnly));
        legacy.close();
        for (QAction *a : windowMenu(*w, "SettingsMenu")->actions())
            if (a->text() == QLatin1String("Get Logs") || a->text() == QLatin1String("GetLog"))
                a->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        QCOMPARE(opened.value(0), data);
        QVERIFY(!QFile::exists(legacy.fileName()));
        QVERIFY(host->sim->recorder()->count(Channel::Logs, QStringLiteral("log-request")) == 1);
        const QStringList server = QDir(getLogDirPath()).entryList({QStringLiteral("server-log*.zip")});
        const QStringList client = QDir(data).entryList({QStringLiteral("PalventoWinClientLog*.zip")});
        QCOMPARE(server.size(), 1);
        QCOMPARE(client.size(), 1);
        // The client's archive holds its logs: the user's alone, in a folder of the user's alone.
        QCOMPARE(QFileInfo(data + QLatin1Char('/') + client.value(0)).permissions()
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(data).permissions()
                     & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(fileBytes(getLogDirPath() + QLatin1Char('/') + server.value(0)), archive);
        const auto listZip = [](const QString &path) {
            QProcess p;
            p.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                QStringLiteral("import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);"
                                                               "assert z.testzip() is None;print('\\n'.join(z.namelist()))"),
                                                path});
            if (!p.waitForFinished(-1)) // as long as it takes: the reader is the fixture
                return QStringLiteral("BAD");
            return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QStringLiteral("BAD");
        };
        const QString names = listZip(data + QLatin1Char('/') + client.value(0));
        QVERIFY2(names.contains(QLatin1String("sub/extra.txt")) && names.contains(QLatin1String("sub/")),
                 qPrintable(names));
        QVERIFY(listZip(getLogDirPath() + QLatin1Char('/') + server.value(0)).contains(QLatin1String("logcat.txt")));
    }

    // A receiver that never answers the log request: the time-out ends the wait,
    // no receiver archive is left, and our own zip is still made.
    void getLogsTimesOutOnASilentReceiver()
    {
        parts->logTimeoutMs = 1500;
        host->sim->setFault(Channel::Logs, Fault::Silence);
        w->showLogDir();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        QVERIFY(QDir(getLogDirPath()).entryList({QStringLiteral("server-log*.zip")}).isEmpty());
    }

    // Get Logs says where the client's archive went: in the log each time, and as a
    // warning where no file browser could show its folder.
    void getLogsSaysWhereTheArchiveIs_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::newRow("a file browser shows the folder") << true;
        QTest::newRow("no file browser") << false;
    }
    void getLogsSaysWhereTheArchiveIs()
    {
        QFETCH(bool, browser);
        parts->browser = browser;
        LogCapture log;
        w->showLogDir();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QStringList client = QDir(data).entryList({QStringLiteral("PalventoWinClientLog*.zip")});
        QCOMPARE(client.size(), 1);
        const QString archive = data + QLatin1Char('/') + client.value(0);
        int info = 0, warnings = 0;
        for (const QString &line : log.lines()) {
            if (!line.contains(archive))
                continue;
            info += line.startsWith(QLatin1String("INFO ")) ? 1 : 0;
            warnings += line.startsWith(QLatin1String("WARN ")) ? 1 : 0;
        }
        QVERIFY2(info == 1, qPrintable(log.joined()));
        QVERIFY2(warnings == (browser ? 0 : 1), qPrintable(log.joined()));
    }

    // A lock or a suspend on the connected page ends the session.
    void lockOrSuspendEndsTheSession_data()
    {
        QTest::addColumn<bool>("suspend");
        QTest::newRow("lock") << false;
        QTest::newRow("suspend") << true;
    }
    void lockOrSuspendEndsTheSession()
    {
        QFETCH(bool, suspend);
        QCOMPARE(host->sim->connectionCount(Channel::Json), 1);
        QCOMPARE(host->sim->connectionCount(Channel::Heartbeat), 1);
        if (suspend)
            session.simulateSuspend();
        else
            session.simulateLock();
        QCOMPARE(shownPage(*w), VornixClientMain::PageDevices);
        // The receiver sees the session go: its control channel and heartbeat close.
        QTRY_COMPARE_WITH_TIMEOUT(host->sim->connectionCount(Channel::Json), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(host->sim->connectionCount(Channel::Heartbeat), 0, 5000);
    }
};

QTEST_MAIN(TstMainWindowFiles)
#include "tst_mainwindow_files.moc"
