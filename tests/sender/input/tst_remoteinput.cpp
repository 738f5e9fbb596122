#include "doubles/recordinginputinjector.h"
#include "outputcapture.h"
#include "platform/backends.h"
#include "platform/input/onscreenkeyboard.h"
#include "platform/services/simulatedservicetable.h"
#include "receiver_sim/inputevents.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/input/inputfloodgate.h"
#include "sender/input/pointercontrl.h"
#include "shell/logging/peerlograte.h"
#include "shell/remoteinputswitch.h"
#include "support/logcapture.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace receiversim;
namespace ie = receiversim::inputevents;

namespace {
QByteArray repeated(int n, const std::function<QByteArray(int)> &event)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += event(i);
    return out;
}

int countOf(const QStringList &calls, const QString &prefix)
{
    int n = 0;
    for (const QString &c : calls)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

int logLinesWith(const LogCapture &log, const QString &text)
{
    int n = 0;
    for (const QString &l : log.lines())
        n += l.contains(text) ? 1 : 0;
    return n;
}

// One message of a stream and the tick (ms) it arrives at.
struct Timed
{
    quint32 at;
    QByteArray message;
};

InputFloodGate::Message asMessage(const QByteArray &b)
{
    InputFloodGate::Message m;
    std::copy(b.constBegin(), b.constBegin() + 8, m.begin());
    return m;
}

// The heaviest stream a real receiver sends, one second of it: a 1000 Hz mouse moving,
// two touch contacts reporting at 250 Hz each, and an on-screen-keyboard burst of 128
// messages (64 characters, key down and up) that arrives all at once in the middle.
QVector<Timed> heaviestLegitimateStream()
{
    QVector<Timed> s;
    s.append({0, ie::touch(0, 100, 100)});
    s.append({0, ie::touch(2, 200, 200)});
    for (quint32 ms = 0; ms < 1000; ++ms) {
        s.append({ms, ie::mouseLE(2, quint16(ms % 1920), 500)});
        if (ms % 4 == 0)
            s.append({ms, ie::touch(4, quint16(100 + ms % 800), 100)});
        if (ms % 4 == 2)
            s.append({ms, ie::touch(5, quint16(200 + ms % 800), 200)});
        if (ms == 500)
            for (int i = 0; i < 64; ++i) {
                s.append({ms, ie::key(true, quint32('a' + i % 26))});
                s.append({ms, ie::key(false, quint32('a' + i % 26))});
            }
    }
    s.append({1000, ie::touch(3, 300, 300)});
    s.append({1000, ie::touch(1, 300, 300)});
    return s;
}

// Ten thousand moves and a click in one write, as from a hostile receiver.
QVector<Timed> floodInOneWrite()
{
    QVector<Timed> s;
    s.append({0, ie::mouseLE(0, 1, 1)});
    for (int i = 0; i < 10000; ++i)
        s.append({0, ie::mouseLE(2, quint16(i % 1920), 7)});
    s.append({0, ie::mouseLE(1, 9, 9)});
    return s;
}
} // namespace

Q_DECLARE_METATYPE(QVector<Timed>)

class TstRemoteInput : public QObject
{
    Q_OBJECT
private:
    platform::RecordingInputInjector m_rec;
    std::unique_ptr<ReceiverSimThread> m_host;
    std::atomic<quint32> m_now{1000};

    // The input's clock stands still unless the test moves it.
    void holdClock()
    {
        platform::updateBackends([this](platform::Backends &b) { b.tick = [this] { return m_now.load(); }; });
    }

