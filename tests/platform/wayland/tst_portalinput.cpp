// The receiver's input through the desktop portal, against the real
// xdg-desktop-portal front-end before a back-end that records what reaches it: the
// front-end handles each call on a thread of its own, so what the client sends
// without waiting reaches the desktop reordered.

#include "platform/input/portalinputinjector.h"
#include "platform/input/portalnotifyqueue.h"
#include "platform/input/remotedesktopsession.h"
#include "portal/portalfrontend.h"
#include "portal/portalrequest.h"
#include "portal/recordingbackend.h"
#include "qtlogcapture.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using namespace portaltest;

namespace {
const QString kKeysym = QStringLiteral("RemoteDesktop.NotifyKeyboardKeysym");
const QString kButton = QStringLiteral("RemoteDesktop.NotifyPointerButton");
const QString kMotion = QStringLiteral("RemoteDesktop.NotifyPointerMotionAbsolute");
constexpr uint kNode = 50;

// Runs f on a thread of its own, as the remote input's thread calls the injector,
// serving this thread's events meanwhile.
void onInputThread(const std::function<void()> &f)
{
    std::unique_ptr<QThread> t(QThread::create(f));
    t->start();
    while (!t->wait(5))
        QCoreApplication::processEvents();
}

// What a recorded input stream did wrong, as a user at the desktop meets it.
struct Faults
{
    int charactersReordered = 0; // of the characters typed: not its press, then its release
    int keysHeld = 0;            // keys down at the end
    int releasedBeforePressed = 0;
    int pressedElsewhere = 0; // clicks pressed where the pointer was before their own move
    int buttonsHeld = 0;
};

// The typed characters' keysyms, in order, and the clicks' positions (in the stream).
Faults faultsOf(const QList<Call> &calls, const QVector<int> &typed, const QVector<QPointF> &clicks)
{
    Faults f;
    QList<QPair<int, uint>> keys;
    QSet<int> keysDown;
    QPointF at(-1, -1);
    bool buttonDown = false;
    int press = 0;
    for (const Call &c : calls) {
        if (c.method == kKeysym) {
            const int sym = c.args.value(2).toInt();
            const uint state = c.args.value(3).toUInt();
            keys << qMakePair(sym, state);
            if (state)
                keysDown.insert(sym);
            else
                keysDown.remove(sym);
        } else if (c.method == kMotion) {
            at = QPointF(c.args.value(3).toDouble(), c.args.value(4).toDouble());
        } else if (c.method == kButton) {
            const bool down = c.args.value(3).toUInt() != 0;
            if (down) {
                f.pressedElsewhere += at != clicks.value(press) ? 1 : 0;
                ++press;
            } else if (!buttonDown) {
                ++f.releasedBeforePressed;
            }
            buttonDown = down;
        }
    }
    for (int i = 0; i < typed.size(); ++i)
        f.charactersReordered +=
            keys.value(2 * i) != qMakePair(typed.at(i), 1u) || keys.value(2 * i + 1) != qMakePair(typed.at(i), 0u);
    f.keysHeld = keysDown.size();
    f.buttonsHeld = buttonDown ? 1 : 0;
    return f;
}
} // namespace

class TstPortalInput : public QObject
{
    Q_OBJECT
    std::unique_ptr<RecordingBackEnd> m_backEnd;
    std::unique_ptr<PortalFrontEnd> m_frontEnd;
    platform::PortalInputInjector m_injector;
    int m_sessions = 0; // each a token of its own, as the client's are

