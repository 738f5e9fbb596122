// The password dialog against a simulated receiver's port 8121: accepted,
// refused, silent and unreachable receivers, the exact request, the entry
// rules, saved passwords, the address-error notice and late answers.
#include "pages/dialogpassword.h"
#include "pages/dialogpasswordworker.h"
#include "platform/window/compositing.h"
#include "receiver_sim/receiversim.h"
#include "receiver_sim/receiversimthread.h"
#include "support/logcapture.h"
#include "widgets/screenmetrics.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace receiversim;

namespace {
// These helpers look widgets up by object name. Renaming a widget in the dialog makes them return
// null, and the tests use the result without checking it.
QStackedWidget *stack(DialogPassword &d) { return d.findChild<QStackedWidget *>(QStringLiteral("stackedWidget")); }
QLineEdit *entry(DialogPassword &d) { return d.findChild<QLineEdit *>(QStringLiteral("lineEdit")); }
QPushButton *button(DialogPassword &d, const char *name) { return d.findChild<QPushButton *>(QLatin1String(name)); }
QLabel *label(DialogPassword &d, const char *name) { return d.findChild<QLabel *>(QLatin1String(name)); }

// Runs body once the modal dialog is showing; gives up after timeoutMs.
void whenShown(DialogPassword &d, std::function<void()> body)
{
    // execForDevice() blocks in the dialog's own event loop, so a test calls whenShown() first and
    // this timer then fires inside that loop. The dialog owns the timer. The bodies capture the
    // tests' locals by reference, so those must outlive the showing.
    auto *timer = new QTimer(&d);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, &d, [timer, &d, body] {
        // Not shown yet: the timer keeps running and looks again 20 ms later.
        if (!d.isVisible())
            return;
        // The timer is stopped before body() runs, because a body may spin the event loop while it
        // waits, and another tick would start the body a second time inside itself.
        timer->stop();
        // This lambda is running from the timer's own signal, so the timer must not be deleted
        // directly here.
        timer->deleteLater();
        body();
    });
    timer->start();
}

// A simulated receiver that wants password "AB12CD34" (or any other).
struct Receiver
{
    explicit Receiver(const QString &password = QStringLiteral("AB12CD34"))
    {
        // Ports and identity are set before the start. Ports picked by the system let several
        // receivers run side by side, as lateAnswerDoesNotAcceptNextShowing needs.
        host.sim()->setPorts(SimPorts::ephemeral());
        SimIdentity id;
        id.name = QStringLiteral("Room 1");
        id.requirePassword = true;
        id.password = password;
        host.sim()->setIdentity(id);
        // QVERIFY returns from the enclosing function and would not stop the test from inside a
        // constructor, so the result is kept and the tests check it.
        started = host.start();
    }
    DialogPassword::Endpoints endpoints() const
    {
        DialogPassword::Endpoints ep;
        // The real port is known only after the start, so this is called once started has been
        // checked. The waits keep their defaults of 4000 ms.
        ep.commandPort = host.sim()->boundPorts().command;
        return ep;
    }
    // One entry for each password check that reached the receiver, so its size tells how many
    // attempts were sent.
    QList<SimCommand> checks() const { return host.sim()->commands(QStringLiteral("CHECKPASSWORD")); }
    ReceiverSimThread host;
    bool started = false;
};

// A port with nobody listening.
quint16 closedPort()
{
    // listen() without a port number lets the system choose a free one. Once the server is
    // destroyed a connection to that port is refused at once, instead of running into a timeout.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // closed when s goes
}
} // namespace

class TestPasswordDialog : public QObject
{
    Q_OBJECT
private slots:
    // The window sizes and fonts depend on the screen size, so it is fixed for the whole class;
    // frame() returns to this value after its own sizes.
    void initTestCase() { setScreenSizeOverride(QSize(1920, 1080)); }
    void cleanupTestCase() { setScreenSizeOverride(QSize()); }