    std::unique_ptr<pointercontrl> makeInput(const PointerControlEndpoints &base = PointerControlEndpoints())
    {
        PointerControlEndpoints e = base;
        e.remotePort = m_host->sim()->boundPorts().remoteInput;
        std::unique_ptr<pointercontrl> p(new pointercontrl(QStringLiteral("127.0.0.1"), e));
        p->setCastAreaOverride(QRect(0, 0, 1920, 1080));
        const bool up = m_host->sim()->recorder()->waitFor(Channel::RemoteInput, QStringLiteral("connected"), 1, 10000);
        return up ? std::move(p) : nullptr;
    }
    QStringList waitCalls(int n)
    {
        QElapsedTimer t;
        t.start();
        while (m_rec.calls().size() < n && t.elapsed() < 10000)
            QTest::qWait(10);
        return m_rec.calls();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        platform::updateBackends([&](platform::Backends &b) { b.input = &m_rec; });
        platform::OnScreenKeyboard::setPrograms({QStringLiteral("/nonexistent/onboard")});
    }
    void init()
    {
        m_rec.clear();
        platform::SimulatedServiceTable::instance()->clear();
        m_host.reset(new ReceiverSimThread);
        m_host->sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(m_host->start());
    }
    void cleanup()
    {
        m_host.reset();
        gTouchAble = true;
        platform::updateBackends([](platform::Backends &b) { b.tick = nullptr; });
    }
    void cleanupTestCase() { platform::updateBackends([&](platform::Backends &b) { b.input = nullptr; }); }

    // Events behind a dropped or special key code in the same burst are handled at once.
    void burstAfterSpecialCodes()
    {
        auto p = makeInput();
        QVERIFY(p);
        m_host->sim()->sendInputEvent(ie::key(true, 0xFF08) + ie::mouseLE(2, 960, 540) + ie::key(true, 0xFFC4)
                                      + ie::mouseBE(3, 480, 270) + ie::key(true, 'q').left(4));
        const QStringList calls = waitCalls(2);
        QCOMPARE(calls, (QStringList{"move 960,540", "move 480,270"}));
        QTRY_COMPARE(p->messageCount(), 4);
        // The partial message completes with the next bytes.
        m_host->sim()->sendInputEvent(ie::key(true, 'q').mid(4));
        QCOMPARE(waitCalls(3).last(), QStringLiteral("key 0x71 down"));
    }