    // The front-end before a back-end granting keyboard, pointer and touch screen on
    // one 1920 x 1080 monitor, and a remote-desktop session started through it, the
    // cast's session the injector sends to.
    void bringUp(const std::function<void(RecordingBackEnd &)> &setUp = {}, QSize logicalSize = QSize())
    {
        m_frontEnd.reset();
        m_backEnd = std::make_unique<RecordingBackEnd>();
        m_backEnd->remoteDesktop()->streams = {Stream(kNode, QSize(1920, 1080))};
        if (setUp)
            setUp(*m_backEnd);
        QString why;
        QVERIFY2(m_backEnd->start(&why), qPrintable(why));
        m_frontEnd = std::make_unique<PortalFrontEnd>();
        m_frontEnd->addBackEnd(*m_backEnd);
        QVERIFY2(m_frontEnd->start(&why), qPrintable(why));
        const PortalResponse created =
            PortalRequest::call(QStringLiteral("RemoteDesktop"), QStringLiteral("CreateSession"), {},
                                {{QStringLiteral("session_handle_token"), QStringLiteral("input%1").arg(++m_sessions)}});
        QVERIFY2(created.answered, qPrintable(created.error + m_frontEnd->log()));
        const QString handle = created.results.value(QStringLiteral("session_handle")).toString();
        const QVariant session = QVariant::fromValue(QDBusObjectPath(handle));
        QCOMPARE(PortalRequest::call(QStringLiteral("RemoteDesktop"), QStringLiteral("SelectDevices"), {session},
                                     {{QStringLiteral("types"), 7u}})
                     .code,
                 0u);
        const PortalResponse started =
            PortalRequest::call(QStringLiteral("RemoteDesktop"), QStringLiteral("Start"), {session, QString()}, {});
        QCOMPARE(started.code, 0u);
        platform::RemoteDesktopSession s;
        s.service = QStringLiteral("org.freedesktop.portal.Desktop");
        s.handle = handle;
        s.node = kNode;
        s.namedSize = namedSize(started.results);
        // The stream's size now: Start's, or a monitor's renegotiated since.
        s.logicalSize = logicalSize.isValid() ? logicalSize : s.namedSize;
        s.devices = s.requested = 7;
        platform::setActiveRemoteDesktop(s);
        m_injector.setDesktopArea(QRect(0, 0, 1920, 1080));
        m_backEnd->clearCalls();
    }

    // The size Start's results name for the first stream, as the client reads it.
    static QSize namedSize(const QVariantMap &results)
    {
        QSize size;
        const QDBusArgument arg = results.value(QStringLiteral("streams")).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            uint node = 0;
            QVariantMap props;
            arg.beginStructure();
            arg >> node >> props;
            arg.endStructure();
            if (size.isValid() || !props.contains(QStringLiteral("size")))
                continue;
            const QDBusArgument wh = props.value(QStringLiteral("size")).value<QDBusArgument>();
            int w = 0, h = 0;
            wh.beginStructure();
            wh >> w >> h;
            wh.endStructure();
            size = QSize(w, h);
        }
        arg.endArray();
        return size;
    }
    // A call straight to the front-end, as any client makes it.
    QDBusMessage notifyDirectly(const QString &method, const QVariantList &args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.RemoteDesktop"), method);
        m.setArguments(QVariantList{QVariant::fromValue(QDBusObjectPath(platform::activeRemoteDesktop().handle)),
                                    QVariantMap()}
                       + args);
        return QDBusConnection::sessionBus().call(m, QDBus::Block, 3000);
    }