    // Typed lower case goes out upper case, with the exact request bytes.
    void acceptedPassword()
    {
        LogCapture log;
        Receiver r;
        QVERIFY(r.started);
        DialogPassword d;
        d.setEndpoints(r.endpoints());
        // These are the default waits; silentAndUnreachable measures against the reply wait.
        QVERIFY(d.endpoints().connectMs == 4000 && d.endpoints().replyMs == 4000);
        whenShown(d, [&] {
            QCOMPARE(stack(d)->currentIndex(), 0);
            QCOMPARE(label(d, "label_title")->text(), QStringLiteral("input %1 password").replace("%1", "Room 1"));
            QTest::keyClicks(entry(d), QStringLiteral("ab12cd34"));
            QCOMPARE(entry(d)->text(), QStringLiteral("AB12CD34"));
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
            // The page has changed as soon as the click returns, before the reply is in: the check
            // does not block the dialog.
            QCOMPARE(stack(d)->currentIndex(), 1);
        });
        // Returns once the body's click has led to an accepted password. The last argument is
        // false, so nothing is sent before the user confirms.
        QVERIFY(d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QString(), false));
        QCOMPARE(d.password(), QStringLiteral("AB12CD34"));
        QVERIFY(!d.isVisible());
        QCOMPARE(r.checks().size(), 1);
        // The command, the password and an empty line, each ended by CR LF. The whole recorded
        // channel is compared, so extra bytes or a second request would fail here.
        QCOMPARE(r.host.sim()->recorder()->raw(Channel::Command), QByteArray("CHECKPASSWORD\r\nAB12CD34\r\n\r\n"));
        QVERIFY(log.contains(QStringLiteral("start send password...")));
        QVERIFY(log.contains(QStringLiteral("ret: 1")));
        // The password itself must not appear in the log.
        QVERIFY(!log.contains(QStringLiteral("AB12CD34")));
    }

    // Replies the receiver may give, and what they mean.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("success") << QByteArray("success") << true;
        // The word may stand anywhere in the reply, but the match is case sensitive, as the next
        // row shows.
        QTest::newRow("success inside") << QByteArray("check:success\r\n") << true;
        QTest::newRow("capitals") << QByteArray("SUCCESS\r\n") << false;
        QTest::newRow("fail") << QByteArray("fail\r\n") << false;
        // The length is given because the text holds a zero byte: 2 + 1 + 7 = 10. Without it the
        // array would end after "ok" and the row would not test what follows the zero. Text behind
        // a zero byte does not count.
        QTest::newRow("zero byte before") << QByteArray("ok\0success", 10) << false;
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        Receiver r;
        QVERIFY(r.started);
        r.host.sim()->setCommandReply(QStringLiteral("CHECKPASSWORD"), reply);
        DialogPassword d;
        d.setEndpoints(r.endpoints());
        // A failed check inside the lambda leaves the lambda alone, not the test. The flag shows
        // afterwards that the body got past the wait for page 3.
        bool refusedPageSeen = false;
        whenShown(d, [&] {
            QTest::keyClicks(entry(d), QStringLiteral("1234"));
            QTest::keyClick(entry(d), Qt::Key_Return); // the default button
            // After a refusal the dialog stays open on page 3, so the body has to reject it or
            // execForDevice() would not return. After an acceptance it closes by itself.
            if (!accepted) {
                QTRY_COMPARE_WITH_TIMEOUT(stack(d)->currentIndex(), 3, 10000);
                refusedPageSeen = true;
                QCOMPARE(label(d, "label_error_tip_2")->text(), QStringLiteral("keep_same_network"));
                d.reject();
            }
        });
        QCOMPARE(d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QString(), false), accepted);
        QCOMPARE(refusedPageSeen, !accepted);
        // A refused password is not kept: password() stays empty.
        QCOMPARE(d.password(), accepted ? QStringLiteral("1234") : QString());
    }

    // A hostile reply goes to the log escaped and cut to its first 512 bytes,
    // with its size: it can neither forge log lines nor fill the log.
    void longReplyLoggedBounded()
    {
        LogCapture log;
        Receiver r;
        QVERIFY(r.started);
        // The reply is 4 + 1 + 3 + 3000 + 2 = 3010 bytes long and starts with a terminal escape
        // sequence.
        const QByteArray reply = "fail\x1b[2J" + QByteArray(3000, 'x') + "\r\n";
        r.host.sim()->setCommandReply(QStringLiteral("CHECKPASSWORD"), reply);
        // The check is called directly, without a dialog, and returns its result to the caller: -1
        // here, where an accepted password logs 1.
        DialogPasswordWorker::Attempt attempt;
        attempt.address = QStringLiteral("127.0.0.1");
        attempt.port = r.endpoints().commandPort;
        attempt.password = QStringLiteral("AB12CD34");
        QCOMPARE(DialogPasswordWorker::check(attempt, [] { return false; }), -1);
        QString logged;
        // The doubled backslash makes this search for the escaped form, the four characters \x1b,
        // and not for the control byte.
        for (const QString &l : log.lines())
            if (l.contains(QLatin1String("fail\\x1b[2J")))
                logged = l;
        QVERIFY2(!logged.isEmpty(), qPrintable(log.joined().left(2000)));
        QVERIFY2(logged.contains(QStringLiteral("(%1 bytes)").arg(reply.size())), qPrintable(logged));
        // Of the first 512 bytes 8 are the start of the reply, which leaves 504 times x. A run of
        // 600 would mean that the cut did not happen.
        QVERIFY(!logged.contains(QString(600, QLatin1Char('x'))));
        QVERIFY(!logged.contains(QLatin1Char('\x1b')));
    }

    // A reply that comes in two parts is read whole.
    void splitReplyAccepted()
    {
        Receiver r;
        QVERIFY(r.started);
        // A check that judged the first part alone could miss the word success and refuse a
        // correct password.
        r.host.sim()->setFault(Channel::Command, Fault::SplitReplies, 200);
        DialogPassword d;
        d.setEndpoints(r.endpoints());
        whenShown(d, [&] {
            QTest::keyClicks(entry(d), QStringLiteral("ab12cd34"));
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
        });
        QVERIFY(d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QString(), false));
        QCOMPARE(d.password(), QStringLiteral("AB12CD34"));
    }

    // A receiver that never answers, and one that cannot be reached: refused, within the waits.
    void silentAndUnreachable_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent") << true;
        QTest::newRow("connection refused") << false;
    }
    void silentAndUnreachable()
    {
        QFETCH(bool, silent);
        Receiver r;
        QVERIFY(r.started);
        DialogPassword d;
        if (silent) {
            // The receiver still takes and records the command but sends no answer, so checks()
            // holds one entry at the end.
            r.host.sim()->setFault(Channel::Command, Fault::Silence);
            d.setEndpoints(r.endpoints());
        } else {
            DialogPassword::Endpoints ep;
            ep.commandPort = closedPort();
            d.setEndpoints(ep);
        }
        QElapsedTimer clock;
        // Stays at -1 if the body fails before the measurement. The check for >= 0 below is needed
        // because -1 would pass the test for less than 3500 ms.
        qint64 refusedAfter = -1;
        whenShown(d, [&] {
            QTest::keyClicks(entry(d), QStringLiteral("1234"));
            // Started right before the click, so the time for showing the dialog and typing is not
            // counted.
            clock.start();
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
            QCOMPARE(stack(d)->currentIndex(), 1);
            // 15 seconds leave room for both waits of 4 seconds, one for the connection and one
            // for the reply.
            QTRY_COMPARE_WITH_TIMEOUT(stack(d)->currentIndex(), 3, 15000);
            refusedAfter = clock.elapsed();
            d.reject();
        });
        QVERIFY(!d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QString(), false));
        QVERIFY(refusedAfter >= 0);
        if (silent) {
            QVERIFY2(refusedAfter >= 3500, qPrintable(QString::number(refusedAfter))); // the 4000 ms reply wait
            QCOMPARE(r.checks().size(), 1);
        } else {
            // A refused connection must end the check early and not sit out a 4000 ms wait.
            QVERIFY2(refusedAfter < 3500, qPrintable(QString::number(refusedAfter)));
        }
    }

    void emptyEntry()
    {
        Receiver r;
        QVERIFY(r.started);
        DialogPassword d;
        d.setEndpoints(r.endpoints());
        whenShown(d, [&] {
            // isHidden() reports the label's own state, whatever its parents' visibility.
            QVERIFY(label(d, "label_empty")->isHidden());
            // The entry takes no blanks, so it is still empty when OK is clicked.
            QTest::keyClicks(entry(d), QStringLiteral(" "));
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
            QVERIFY(!label(d, "label_empty")->isHidden());
            QCOMPARE(label(d, "label_empty")->text(), QStringLiteral("Input cannot be empty!"));
            // The dialog stays on the input page, and the receiver sees no request at all, as the
            // count of 0 at the end confirms.
            QCOMPARE(stack(d)->currentIndex(), 0);
            QTest::keyClicks(entry(d), QStringLiteral("a"));
            // The next accepted character takes the notice away again.
            QVERIFY(label(d, "label_empty")->isHidden());
            QTest::mouseClick(button(d, "btn_cancel"), Qt::LeftButton);
        });
        QVERIFY(!d.execForDevice(QStringLiteral("127.0.0.1"), QString(), QString(), false));
        QCOMPARE(r.checks().size(), 0);
    }

    void entryRules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("upper cased") << QStringLiteral("abcd") << QStringLiteral("ABCD");
        // The entry holds eight characters; a ninth keystroke is dropped and the first eight stay.
        QTest::newRow("ninth refused") << QStringLiteral("123456789") << QStringLiteral("12345678");
        // Unwanted characters are dropped one by one while the digits around them are kept, so
        // "1.2 3-4" leaves "1234".
        QTest::newRow("no dots or blanks") << QStringLiteral("1.2 3-4") << QStringLiteral("1234");
    }
    void entryRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        DialogPassword d;
        d.show();
        QTest::keyClicks(entry(d), typed);
        QCOMPARE(entry(d)->text(), kept);
    }

    // A saved password goes in unchanged by the validator, upper-cased; refused
    // once it leaves an empty input page, refused again the retry page.
    void savedPasswordRefused()
    {
        // The receiver wants RIGHT, so the saved password and the first typed one are refused and
        // the third attempt succeeds.
        Receiver r(QStringLiteral("RIGHT"));
        QVERIFY(r.started);
        DialogPassword d;
        d.setEndpoints(r.endpoints());
        // Counts how far the body got. A check that fails in the lambda does not end the test by
        // itself, so the value is compared after the dialog closes.
        int step = 0;
        whenShown(d, [&] {
            QTRY_COMPARE_WITH_TIMEOUT(r.checks().size(), 1, 10000);
            // The saved text has a dot and 15 characters. Typing would allow neither, so it has
            // not gone through the entry's rules, only through the upper-casing.
            QCOMPARE(r.checks().at(0).args, QStringList{"WRONG.PASSWORD1"});
            // The refusal of a saved password leads back to page 0 without an error notice, since
            // the user has not typed anything yet. The refusal of a typed one below leads to page
            // 3.
            QTRY_COMPARE_WITH_TIMEOUT(stack(d)->currentIndex(), 0, 10000);
            QVERIFY(entry(d)->text().isEmpty());
            QVERIFY(label(d, "label_empty")->isHidden());
            step = 1;
            QTest::keyClicks(entry(d), QStringLiteral("wrong"));
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(stack(d)->currentIndex(), 3, 10000);
            step = 2;
            QTest::mouseClick(button(d, "btn_reinput"), Qt::LeftButton);
            // In this showing the button returns to the input page and the dialog stays open;
            // after execIpError() the same button closes it.
            QCOMPARE(stack(d)->currentIndex(), 0);
            QVERIFY(d.isVisible());
            QTest::keyClicks(entry(d), QStringLiteral("right"));
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
        });
        QVERIFY(d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QStringLiteral("wrong.password1"), true));
        QCOMPARE(step, 2);
        QCOMPARE(d.password(), QStringLiteral("RIGHT"));
        // The saved password, WRONG and RIGHT: one request each.
        QCOMPARE(r.checks().size(), 3);
    }

    // A saved password without auto-submit only fills the entry.
    void savedPasswordShown()
    {
        // No endpoints are set because this path sends nothing.
        DialogPassword d;
        whenShown(d, [&] {
            QCOMPARE(entry(d)->text(), QStringLiteral("PIN4"));
            QCOMPARE(stack(d)->currentIndex(), 0);
            d.reject();
        });
        QVERIFY(!d.execForDevice(QStringLiteral("127.0.0.1"), QString(), QStringLiteral("pin4"), false));
    }

    void titles()
    {
        // One dialog serves three showings in a row, so each title must replace the one before.
        DialogPassword d;
        whenShown(d, [&] {
            // An empty name gives the title without a placeholder for it.
            QCOMPARE(label(d, "label_title")->text(), QStringLiteral("input password"));
            d.reject();
        });
        d.execForDevice(QStringLiteral("127.0.0.1"), QString(), QString(), false);
        whenShown(d, [&] {
            QCOMPARE(label(d, "label_title")->text(), QStringLiteral("input <b>Hall</b> password"));
            // The name comes from outside the dialog, so its tags must be shown as characters and
            // not be rendered.
            QCOMPARE(label(d, "label_title")->textFormat(), Qt::PlainText);
            d.reject();
        });
        d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("<b>Hall</b>"), QString(), false);
        // A long name is elided to one line; the dialog keeps its width.
        const QString longName = QStringLiteral("<b>Hall</b> ").repeated(11);
        // Taken before the showing, to compare with the width while the long title is up.
        const int width = d.width();
        whenShown(d, [&] {
            const QString title = label(d, "label_title")->text();
            // The name is 132 characters long. The blank at its end is trimmed so that the search
            // does not hinge on it.
            QVERIFY2(!title.contains(longName.trimmed()) && title.contains(QChar(0x2026)), qPrintable(title));
            QVERIFY(title.startsWith(QStringLiteral("input <b>Hall</b>")));
            QCOMPARE(d.width(), width);
            d.reject();
        });
        d.execForDevice(QStringLiteral("127.0.0.1"), longName, QString(), false);
    }

    // The notice for a wrong address: the retry page, and "enter again" closes it.
    void ipErrorNotice()
    {
        DialogPassword d;
        QSignalSpy rejected(&d, &QDialog::rejected);
        // Unlike execForDevice() this returns while the notice is still open, so the test goes on
        // without whenShown().
        d.execIpError();
        QVERIFY(d.isVisible());
        QVERIFY(d.isModal());
        QCOMPARE(stack(d)->currentIndex(), 3);
        // Asking for a password while it is open returns false at once.
        QVERIFY(!d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QString(), false));
        QTest::mouseClick(button(d, "btn_reinput"), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(rejected.count(), 1);
        // Closing the notice also puts the dialog back on the input page, ready for the next
        // showing.
        QCOMPARE(stack(d)->currentIndex(), 0);
    }

    void errorPageButtons()
    {
        DialogPassword d;
        QCOMPARE(stack(d)->currentIndex(), 2); // as set up; no path shows it
        d.show();
        entry(d)->setText(QStringLiteral("X"));
        QTest::mouseClick(button(d, "btn_retry"), Qt::LeftButton);
        QCOMPARE(stack(d)->currentIndex(), 0);
        QVERIFY(entry(d)->text().isEmpty());
        // The first button has already left page 2, so the page is set by hand to reach its second
        // button.
        stack(d)->setCurrentIndex(2);
        QSignalSpy rejected(&d, &QDialog::rejected);
        QTest::mouseClick(button(d, "btn_cancel_2"), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
    }

    // Escape while a check runs; the late success of that attempt must not
    // accept the next showing, which is for another receiver.
    void lateAnswerDoesNotAcceptNextShowing()
    {
        Receiver slow;
        QVERIFY(slow.started);
        // The delay keeps the first check unanswered while the dialog is closed and shown again.
        slow.host.sim()->setCommandReplyDelay(QStringLiteral("CHECKPASSWORD"), 1500);
        Receiver other(QStringLiteral("OTHER"));
        QVERIFY(other.started);
        DialogPassword d;
        d.setEndpoints(slow.endpoints());
        whenShown(d, [&] {
            QTest::keyClicks(entry(d), QStringLiteral("ab12cd34"));
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
            // Escape must come after the request has arrived; otherwise there might be no late
            // answer to test.
            QTRY_COMPARE(slow.checks().size(), 1);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        QVERIFY(!d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QString(), false));

        // The second showing asks another receiver, whose password is OTHER. The late success
        // belongs to AB12CD34 at the first one.
        d.setEndpoints(other.endpoints());
        bool stillOpen = false;
        whenShown(d, [&] {
            // Past the late answer of the first receiver.
            QTest::qWait(2500);
            // After 2500 ms the answer delayed by 1500 ms is in. The dialog must still be on its
            // input page, neither accepted nor moved to another page.
            stillOpen = d.isVisible() && stack(d)->currentIndex() == 0;
            d.reject();
        });
        QVERIFY(!d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Other"), QString(), false));
        QVERIFY(stillOpen);
        // The late answer must not leave its password behind either.
        QVERIFY(d.password().isEmpty());
    }

    // The check's result after Escape still reaches the hidden dialog when nothing came after.
    void answerAfterEscapeStillLands()
    {
        Receiver slow;
        QVERIFY(slow.started);
        slow.host.sim()->setCommandReplyDelay(QStringLiteral("CHECKPASSWORD"), 1000);
        DialogPassword d;
        d.setEndpoints(slow.endpoints());
        whenShown(d, [&] {
            QTest::keyClicks(entry(d), QStringLiteral("ab12cd34"));
            QTest::mouseClick(button(d, "btn_ok"), Qt::LeftButton);
            QTRY_COMPARE(slow.checks().size(), 1);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        // Returns false because of the Escape, while the check goes on in the background.
        QVERIFY(!d.execForDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Room 1"), QString(), false));
        // No further showing has begun, so the answer still counts and sets the password. The wait
        // runs the event loop, which the result needs to reach the dialog.
        QTRY_COMPARE_WITH_TIMEOUT(d.password(), QStringLiteral("AB12CD34"), 8000);
    }

    void frame_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("titlePx");
        // The sizes fit 480 x 313 times the scale plus a fixed 20 pixels. At 2560 the scale is
        // 4/3: 640 + 20 = 660 and 417 + 20 = 437, and the title grows from 21 to 28.
        QTest::newRow("1920") << QSize(1920, 1080) << QSize(500, 333) << 21;
        QTest::newRow("2560") << QSize(2560, 1440) << QSize(660, 437) << 28;
        QTest::newRow("3840") << QSize(3840, 2160) << QSize(980, 646) << 42;
        // The longer side decides, so a turned 2560 x 1440 screen gives the same size as an
        // upright one.
        QTest::newRow("portrait") << QSize(1440, 2560) << QSize(660, 437) << 28;
        // Smaller screens do not shrink the dialog below its size at 1920.
        QTest::newRow("small") << QSize(1280, 720) << QSize(500, 333) << 21;
    }
    void frame()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, size);
        QFETCH(int, titlePx);
        setScreenSizeOverride(screen);
        DialogPassword d;
        // Put back right after the construction, so a failing check below cannot leave the other
        // size to later tests. The dialog keeps the size it was built with.
        setScreenSizeOverride(QSize(1920, 1080));
        QCOMPARE(d.size(), size);
        QCOMPARE(label(d, "label_title")->font().pixelSize(), titlePx);
        // See-through only where a compositing manager can show it.
        QCOMPARE(d.testAttribute(Qt::WA_TranslucentBackground), platform::compositingManagerRunning());
        const Qt::WindowFlags f = d.windowFlags();
        QVERIFY(f & Qt::FramelessWindowHint);
        QVERIFY(f & Qt::WindowStaysOnTopHint);
        // Qt::Tool includes the Window bit, which is therefore masked out. The bits that remain
        // also occur in the Dialog and Popup types, so the check rules out those as well.
        QVERIFY(!(f & Qt::Tool & ~Qt::Window));
        // The replies test relies on this when it confirms with Return.
        QVERIFY(button(d, "btn_ok")->isDefault());
        QCOMPARE(d.windowTitle(), QStringLiteral("Dialog"));
    }

    void tabOrder()
    {
        DialogPassword d;
        QStringList order;
        QWidget *w = button(d, "btn_ok");
        // Each pass notes a name and then moves on; the focus chain is a ring, so the fifth move
        // leads back towards the start and is not recorded.
        for (int i = 0; i < 5; ++i) {
            order << w->objectName();
            w = w->nextInFocusChain();
            // The chain also holds widgets without a focus policy and others outside this list,
            // which are skipped. The pages not shown still have their buttons in the chain.
            while (w->focusPolicy() == Qt::NoFocus || !QStringList{"btn_ok", "btn_retry", "btn_cancel", "lineEdit", "btn_cancel_2"}.contains(w->objectName()))
                w = w->nextInFocusChain();
        }
        QCOMPARE(order, (QStringList{"btn_ok", "btn_retry", "btn_cancel", "lineEdit", "btn_cancel_2"}));
    }

    // The record entry point: no password bit, no dialog.
    void recordEntryPoint()
    {
        DialogPassword d;
        DiscoveredDevice open;
        open.name = QStringLiteral("Open");
        open.ip = QStringLiteral("127.0.0.1");
        open.sn = QStringLiteral("0x100000");
        // No whenShown() is set up here: the call must return true by itself, as nothing would
        // close a dialog that opened.
        QVERIFY(d.execForDevice(open));
        QVERIFY(!d.isVisible());
    }
};

QTEST_MAIN(TestPasswordDialog)
#include "tst_passworddialog.moc"