    void events_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("LE move+left down, far corner clamped") << ie::mouseLE(0, 1920, 1080)
                                                               << QStringList{"move 1919,1079", "button left down"};
        QTest::newRow("LE out of range clamped") << ie::mouseLE(2, 65535, 65535) << QStringList{"move 1919,1079"};
        QTest::newRow("LE wheel negated") << ie::mouseLE(3, 10, 10, 120) << QStringList{"move 10,10", "wheel -120"};
        QTest::newRow("LE wheel as sent") << ie::mouseLE(16, 10, 10, 120) << QStringList{"move 10,10", "wheel 120"};
        QTest::newRow("LE right up") << ie::mouseLE(4, 3, 3) + ie::mouseLE(8, 0, 0)
                                     << QStringList{"move 3,3", "button right down", "move 0,0", "button right up"};
        // A button up of a button that is not down releases nothing: the move alone.
        QTest::newRow("LE right up, not down") << ie::mouseLE(8, 0, 0) << QStringList{"move 0,0"};
        QTest::newRow("LE left up, not down") << ie::mouseLE(1, 4, 4) << QStringList{"move 4,4"};
        QTest::newRow("LE left up after a click") << ie::mouseBE(5, 1, 1) + ie::mouseLE(1, 4, 4)
                                                  << QStringList{"button left down", "button left up", "move 4,4"};
        QTest::newRow("LE action 5 ignored") << ie::mouseLE(5, 0, 0) << QStringList{};
        QTest::newRow("BE wheel x25") << ie::mouseBE(8, 5, 5, 1) << QStringList{"wheel 25"};
        QTest::newRow("BE wheel x-25") << ie::mouseBE(16, 5, 5, 2) << QStringList{"wheel -50"};
        // Ten notches at most, the part of a notch kept, the direction from the action.
        QTest::newRow("BE wheel up bounded") << ie::mouseBE(8, 5, 5, 65535) << QStringList{"wheel 1215"};
        QTest::newRow("BE wheel down bounded") << ie::mouseBE(16, 5, 5, 65535) << QStringList{"wheel -1215"};
        QTest::newRow("BE wheel at the bound") << ie::mouseBE(16, 5, 5, 48) << QStringList{"wheel -1200"};
        QTest::newRow("LE wheel negated, bounded") << ie::mouseLE(3, 10, 10, 65535)
                                                   << QStringList{"move 10,10", "wheel -1215"};
        QTest::newRow("LE wheel as sent, bounded") << ie::mouseLE(16, 10, 10, 1330)
                                                   << QStringList{"move 10,10", "wheel 1210"};
        QTest::newRow("ten BE wheel messages of 65535")
            << repeated(10, [](int) { return ie::mouseBE(8, 5, 5, 65535); })
            << QStringList(QVector<QString>(10, QStringLiteral("wheel 1215")).toList());
        QTest::newRow("BE left click") << ie::mouseBE(5, 100, 200)
                                       << QStringList{"button left down", "button left up"};
        QTest::newRow("BE right click") << ie::mouseBE(4, 100, 200)
                                        << QStringList{"button right down", "button right up"};
        QTest::newRow("BE move + left up") << ie::mouseBE(1, 2, 2) + ie::mouseBE(0, 1, 1)
                                           << QStringList{"button left down", "move 1,1", "button left up"};
        QTest::newRow("BE move + left up, not down") << ie::mouseBE(0, 1, 1) << QStringList{"move 1,1"};
        QTest::newRow("key letter") << ie::key(true, 'a') << QStringList{"key 0x61 down"};
        QTest::newRow("key upper letter: the key only") << ie::key(true, 'a') + ie::key(false, 'A')
                                                         << QStringList{"key 0x61 down", "key 0x61 up"};
        QTest::newRow("key up, not down") << ie::key(false, 'a') << QStringList{};
        QTest::newRow("key return") << ie::key(true, 0xFF0D) << QStringList{"key 0xff0d down"};
        QTest::newRow("key F7 keysym is special") << ie::key(true, 0xFFC4) << QStringList{};
        QTest::newRow("key not in table") << ie::key(true, 0xFE03) << QStringList{};
        QTest::newRow("unicode") << ie::unicodeChar(0x20AC) << QStringList{"char 0x20ac"};
        QTest::newRow("media key") << ie::mediaKey(true, 0xFFF + 0xAF) << QStringList{"vk 0xaf down"};
        QTest::newRow("touch down") << ie::touch(0, 960, 540)
                                    << QStringList{"touch 0:0,0:0x40000", "touch 0:960,540:0x10006",
                                                   "touch 0:960,540:0x20006"};
        QTest::newRow("unknown type") << QByteArray::fromHex("0900000000000000") << QStringList{};
    }
    void events()
    {
        QFETCH(QByteArray, event);
        QFETCH(QStringList, calls);
        auto p = makeInput();
        QVERIFY(p);
        // A marker behind the event shows everything before it was handled.
        m_host->sim()->sendInputEvent(event + ie::mouseLE(2, 7, 7));
        QStringList got = waitCalls(calls.size() + 1);
        QCOMPARE(got.takeLast(), QStringLiteral("move 7,7"));
        QCOMPARE(got, calls);
    }

    // Typed characters and keys are told in the log, never on the console.
    void typingSaysItInTheLog()
    {
        auto p = makeInput();
        QVERIFY(p);
        LogCapture log;
        OutputCapture out(1);
        m_host->sim()->sendInputEvent(ie::unicodeChar('x') + ie::key(true, 'a') + ie::mouseLE(2, 7, 7));
        const QStringList calls = waitCalls(3);
        const QByteArray printed = out.finish();
        QCOMPARE(calls, (QStringList{"char 0x78", "key 0x61 down", "move 7,7"}));
        QVERIFY2(printed.isEmpty(), printed.constData());
        QCOMPARE(logLinesWith(log, QStringLiteral("unicode")), 1);
        QCOMPARE(logLinesWith(log, QStringLiteral("keyboard")), 1);
    }

    void twoFingerSequence()
    {
        auto p = makeInput();
        QVERIFY(p);
        m_host->sim()->sendInputEvent(ie::touch(0, 100, 100) + ie::touch(2, 200, 200) + ie::touch(5, 300, 300)
                                      + ie::touch(3, 300, 300) + ie::touch(1, 300, 300) + ie::mouseLE(2, 7, 7));
        const QStringList got = waitCalls(8);
        QCOMPARE(got, (QStringList{"touch 0:0,0:0x40000", "touch 0:100,100:0x10006", "touch 0:100,100:0x20006",
                                   "touch 0:100,100:0x20006 1:200,200:0x10006",
                                   "touch 0:100,100:0x20006 1:300,300:0x20006",
                                   "touch 0:100,100:0x40000 1:300,300:0x40000", "move 7,7"}));
    }

    void pausedDropsEvents()
    {
        auto p = makeInput();
        QVERIFY(p);
        p->setPause(true);
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 5, 5));
        QTRY_COMPARE(m_host->sim()->inputEventsSent(), 1);
        QTest::qWait(200);
        p->setPause(false);
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 6, 6));
        QCOMPARE(waitCalls(1), QStringList{"move 6,6"});
    }

    // While the family's service runs, events go to it unchanged; media keys stay here.
    void forwardedToService()
    {
        platform::SimulatedServiceTable::instance()->install(QStringLiteral("VSystemRemoteService"),
                                                             platform::ServiceState::Running);
        QUdpSocket l1, l2;
        QVERIFY(l1.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(l2.bind(QHostAddress(QHostAddress::LocalHost), 0));
        PointerControlEndpoints e;
        e.forwardPort1 = l1.localPort();
        e.forwardPort2 = l2.localPort();
        auto p = makeInput(e);
        QVERIFY(p);
        QVERIFY(p->serviceRunning());
        const QByteArray mouse = ie::mouseLE(0, 100, 100, 0x1234), odd = QByteArray::fromHex("0901020304050607");
        m_host->sim()->sendInputEvent(mouse + ie::mediaKey(true, 0xFFF + 0xAD) + odd + ie::key(true, 0xFF08));
        for (QUdpSocket *l : {&l1, &l2}) {
            QList<QByteArray> got;
            QTRY_VERIFY_WITH_TIMEOUT((l->hasPendingDatagrams() && (got << l->receiveDatagram().data(), true), got.size() >= 2), 10000);
            QCOMPARE(got, (QList<QByteArray>{mouse, odd}));
        }
        QCOMPARE(waitCalls(1), QStringList{"vk 0xad down"});
        QTest::qWait(100);
        QVERIFY(!l1.hasPendingDatagrams());
    }

    // The first event may come at once: it must already know that the service runs.
    void serviceKnownBeforeFirstEvent()
    {
        platform::SimulatedServiceTable::instance()->install(QStringLiteral("VSystemRemoteService"),
                                                             platform::ServiceState::Running);
        platform::SimulatedServiceTable::instance()->setQueryDelayMs(1500);
        QUdpSocket l1, l2;
        QVERIFY(l1.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(l2.bind(QHostAddress(QHostAddress::LocalHost), 0));
        PointerControlEndpoints e;
        e.remotePort = m_host->sim()->boundPorts().remoteInput;
        e.forwardPort1 = l1.localPort();
        e.forwardPort2 = l2.localPort();
        // Built elsewhere, so that this thread can send as soon as the connection stands.
        QFuture<pointercontrl *> made = QtConcurrent::run([e] {
            auto *p = new pointercontrl(QStringLiteral("127.0.0.1"), e);
            p->setCastAreaOverride(QRect(0, 0, 1920, 1080));
            return p;
        });
        QVERIFY(m_host->sim()->recorder()->waitFor(Channel::RemoteInput, QStringLiteral("connected"), 1, 10000));
        const QByteArray mouse = ie::mouseLE(2, 300, 300);
        m_host->sim()->sendInputEvent(mouse);
        QTRY_VERIFY_WITH_TIMEOUT(made.isFinished(), 10000);
        std::unique_ptr<pointercontrl> p(made.result());
        QVERIFY(p->serviceRunning());
        QTRY_VERIFY_WITH_TIMEOUT(l1.hasPendingDatagrams(), 10000);
        QCOMPARE(l1.receiveDatagram().data(), mouse);
        QTRY_VERIFY_WITH_TIMEOUT(l2.hasPendingDatagrams(), 10000);
        QCOMPARE(l2.receiveDatagram().data(), mouse);
        QTest::qWait(100);
        QCOMPARE(m_rec.calls(), QStringList());
    }

    // The process's remote-input switch drops everything before the pause is asked.
    void switchOffDropsInput()
    {
        LogCapture log;
        auto p = makeInput();
        QVERIFY(p);
        m_host->sim()->sendInputEvent(ie::key(true, 0xFFE3) + ie::mouseLE(2, 7, 7));
        QCOMPARE(waitCalls(2), (QStringList{"key 0xffe3 down", "move 7,7"}));
        gTouchAble = false;
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 5, 5) + ie::key(true, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(logLinesWith(log, QStringLiteral("touch event the gTouchAble is false")), 2, 10000);
        // What it held when the switch went off is let go; nothing new is injected.
        QCOMPARE(m_rec.calls(), (QStringList{"key 0xffe3 down", "move 7,7", "key 0xffe3 up"}));
        // Asked before the pause.
        p->setPause(true);
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 5, 5));
        QTRY_COMPARE_WITH_TIMEOUT(logLinesWith(log, QStringLiteral("touch event the gTouchAble is false")), 3, 10000);
        QCOMPARE(logLinesWith(log, QStringLiteral("touch event have pause mirror")), 0);
        p->setPause(false);
        gTouchAble = true;
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 6, 6));
        QCOMPARE(waitCalls(4).last(), QStringLiteral("move 6,6"));
    }

    // Whatever the receiver pressed and did not release is released when the input
    // pauses and when it ends (the cast stops, the object goes).
    void heldInputReleased_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<bool>("byPause");
        QTest::addColumn<QStringList>("released");
        QTest::newRow("control, pause") << ie::key(true, 0xFFE3) << true << QStringList{"key 0xffe3 up"};
        QTest::newRow("control, end") << ie::key(true, 0xFFE3) << false << QStringList{"key 0xffe3 up"};
        QTest::newRow("left button, end") << ie::mouseLE(0, 40, 40) << false << QStringList{"button left up"};
        QTest::newRow("right button, pause") << ie::mouseLE(4, 40, 40) << true << QStringList{"button right up"};
        QTest::newRow("left down no move, end") << ie::mouseBE(1, 40, 40) << false << QStringList{"button left up"};
        QTest::newRow("touch moved, end") << ie::touch(0, 10, 10) + ie::touch(4, 30, 40) << false
                                          << QStringList{"touch 0:30,40:0x40000"};
        QTest::newRow("two contacts, pause") << ie::touch(0, 10, 10) + ie::touch(2, 50, 60) << true
                                             << QStringList{"touch 0:10,10:0x40000 1:50,60:0x40000"};
        QTest::newRow("media key, end") << ie::mediaKey(true, 0xFFF + 0xAF) << false << QStringList{"vk 0xaf up"};
        QTest::newRow("released already, end") << ie::key(true, 'a') + ie::key(false, 'a') + ie::mouseBE(5, 1, 1)
                                                 << false << QStringList{};
        QTest::newRow("touch lifted, pause") << ie::touch(0, 10, 10) + ie::touch(1, 10, 10) << true << QStringList{};
    }
    void heldInputReleased()
    {
        QFETCH(QByteArray, events);
        QFETCH(bool, byPause);
        QFETCH(QStringList, released);
        auto p = makeInput();
        QVERIFY(p);
        m_host->sim()->sendInputEvent(events + ie::mouseLE(2, 7, 7));
        QTRY_VERIFY_WITH_TIMEOUT(m_rec.calls().contains(QStringLiteral("move 7,7")), 10000);
        const int before = m_rec.calls().size();
        if (byPause) {
            p->setPause(true);
            // A marker queued behind the release shows it has run.
            QMetaObject::invokeMethod(p.get(), [this] { m_rec.moveTo(QPoint(-1, -1)); }, Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(m_rec.calls().contains(QStringLiteral("move -1,-1")), 10000);
        } else {
            p.reset();
        }
        QStringList after = m_rec.calls().mid(before);
        after.removeAll(QStringLiteral("move -1,-1"));
        QCOMPARE(after, released);
    }

    // The input connection lost mid-cast: what the receiver held is released at once,
    // while the cast (the input object) still runs.
    void connectionLossReleases()
    {
        auto p = makeInput();
        QVERIFY(p);
        m_host->sim()->sendInputEvent(ie::key(true, 0xFFE3) + ie::mouseLE(0, 40, 40) + ie::touch(0, 10, 10));
        QTRY_VERIFY_WITH_TIMEOUT(m_rec.calls().contains(QStringLiteral("touch 0:10,10:0x20006")), 10000);
        const int before = m_rec.calls().size();
        m_host.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_rec.calls().size(), before + 3, 10000);
        QStringList released = m_rec.calls().mid(before);
        released.sort();
        QCOMPARE(released, (QStringList{"button left up", "key 0xffe3 up", "touch 0:10,10:0x40000"}));
        QVERIFY(!p->isConnected());
    }

    // The bound against floods: the heaviest stream of a real receiver goes through as it
    // came; a flood is cut down to the bucket, keeps the latest position and every release.
    void floodGate_data()
    {
        QTest::addColumn<QVector<Timed>>("stream");
        QTest::addColumn<bool>("untouched");
        QTest::newRow("heaviest legitimate stream") << heaviestLegitimateStream() << true;
        QTest::newRow("flood in one write") << floodInOneWrite() << false;
    }
    void floodGate()
    {
        QFETCH(QVector<Timed>, stream);
        QFETCH(bool, untouched);
        InputFloodGate gate;
        QVector<InputFloodGate::Message> in, out;
        bool touching = false;
        for (const Timed &t : stream) {
            in.append(asMessage(t.message));
            for (const InputFloodGate::Message &m : gate.admit(in.last(), t.at, touching)) {
                out.append(m);
                if (m[0] == 2)
                    touching = m[1] == 0 || m[1] == 2 ? true : m[1] == 3 ? false : touching;
            }
        }
        if (untouched) {
            QCOMPARE(gate.dropped(), 0);
            QVERIFY(out == in);
            return;
        }
        // The bucket's worth passes, then the latest position right before the release.
        QCOMPARE(out.size(), InputFloodGate::BurstMessages + 2);
        QCOMPARE(out.first(), in.first());
        QCOMPARE(out.at(out.size() - 2), in.at(in.size() - 2));
        QCOMPARE(out.last(), in.last());
        QCOMPARE(gate.dropped(), in.size() - out.size());
    }

    // Over the socket: a flood in one write reaches the desktop cut down, with the
    // latest position, the release, and one log line.
    void floodOfMovesKeepsReleaseAndPosition()
    {
        holdClock();
        LogCapture log;
        auto p = makeInput();
        QVERIFY(p);
        const QVector<Timed> flood = floodInOneWrite();
        QByteArray bytes;
        for (const Timed &t : flood)
            bytes += t.message;
        m_host->sim()->sendInputEvent(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(m_rec.calls().contains(QStringLiteral("button left up")), 20000);
        const QStringList calls = m_rec.calls();
        // The press, the moves the bucket holds, the latest kept-back move, the release's own.
        QCOMPARE(countOf(calls, QStringLiteral("move ")), InputFloodGate::BurstMessages + 2);
        QCOMPARE(calls.mid(calls.size() - 3), (QStringList{"move 399,7", "move 9,9", "button left up"}));
        QCOMPARE(p->floodDropped(), flood.size() - InputFloodGate::BurstMessages - 2);
        QCOMPARE(logLinesWith(log, QStringLiteral("remote input over its bound")), 1);
    }

    // Presses over the bound go with their releases; a release of a key that went down
    // before the flood still comes; while dropping, one log line a second.
    void floodOfKeys()
    {
        holdClock();
        LogCapture log;
        auto p = makeInput();
        QVERIFY(p);
        QByteArray bytes = ie::key(true, 0xFFE3);
        bytes += repeated(1000, [](int i) {
            return ie::key(true, quint32('a' + i % 26)) + ie::key(false, quint32('a' + i % 26)) + ie::unicodeChar('z');
        });
        bytes += ie::key(false, 0xFFE3);
        m_host->sim()->sendInputEvent(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(m_rec.calls().contains(QStringLiteral("key 0xffe3 up")), 20000);
        const QStringList calls = m_rec.calls();
        QCOMPARE(countOf(calls, QStringLiteral("key ")) + countOf(calls, QStringLiteral("char ")),
                 InputFloodGate::BurstMessages + 2);
        for (const QString &c : calls)
            if (c.endsWith(QLatin1String(" down")))
                QVERIFY2(calls.contains(c.left(c.size() - 5) + QStringLiteral(" up")), qPrintable(c));
        QCOMPARE(logLinesWith(log, QStringLiteral("remote input over its bound")), 1);

        // Under a second later: more dropped, no further line; a second on: the next line.
        const int dropped = p->floodDropped();
        m_now += 100;
        m_host->sim()->sendInputEvent(repeated(400, [](int) { return ie::unicodeChar('y'); }));
        QTRY_COMPARE_WITH_TIMEOUT(p->floodDropped(), dropped + 200, 10000);
        QCOMPARE(logLinesWith(log, QStringLiteral("remote input over its bound")), 1);
        m_now += 900;
        m_host->sim()->sendInputEvent(repeated(2000, [](int) { return ie::unicodeChar('y'); }));
        QTRY_COMPARE_WITH_TIMEOUT(logLinesWith(log, QStringLiteral("remote input over its bound")), 2, 10000);
    }

    // One write of 5,000 of a kind that releases: each pays for its move or new press,
    // and a release passes only where something is held. Between a control key's press
    // and release (the marker that the write is through); the clock stands still, so
    // the bucket's room after the control key is all that passes.
    void floodOfReleases_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("buttonUps");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("keys");
        const int room = InputFloodGate::BurstMessages - 1;
        auto flood = [](int n, const std::function<QByteArray(int)> &one) { return repeated(n, one); };
        QTest::newRow("mouse type 5 action 0, nothing held")
            << QByteArray() << flood(5000, [](int i) { return ie::mouseBE(0, quint16(i % 1920), 5); }) << room << 0
            << 0 << 0;
        QTest::newRow("mouse type 5 action 0, left held")
            << ie::mouseBE(1, 1, 1) << flood(5000, [](int i) { return ie::mouseBE(0, quint16(i % 1920), 5); })
            << room - 1 << 1 << 0 << 0;
        QTest::newRow("mouse type 6 action 1, nothing held")
            << QByteArray() << flood(5000, [](int i) { return ie::mouseLE(1, quint16(i % 1920), 5); }) << room << 0
            << 0 << 0;
        QTest::newRow("mouse type 6 action 8, nothing held")
            << QByteArray() << flood(5000, [](int i) { return ie::mouseLE(8, quint16(i % 1920), 5); }) << room << 0
            << 0 << 0;
        QTest::newRow("mouse type 6 action 8, right held")
            << ie::mouseLE(4, 1, 1) << flood(5000, [](int i) { return ie::mouseLE(8, quint16(i % 1920), 5); })
            << room << 1 << 0 << 0;
        QTest::newRow("touch action 0") << QByteArray()
                                        << flood(5001, [](int i) { return ie::touch(0, quint16(i % 1920), 9); })
                                        << 0 << 0 << room << 0;
        QTest::newRow("key-ups of keys never pressed")
            << QByteArray() << flood(5000, [](int i) { return ie::key(false, quint32('a' + i % 26)); }) << 0 << 0
            << 0 << 0;
    }
    void floodOfReleases()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, flood);
        QFETCH(int, moves);
        QFETCH(int, buttonUps);
        QFETCH(int, taps);
        QFETCH(int, keys);
        holdClock();
        auto p = makeInput();
        QVERIFY(p);
        m_host->sim()->sendInputEvent(ie::key(true, 0xFFE3) + before + flood + ie::key(false, 0xFFE3));
        QTRY_VERIFY_WITH_TIMEOUT(m_rec.calls().contains(QStringLiteral("key 0xffe3 up")), 20000);
        QStringList calls = m_rec.calls();
        calls.removeAll(QStringLiteral("key 0xffe3 down"));
        calls.removeAll(QStringLiteral("key 0xffe3 up"));
        QCOMPARE(countOf(calls, QStringLiteral("move ")), moves);
        QCOMPARE(countOf(calls, QStringLiteral("button left up")) + countOf(calls, QStringLiteral("button right up")),
                 buttonUps);
        int newTaps = 0;
        QString lastTouch;
        for (const QString &c : calls)
            if (c.startsWith(QLatin1String("touch "))) {
                newTaps += c.endsWith(QLatin1String(":0x10006")) ? 1 : 0;
                lastTouch = c;
            }
        QCOMPARE(newTaps, taps);
        // Over the bound the touch is still lifted: nothing touches at the end.
        if (!lastTouch.isEmpty())
            QVERIFY2(lastTouch.endsWith(QLatin1String(":0x40000")), qPrintable(lastTouch));
        QCOMPARE(countOf(calls, QStringLiteral("key ")), keys);
    }

    // A desktop slower than the bound: each event takes it a millisecond (the clock moves
    // on at every look), so the client takes fewer events a second than the bound lets
    // through. A flood in one write still arrived at once and is cut down to the bucket.
    void floodOnSlowDesktop()
    {
        platform::updateBackends([this](platform::Backends &b) { b.tick = [this] { return ++m_now; }; });
        LogCapture log;
        auto p = makeInput();
        QVERIFY(p);
        constexpr int Flood = 3000;
        m_host->sim()->sendInputEvent(repeated(Flood, [](int) { return ie::unicodeChar('x'); }));
        QTRY_COMPARE_WITH_TIMEOUT(p->messageCount() + p->floodDropped(), Flood, 20000);
        // The bucket and what refills it while the write comes in over a few reads.
        QVERIFY2(p->messageCount() < InputFloodGate::BurstMessages + 100, qPrintable(QString::number(p->messageCount())));
        QCOMPARE(logLinesWith(log, QStringLiteral("remote input over its bound")), 1);
    }

    // A kept-back move lands once the bucket has room again, without a further message.
    void keptBackMoveLandsLater()
    {
        holdClock();
        auto p = makeInput();
        QVERIFY(p);
        m_host->sim()->sendInputEvent(repeated(600, [](int i) { return ie::mouseLE(2, quint16(i), 3); }));
        QTRY_COMPARE_WITH_TIMEOUT(p->floodDropped(), 600 - InputFloodGate::BurstMessages - 1, 10000);
        QCOMPARE(m_rec.calls().last(), QStringLiteral("move 511,3"));
        m_now += 50;
        QTRY_COMPARE_WITH_TIMEOUT(m_rec.calls().last(), QStringLiteral("move 599,3"), 10000);
        QCOMPARE(m_rec.calls().size(), InputFloodGate::BurstMessages + 1);
    }

    void mapping_data()
    {
        QTest::addColumn<QPoint>("in");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("out");
        QTest::newRow("centre") << QPoint(960, 540) << QRect(0, 0, 1280, 720) << QPoint(640, 360);
        QTest::newRow("rounding") << QPoint(1, 1) << QRect(0, 0, 1280, 720) << QPoint(1, 1);
        QTest::newRow("edge") << QPoint(1920, 1080) << QRect(0, 0, 1280, 720) << QPoint(1279, 719);
        QTest::newRow("beyond") << QPoint(65535, 65535) << QRect(0, 0, 1280, 720) << QPoint(1279, 719);
        QTest::newRow("offset area") << QPoint(0, 1080) << QRect(1920, 100, 1024, 768) << QPoint(1920, 867);
    }
    void mapping()
    {
        QFETCH(QPoint, in);
        QFETCH(QRect, area);
        QTEST(pointercontrl::mapToArea(in.x(), in.y(), area), "out");
    }

    void refusedConnectionBringsNothing()
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        PointerControlEndpoints e;
        e.remotePort = s.serverPort();
        s.close();
        pointercontrl p(QStringLiteral("127.0.0.1"), e);
        QTest::qWait(100);
        QVERIFY(!p.isConnected());
    }

    // With touches off every message is dropped before the flood gate: a flood of them
    // writes a few lines and then one with their count, not a line each.
    void droppedFloodLogsAFew()
    {
        QsLogging::peerLogRate().clear(); // what earlier rows spent of the rate
        holdClock();
        LogCapture log;
        auto p = makeInput();
        QVERIFY(p);
        gTouchAble = false;
        QByteArray flood;
        for (int i = 0; i < 2000; ++i)
            flood += ie::mouseLE(2, i % 500, 7);
        m_host->sim()->sendInputEvent(flood);
        const QString dropped = QStringLiteral("touch event the gTouchAble is false");
        QTRY_VERIFY_WITH_TIMEOUT(logLinesWith(log, dropped) >= 5, 10000);
        QTest::qWait(300); // the rest of the write, read within the same second
        QCOMPARE(logLinesWith(log, dropped), 5);
        m_now += 1000;
        m_host->sim()->sendInputEvent(ie::mouseLE(2, 1, 1));
        const QString counted = QStringLiteral("1995 more lines of remote input from 127.0.0.1 left out in 1000 ms");
        QTRY_VERIFY_WITH_TIMEOUT(logLinesWith(log, counted) == 1, 10000);
        QCOMPARE(logLinesWith(log, dropped), 6);
    }
};

QTEST_GUILESS_MAIN(TstRemoteInput)
#include "tst_remoteinput.moc"