private slots:
    void cleanup()
    {
        platform::portalnotify::drain(5000);
        platform::clearActiveRemoteDesktop(platform::activeRemoteDesktop().handle);
        m_frontEnd.reset();
        m_backEnd.reset();
    }

    // 100 typed characters and 100 clicks, as fast as the input thread hands them on:
    // each reaches the desktop in order, pressed where it was moved to, nothing held.
    void typedAndClickedInOrder()
    {
        bringUp();
        QVector<int> typed;
        QVector<QPointF> clicks;
        for (int i = 0; i < 100; ++i)
            typed << 'a' + i % 26;
        for (int i = 0; i < 100; ++i)
            clicks << QPointF(10 + 17 * i + 0.5, 20 + 9 * i + 0.5);
        bool queued = true;
        onInputThread([&] {
            for (int c : typed)
                queued = m_injector.typeCharacter(uint(c)) && queued;
            for (int i = 0; i < 100; ++i) {
                queued = m_injector.moveTo(QPoint(10 + 17 * i, 20 + 9 * i)) && queued;
                queued = m_injector.button(platform::MouseButton::Left, true) && queued;
                queued = m_injector.button(platform::MouseButton::Left, false) && queued;
            }
        });
        QVERIFY(queued);
        QVERIFY(m_backEnd->waitForCall(kKeysym, 200, 20000));
        QVERIFY(m_backEnd->waitForCall(kButton, 200, 20000));
        const Faults f = faultsOf(m_backEnd->calls(), typed, clicks);
        qInfo("of 100 typed characters %d reordered, %d keys held; of 100 clicks %d released before pressed, "
              "%d pressed at another position, %d buttons held",
              f.charactersReordered, f.keysHeld, f.releasedBeforePressed, f.pressedElsewhere, f.buttonsHeld);
        QCOMPARE(f.charactersReordered, 0);
        QCOMPARE(f.keysHeld, 0);
        QCOMPARE(f.releasedBeforePressed, 0);
        QCOMPARE(f.pressedElsewhere, 0);
        QCOMPARE(f.buttonsHeld, 0);
    }

    // While a call is out, queued moves of the pointer merge into the latest; the
    // press and release keep their places, each at its own position.
    void movesMergeWhileInFlight()
    {
        bringUp([](RecordingBackEnd &b) { b.setAnswer(kMotion, Answer::granted(20)); });
        bool queued = true;
        onInputThread([&] {
            queued = m_injector.moveTo(QPoint(5, 5)) && queued;
            queued = m_injector.button(platform::MouseButton::Left, true) && queued;
            for (int i = 0; i < 500; ++i)
                queued = m_injector.moveTo(QPoint(100 + i, 300)) && queued;
            queued = m_injector.button(platform::MouseButton::Left, false) && queued;
            for (int i = 0; i < 500; ++i)
                queued = m_injector.moveTo(QPoint(100, 300 + i)) && queued;
        });
        QVERIFY(queued);
        QVERIFY(m_backEnd->waitForCall(kButton, 2, 10000));
        QVERIFY(platform::portalnotify::drain(10000));
        const auto lastMotion = [&] {
            const QList<Call> all = m_backEnd->calls(kMotion);
            return all.isEmpty() ? QVariantList() : all.last().args.mid(3);
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastMotion(), (QVariantList{100.5, 799.5}), 5000);
        QList<QString> seen;
        for (const Call &c : m_backEnd->calls()) {
            if (c.method == kMotion)
                seen << QStringLiteral("move %1,%2").arg(c.args.value(3).toDouble()).arg(c.args.value(4).toDouble());
            else if (c.method == kButton)
                seen << (c.args.value(3).toUInt() ? QStringLiteral("press") : QStringLiteral("release"));
        }
        // Most of the thousand moves merged (how many go out before the input thread is
        // through depends on the machine's load).
        QVERIFY2(seen.size() < 500, qPrintable(QString::number(seen.size())));
        QCOMPARE(seen.mid(0, 2), (QStringList{"move 5.5,5.5", "press"}));
        const int release = seen.indexOf(QStringLiteral("release"));
        QVERIFY(release > 2);
        QCOMPARE(seen.at(release - 1), QStringLiteral("move 599.5,300.5"));
        QCOMPARE(seen.last(), QStringLiteral("move 100.5,799.5"));
    }

    // A receiver far faster than the desktop takes it (thousands of calls handed on
    // at once): the queue drops what it cannot hold, yet what was pressed before it
    // filled is still released, the last release last.
    void fullQueueKeepsReleases()
    {
        bringUp();
        constexpr int Characters = 3000;
        bool queued = true;
        onInputThread([&] {
            queued = m_injector.key(0xFFE3, true) && queued;
            queued = m_injector.button(platform::MouseButton::Left, true) && queued;
            for (int i = 0; i < Characters; ++i)
                queued = m_injector.typeCharacter(uint('a' + i % 26)) && queued;
            queued = m_injector.button(platform::MouseButton::Left, false) && queued;
            queued = m_injector.key(0xFFE3, false) && queued;
        });
        QVERIFY(!queued);
        QVERIFY(platform::portalnotify::drain(30000));
        // The front-end answers as it hands a call on: the last may still be on its way.
        const auto lastIsControlUp = [&] {
            const QList<Call> all = m_backEnd->calls();
            return !all.isEmpty() && all.last().method == kKeysym
                   && all.last().args.mid(2) == (QVariantList{0xFFE3, 0u});
        };
        QTRY_VERIFY_WITH_TIMEOUT(lastIsControlUp(), 5000);
        const QList<Call> calls = m_backEnd->calls();
        QVERIFY2(calls.size() < 2 * Characters + 4, qPrintable(QString::number(calls.size())));
        const Faults f = faultsOf(calls, {}, {});
        QCOMPARE(f.keysHeld, 0);
        QCOMPARE(f.buttonsHeld, 0);
        QCOMPARE(m_backEnd->count(kButton), 2);
    }

    // The cast ends while the queue is full: the releases go, then the session closes.
    void fullQueueStillCloses()
    {
        bringUp();
        const platform::RemoteDesktopSession session = platform::activeRemoteDesktop();
        bool queued = true;
        onInputThread([&] {
            queued = m_injector.key(0xFFE3, true) && queued;
            for (int i = 0; i < 3000; ++i)
                queued = m_injector.typeCharacter(uint('a' + i % 26)) && queued;
            queued = m_injector.key(0xFFE3, false) && queued;
            platform::clearActiveRemoteDesktop(session.handle);
            platform::portalnotify::closeAfter(session.service, session.handle);
        });
        QVERIFY(!queued);
        QVERIFY(m_backEnd->waitForCall(QStringLiteral("Session.Close"), 1, 20000));
        QList<Call> keys = m_backEnd->calls(kKeysym);
        QVERIFY(!keys.isEmpty());
        QCOMPARE(keys.last().args.mid(2), (QVariantList{0xFFE3, 0u}));
        QCOMPARE(faultsOf(m_backEnd->calls(), {}, {}).keysHeld, 0);
    }

    // Positions the front-end refuses ("Invalid position"): where Start named no size
    // for the stream, and beyond the size it named (a monitor renegotiated larger).
    // None is reported as done, and no press or wheel goes where the pointer happens
    // to be (on another screen), nor the release of a press that never went; keys
    // still go.
    void positionsThePortalRefuses_data()
    {
        QTest::addColumn<QSize>("named");
        QTest::addColumn<QSize>("logical");
        QTest::addColumn<QPoint>("refused");
        QTest::addColumn<QPoint>("taken");
        QTest::addColumn<QString>("said");
        QTest::newRow("Start names no size") << QSize() << QSize() << QPoint(100, 100) << QPoint(-1, -1)
                                             << "the desktop portal named no size for the screen's stream";
        QTest::newRow("beyond the size named") << QSize(1280, 720) << QSize(1920, 1080) << QPoint(1500, 100)
                                               << QPoint(100, 100) << "is larger than the";
    }
    void positionsThePortalRefuses()
    {
        QFETCH(QSize, named);
        QFETCH(QSize, logical);
        QFETCH(QPoint, refused);
        QFETCH(QPoint, taken);
        QFETCH(QString, said);
        bringUp([named](RecordingBackEnd &b) { b.remoteDesktop()->streams = {Stream(kNode, named)}; }, logical);
        QCOMPARE(platform::activeRemoteDesktop().namedSize, named);
        // What the front-end does with such a position itself.
        const QDBusMessage direct =
            notifyDirectly(QStringLiteral("NotifyPointerMotionAbsolute"), {kNode, refused.x() + 0.5, refused.y() + 0.5});
        QCOMPARE(direct.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(direct.errorMessage(), QStringLiteral("Invalid position"));

        QtLogCapture log;
        bool moved = true, pressed = true, wheeled = true, typed = false, released = false;
        onInputThread([&] {
            moved = m_injector.moveTo(refused);
            pressed = m_injector.button(platform::MouseButton::Left, true);
            wheeled = m_injector.wheel(240);
            released = m_injector.button(platform::MouseButton::Left, false);
            typed = m_injector.typeCharacter('k');
            m_injector.moveTo(refused);
        });
        QVERIFY(!moved);
        QVERIFY(!pressed);
        QVERIFY(!wheeled);
        QVERIFY(released);
        QVERIFY(typed);
        QVERIFY(m_backEnd->waitForCall(kKeysym, 2, 5000));
        QVERIFY(platform::portalnotify::drain(5000));
        QCOMPARE(m_backEnd->count(kMotion), 0);
        QCOMPARE(m_backEnd->count(QStringLiteral("RemoteDesktop.NotifyPointerAxisDiscrete")), 0);
        QCOMPARE(m_backEnd->calls(kButton).size(), 0);
        QCOMPARE(log.count(said), 1);
        if (taken.x() < 0)
            return;
        // Back within the size named: the pointer and its presses go again.
        bool back = false;
        onInputThread([&] {
            back = m_injector.moveTo(taken) && m_injector.button(platform::MouseButton::Left, true)
                   && m_injector.button(platform::MouseButton::Left, false);
        });
        QVERIFY(back);
        QVERIFY(m_backEnd->waitForCall(kButton, 2, 5000));
        QCOMPARE(m_backEnd->calls(kMotion).value(0).args.mid(3), (QVariantList{100.5, 100.5}));
    }
};

QTEST_GUILESS_MAIN(TstPortalInput)
#include "tst_portalinput.moc"
