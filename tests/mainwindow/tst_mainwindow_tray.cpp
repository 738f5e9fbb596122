// The tray icon as today's desktops show it: a StatusNotifierItem on the session bus.
// The test runs a private bus on a path socket (an abstract socket belongs to one
// network namespace, and the tests run in their own) and a stand-in for the desktop's
// watcher that owns org.kde.StatusNotifierWatcher, reports a host and records the
// items that register. The main window's item is then read and clicked over D-Bus.
#include "connect/testenv.h"
#include "mainwindow/vornixclientmain.h"
#include "testparts.h"
#include "tray/statusnotifierwatcher.h"
#include "windowwidgets.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kWatcherService[] = "org.kde.StatusNotifierWatcher";

// A reply of an asynchronous call; the main thread keeps serving the item meanwhile.
QDBusMessage callAndWait(const QDBusConnection &bus, const QDBusMessage &call)
{
    QDBusPendingCall pending = bus.asyncCall(call, 10000);
    QElapsedTimer clock;
    clock.start();
    while (!pending.isFinished() && clock.elapsed() < 12000)
        QTest::qWait(10);
    pending.waitForFinished();
    return pending.reply();
}

struct Entry
{
    QString label;
    QString type;
    bool visible = true;
};

// One layout node of com.canonical.dbusmenu: (ia{sv}av).
void readNode(const QDBusArgument &arg, QList<Entry> *children, int depth)
{
    int id = 0;
    QVariantMap props;
    arg.beginStructure();
    arg >> id >> props;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        const QDBusArgument childArg = child.variant().value<QDBusArgument>();
        if (depth == 0) {
            int childId = 0;
            QVariantMap childProps;
            childArg.beginStructure();
            childArg >> childId >> childProps;
            childArg.endStructure();
            Entry e;
            e.label = childProps.value(QStringLiteral("label")).toString();
            e.type = childProps.value(QStringLiteral("type")).toString();
            e.visible = childProps.value(QStringLiteral("visible"), true).toBool();
            children->append(e);
        }
    }
    arg.endArray();
    arg.endStructure();
}

// The largest picture of an a(iiay) value (big-endian ARGB32 pixels).
QImage largestPixmap(const QDBusArgument &arg)
{
    QImage best;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray data;
        arg.beginStructure();
        arg >> w >> h >> data;
        arg.endStructure();
        if (w <= 0 || h <= 0 || data.size() != w * h * 4 || w <= best.width())
            continue;
        QImage image(w, h, QImage::Format_ARGB32);
        const auto *p = reinterpret_cast<const uchar *>(data.constData());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, p += 4)
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        best = image;
    }
    arg.endArray();
    return best;
}

QString busAddress;

} // namespace

class TstMainWindowTray : public QObject
{
    Q_OBJECT
    TestHome home;
    QThread watcherThread;
    StatusNotifierWatcherStandIn *watcher = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(!busAddress.isEmpty(), "dbus-daemon did not start");
        QVERIFY(useTemporaryHome(home.runtime()));
        writeClientName(QStringLiteral("Desk PC"));

        watcher = new StatusNotifierWatcherStandIn;
        QDBusConnection desktop = QDBusConnection::connectToBus(busAddress, QStringLiteral("desktop"));
        QVERIFY2(desktop.isConnected(), qPrintable(desktop.lastError().message()));
        QVERIFY(desktop.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                           | QDBusConnection::ExportAllSignals));
        // Registered first: what the registration makes moves along with the watcher.
        watcher->moveToThread(&watcherThread);
        watcherThread.start();
        QVERIFY(desktop.registerService(QLatin1String(kWatcherService)));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        watcherThread.quit();
        watcherThread.wait();
        delete watcher;
    }

    void itemOnTheBus()
    {
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(windowChild<QSystemTrayIcon>(w)->isVisible());

        // One item registers, under a name it owns on the bus.
        QTRY_COMPARE_WITH_TIMEOUT(watcher->items().size(), 1, 10000);
        const QString service = watcher->items().first();
        QDBusConnection tester = QDBusConnection::connectToBus(busAddress, QStringLiteral("tester"));
        QVERIFY(tester.isConnected());
        QVERIFY(tester.interface()->isServiceRegistered(service));

        QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
        get << QStringLiteral("org.kde.StatusNotifierItem");
        const QDBusMessage all = callAndWait(tester, get);
        QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
        const QVariantMap props = qdbus_cast<QVariantMap>(all.arguments().value(0));

        // Tool tip: (s icon, a(iiay) image, s title, s text).
        {
            const QDBusArgument tip = props.value(QStringLiteral("ToolTip")).value<QDBusArgument>();
            QString icon, title, text;
            tip.beginStructure();
            tip >> icon;
            largestPixmap(tip);
            tip >> title >> text;
            tip.endStructure();
            QCOMPARE(title, QStringLiteral("Palvento Client"));
        }
        // The icon is the application's tray picture.
        const QImage shown = largestPixmap(props.value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
        QVERIFY(!shown.isNull());
        const QImage expected = QIcon(QStringLiteral(":/res/res/icon.png"))
                                    .pixmap(shown.size())
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32)
                                    .scaled(shown.size());
        QCOMPARE(shown, expected);

        // The menu: the same entries as the tray menu, in its order.
        const QString menuPath = qvariant_cast<QDBusObjectPath>(props.value(QStringLiteral("Menu"))).path();
        QVERIFY(!menuPath.isEmpty());
        QDBusMessage layoutCall = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                                 QStringLiteral("GetLayout"));
        layoutCall << 0 << -1 << QStringList();
        const QDBusMessage layout = callAndWait(tester, layoutCall);
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(layout.arguments().size(), 2);
        QList<Entry> entries;
        readNode(layout.arguments().at(1).value<QDBusArgument>(), &entries, 0);
        QStringList got, want;
        for (const Entry &e : entries) {
            if (e.visible)
                got << (e.type == QLatin1String("separator") ? QStringLiteral("|") : e.label);
        }
        for (QAction *a : windowMenu(w, "TrayMenu")->actions())
            want << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(want.size(), 3);
        QCOMPARE(got, want);

        // A click on the item runs the tray's handler: it hides the window, and shows it again.
        QDBusMessage activate = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
        activate << 10 << 10;
        QCOMPARE(callAndWait(tester, activate).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(w.isHidden(), 5000);
        QCOMPARE(callAndWait(tester, activate).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isHidden(), 5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("tester"));
    }
};

int main(int argc, char **argv)
{
    // A private session bus; its socket is a file in a folder of the test's own.
    QTemporaryDir busDir;
    if (!busDir.isValid())
        return 1;
    const QByteArray socketPath = QFile::encodeName(busDir.path() + "/bus");
    const QByteArray listen = "--address=unix:path=" + socketPath;
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.constData(),
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 200 && !QFileInfo::exists(QFile::decodeName(socketPath)); ++i)
        ::usleep(20000);
    if (QFileInfo::exists(QFile::decodeName(socketPath)))
        busAddress = QStringLiteral("unix:path=") + QFile::decodeName(socketPath);
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toLocal8Bit());
    qunsetenv("XDG_CURRENT_DESKTOP");
    int rc = 1;
    {
        QApplication app(argc, argv);
        TstMainWindowTray tc;
        rc = QTest::qExec(&tc, argc, argv);
    }
    if (daemon > 0) {
        ::kill(daemon, SIGTERM);
        ::waitpid(daemon, nullptr, 0);
    }
    return rc;
}

#include "tst_mainwindow_tray.moc"
