// The devices page and the no-device page: the address entry both carry, the
// clear timer, refresh, scaling, the network state and the history panel.
#include "connect/connectserverhelper.h"
#include "devicefixtures.h"
#include "pages/deviceswidget.h"
#include "pages/deviecenotfoundwidget.h"
#include "pages/historywidget.h"
#include "pages/vornixdevicelistview.h"
#include "receiver_sim/receiversim.h"
#include "receiver_sim/receiversimthread.h"
#include "support/logcapture.h"
#include "widgets/mylineedit.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {
// One of the two pages behind the same questions.
struct Page
{
    // The page widget owns its child widgets, so the pointers returned by the accessors below are
    // valid only while this pointer holds the page. closingWithFocusedEntry() resets it on purpose
    // and calls no accessor afterwards.
    std::unique_ptr<QWidget> widget;
    // The children are looked up by object name on each call, which lets one test body serve both
    // page classes. findChild() returns null when no child has that name and type, and the tests
    // use the result without a check, so renaming a widget in a form means changing it here too.
    MyLineEdit *edit() const { return widget->findChild<MyLineEdit *>(QStringLiteral("lineEdit_pincode")); }
    QLabel *empty() const { return widget->findChild<QLabel *>(QStringLiteral("label_empty")); }
    QPushButton *enter() const { return widget->findChild<QPushButton *>(QStringLiteral("btn_enter")); }
};

// Any kind other than "devices" yields the not-found page. The scale factor is set through the
// concrete type before the pointer is stored, because Page holds a plain QWidget, which has no
// such method.
Page makePage(const QString &kind)
{
    Page p;
    if (kind == QLatin1String("devices")) {
        auto *w = new DevicesWidget;
        w->setScaleFactor(1.0f);
        p.widget.reset(w);
    } else {
        auto *w = new DevieceNotFoundWidget;
        w->setScaleFactor(1.0f);
        p.widget.reset(w);
    }
    return p;
}

// Returns false if the window does not become active before Qt's default timeout. Tests that
// depend on focus wrap this in QVERIFY, since Qt gives a widget the keyboard focus only inside the
// active window; without the wait, setFocus() would merely be remembered and no focus event would
// follow.
bool showActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// Collects the first argument of each recorded emission, in the order of emission, so that one
// comparison checks the number, order and content of the signals. For a signal without arguments,
// value(0) gives an invalid QVariant and thus an empty string instead of an out-of-range access.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.value(0).toString();
    return out;
}
} // namespace

// ConnectServerHelper is a single instance that outlives every page made here, so whatever a test
// changes in it carries over to the next one. Spies and pages are local to each run of a slot, so
// counts start at zero for every data row.
class TestDevicePages : public QObject
{
    Q_OBJECT
private slots:
    // A fixed screen size keeps the results independent of the machine that runs the tests. The
    // cleanup slot runs after the last test and passes a default-constructed QSize, which Qt
    // treats as invalid.
    void initTestCase() { setScreenSizeOverride(QSize(1920, 1080)); }
    void cleanupTestCase() { setScreenSizeOverride(QSize()); }

    // Qt Test does not run slots ending in _data as tests; it calls one before the test whose name
    // it carries. The small wrappers further down exist for that reason: each lends these two rows
    // to its own test.
    void bothPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("devices") << QStringLiteral("devices");
        QTest::newRow("not found") << QStringLiteral("notfound");
    }

    // Letters turn upper case at once; the history is asked for the upper-case text only.
    void typingUpperCases_data() { bothPages_data(); }
    void typingUpperCases()
    {
        QFETCH(QString, kind);
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        page.edit()->setFocus();
        // Gaining the focus also requests the history, as focusShowsHistory() checks, so the spy
        // is created after setFocus() to keep a request raised by that call out of the expected
        // list.
        QSignalSpy history(ConnectServerHelper::instance(), &ConnectServerHelper::showIPConnectHistorySignal);
        QTest::keyClicks(page.edit(), QStringLiteral("abc"));
        QCOMPARE(page.edit()->text(), QStringLiteral("ABC"));
        // Exactly one request per key is expected. If the page reported the raw letter as well as
        // the converted one, the list would begin with "a", "A" and the comparison would fail.
        QCOMPARE(texts(history), (QStringList{"A", "AB", "ABC"}));
    }

    // Crosses five inputs with both pages, which gives ten rows. The kind is part of the row name
    // so that a failure tells which page it came from.
    void validator_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        for (const char *kind : {"devices", "notfound"}) {
            const QString k = QLatin1String(kind);
            // Sixteen digits are typed and the last is refused. Fifteen is also the length of the
            // longest dotted IPv4 address: four groups of three digits plus three dots.
            QTest::addRow("%s sixteenth", kind) << k << QStringLiteral("1234567890123456") << QStringLiteral("123456789012345");
            // A refused character is dropped without ending the input: after "12" the space has no
            // effect and the 3 is still accepted, which leaves "123". The colon and dash rows
            // follow the same pattern.
            QTest::addRow("%s space", kind) << k << QStringLiteral("12 3") << QStringLiteral("123");
            QTest::addRow("%s colon", kind) << k << QStringLiteral("1:2") << QStringLiteral("12");
            QTest::addRow("%s dash", kind) << k << QStringLiteral("1-2") << QStringLiteral("12");
            QTest::addRow("%s address", kind) << k << QStringLiteral("192.168.100.200") << QStringLiteral("192.168.100.200");
        }
    }
    void validator()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        page.edit()->setFocus();
        // keyClicks() sends one key at a time, so each character is checked against the text
        // already kept, as with a real user.
        QTest::keyClicks(page.edit(), typed);
        QCOMPARE(page.edit()->text(), kept);
        // A pasted address of fifteen characters passes.
        page.edit()->clear();
        // insert() validates the whole resulting text in one step, as a paste does, so this covers
        // a different path from the typed keys above.
        page.edit()->insert(QStringLiteral("192.168.100.200"));
        QCOMPARE(page.edit()->text(), QStringLiteral("192.168.100.200"));
    }

    void emptyLine_data() { bothPages_data(); }
    void emptyLine()
    {
        QFETCH(QString, kind);
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        QSignalSpy connecting(ConnectServerHelper::instance(), &ConnectServerHelper::connecttingSignal);
        QVERIFY(page.empty()->isHidden());
        QTest::mouseClick(page.enter(), Qt::LeftButton);
        QVERIFY(!page.empty()->isHidden());
        QCOMPARE(page.empty()->text(), QStringLiteral("Input cannot be empty!"));
        // The empty text is stopped on the page itself: no attempt is announced by the helper.
        QCOMPARE(connecting.count(), 0);
        // One character hides it.
        page.edit()->setFocus();
        QTest::keyClick(page.edit(), Qt::Key_1);
        QVERIFY(page.empty()->isHidden());
        // Gaining the focus hides it too.
        page.edit()->clear();
        // The entry still has the focus from the typed key. Calling setFocus() on a widget that
        // already has it sends no event, so the focus is parked on the button first to make the
        // later call a real gain.
        page.enter()->setFocus();
        QTest::mouseClick(page.enter(), Qt::LeftButton);
        QVERIFY(!page.empty()->isHidden());
        page.edit()->setFocus();
        QTRY_VERIFY(page.empty()->isHidden());
    }

    // Return on an empty focused entry: the error line, and the focus goes to the
    // Enter button, which closes the history pop-up.
    void returnOnEmptyEntry_data() { bothPages_data(); }
    void returnOnEmptyEntry()
    {
        QFETCH(QString, kind);
        // The capture starts before the page is created, so it covers all that the page logs
        // during this test.
        LogCapture log;
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        page.edit()->setFocus();
        QTRY_VERIFY(page.edit()->hasFocus());
        QSignalSpy hide(ConnectServerHelper::instance(), &ConnectServerHelper::hideIPConnectHistorySignal);
        QTest::keyClick(page.edit(), Qt::Key_Return);
        QVERIFY(!page.empty()->isHidden());
        QTRY_VERIFY(page.enter()->hasFocus());
        // At least one request is enough here, because the focus may cause more than one on its
        // way from the entry to the button. focusShowsHistory() checks the exact count for a plain
        // focus change.
        QVERIFY(hide.count() >= 1);
        // 16777220 is the decimal value of Qt::Key_Return (0x01000004), the key sent above.
        QVERIFY(log.contains(QStringLiteral("keycode: 16777220")));
        // Each page logs under its own class name, so the expected text depends on the kind. The
        // trailing "false" belongs to the loss of focus.
        const QString focusLine = (kind == QLatin1String("devices") ? QStringLiteral("DevicesWidget") : QStringLiteral("DevieceNotFoundWidget"))
                                  + QStringLiteral("::lineEditFocusChangeEvent :: false");
        QVERIFY2(log.contains(focusLine), qPrintable(log.joined()));
    }

    // Return while the entry has no focus, and the keypad Enter, do nothing.
    void otherKeysDoNothing_data() { bothPages_data(); }
    // The entry holds a text throughout, so a count of zero cannot be explained by the empty-input
    // check. The hidden error line at the end shows that this check was not reached either.
    void otherKeysDoNothing()
    {
        QFETCH(QString, kind);
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        QSignalSpy connecting(ConnectServerHelper::instance(), &ConnectServerHelper::connecttingSignal);
        page.edit()->setText(QStringLiteral("ABC"));
        page.enter()->setFocus();
        // keyClick() delivers the key to the widget it is given, here the page itself and not the
        // entry.
        QTest::keyClick(page.widget.get(), Qt::Key_Return);
        page.edit()->setFocus();
        // Qt has separate codes for the two keys: Key_Return for the main one and Key_Enter for
        // the keypad. The entry has the focus this time, so only the key code differs from the
        // case that does connect.
        QTest::keyClick(page.edit(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(connecting.count(), 0);
        QVERIFY(page.empty()->isHidden());
    }

    // A text goes to the connection helper, which classifies it.
    void enterHandsTextToHelper_data() { bothPages_data(); }
    void enterHandsTextToHelper()
    {
        QFETCH(QString, kind);
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        QSignalSpy connecting(helper, &ConnectServerHelper::connecttingSignal);
        QSignalSpy ipError(helper, &ConnectServerHelper::signalIPError);
        page.edit()->setFocus();
        QTest::keyClicks(page.edit(), QStringLiteral("12345"));
        QTest::keyClick(page.edit(), Qt::Key_Return);
        QCOMPARE(connecting.count(), 1);
        // "12345" is announced as an attempt and then refused by the helper, so each of the two
        // signals fires once. The refused text stays in the entry, while the focus leaves it.
        QCOMPARE(ipError.count(), 1);
        QVERIFY(!page.edit()->hasFocus());
        QCOMPARE(page.edit()->text(), QStringLiteral("12345"));
    }

    // While an attempt runs, Enter changes nothing.
    void enterIgnoredWhileBusy_data() { bothPages_data(); }
    // Uses a simulated receiver that accepts no conversation on its command channel, which keeps
    // the helper busy long enough for a second press of Enter to fall within the first attempt.
    void enterIgnoredWhileBusy()
    {
        QFETCH(QString, kind);
        receiversim::ReceiverSimThread host;
        // Ephemeral ports are chosen by the system, which avoids clashes with other programs. They
        // have to be requested before start(), and the real number can be read from boundPorts()
        // only after it.
        host.sim()->setPorts(receiversim::SimPorts::ephemeral());
        QVERIFY(host.start());
        host.sim()->setFault(receiversim::Channel::Command, receiversim::Fault::Silence);
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        // The endpoints belong to the shared helper, so they are saved here and put back at the
        // end; later tests would otherwise aim at the port of a simulator that is gone. Only the
        // command port is replaced.
        const ConnectServerHelper::Endpoints saved = helper->endpoints();
        ConnectServerHelper::Endpoints ep = saved;
        ep.commandPort = host.sim()->boundPorts().command;
        helper->setEndpoints(ep);

        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        QSignalSpy connecting(helper, &ConnectServerHelper::connecttingSignal);
        // connectByInput() is declared on each page class and not on QWidget, so the page has to
        // be cast back to its own type.
        if (auto *devices = qobject_cast<DevicesWidget *>(page.widget.get()))
            devices->connectByInput(QStringLiteral("127.0.0.1"));
        else
            qobject_cast<DevieceNotFoundWidget *>(page.widget.get())->connectByInput(QStringLiteral("127.0.0.1"));
        QCOMPARE(connecting.count(), 1);
        // Confirms that the attempt is running before the click; otherwise an unchanged count
        // below would say nothing about the busy state.
        QTRY_VERIFY(helper->isBusy());
        page.edit()->setText(QStringLiteral("10.0.0.2"));
        QTest::mouseClick(page.enter(), Qt::LeftButton);
        QCOMPARE(connecting.count(), 1);
        QCOMPARE(page.edit()->text(), QStringLiteral("10.0.0.2"));
        // The first attempt has to end before the endpoints are restored and the simulator is
        // destroyed. The host is declared before the page, so it is also destroyed after it.
        QVERIFY(helper->waitForIdle(15000));
        helper->setEndpoints(saved);
    }

    void focusShowsHistory_data() { bothPages_data(); }
    void focusShowsHistory()
    {
        QFETCH(QString, kind);
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        // The text is set and the focus parked on the button before the spies exist, so they
        // record only the gain and the loss that follow.
        page.edit()->setText(QStringLiteral("192.168"));
        page.enter()->setFocus();
        QSignalSpy show(ConnectServerHelper::instance(), &ConnectServerHelper::showIPConnectHistorySignal);
        QSignalSpy hide(ConnectServerHelper::instance(), &ConnectServerHelper::hideIPConnectHistorySignal);
        page.edit()->setFocus();
        // The request carries the text already in the entry, not an empty string, and is made
        // once.
        QTRY_COMPARE(texts(show), QStringList{"192.168"});
        page.enter()->setFocus();
        QTRY_COMPARE(hide.count(), 1);
    }

    // The entry loses its focus while the page is going away; the page must not act on
    // that any more (its own parts are gone by then).
    void closingWithFocusedEntry_data() { bothPages_data(); }
    void closingWithFocusedEntry()
    {
        QFETCH(QString, kind);
        Page page = makePage(kind);
        QVERIFY(showActive(page.widget.get()));
        page.edit()->setFocus();
        QTRY_VERIFY(page.edit()->hasFocus());
        QSignalSpy hide(ConnectServerHelper::instance(), &ConnectServerHelper::hideIPConnectHistorySignal);
        // Destroys the page while its entry has the focus. In focusShowsHistory() the same loss of
        // focus leads to one hide request; here none may come.
        page.widget.reset();
        // Runs events that were posted during the destruction, so a late reaction would still be
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(hide.count(), 0);
    }

    void connectByInput_data() { bothPages_data(); }
    // The page is never shown, because calling connectByInput() directly needs neither focus nor
    // an active window. It puts the text in the entry and hands it on in one call.
    void connectByInput()
    {
        QFETCH(QString, kind);
        Page page = makePage(kind);
        QSignalSpy ipError(ConnectServerHelper::instance(), &ConnectServerHelper::signalIPError);
        if (auto *devices = qobject_cast<DevicesWidget *>(page.widget.get())) {
            devices->connectByInput(QStringLiteral("1234567"));
            QCOMPARE(page.edit()->text(), QStringLiteral("1234567"));
            devices->clearInput();
        } else {
            auto *nf = qobject_cast<DevieceNotFoundWidget *>(page.widget.get());
            nf->connectByInput(QStringLiteral("1234567"));
            QCOMPARE(page.edit()->text(), QStringLiteral("1234567"));
            nf->clearInput();
        }
        // "1234567" is refused once, and clearInput() does not start a second attempt. Clearing
        // also leaves the error line hidden, although the entry is now empty.
        QCOMPARE(ipError.count(), 1);
        QVERIFY(page.edit()->text().isEmpty());
        QVERIFY(page.empty()->isHidden());
    }

    void placeholderAndTexts()
    {
        Page devices = makePage(QStringLiteral("devices"));
        Page notFound = makePage(QStringLiteral("notfound"));
        // The expected strings are the untranslated keys, since this test installs no translator.
        QCOMPARE(devices.edit()->placeholderText(), QStringLiteral("str_input_ip_pincode"));
        QCOMPARE(notFound.edit()->placeholderText(), QStringLiteral("str_input_ip_pincode"));
        QCOMPARE(devices.widget->findChild<QLabel *>("label_devices_title")->text(), QStringLiteral("str_devices_list"));
        QCOMPARE(notFound.widget->findChild<QLabel *>("label_connect_same_net")->text(), QStringLiteral("str_connect_same_net"));
        // These pages are not shown, so isVisible() would be false for every child. isHidden()
        // reads the widget's own hidden flag and therefore tells the deliberately hidden buttons
        // apart.
        QVERIFY(notFound.widget->findChild<QPushButton *>("btn_help")->isHidden());
        QVERIFY(notFound.widget->findChild<QPushButton *>("btn_help_text")->isHidden());
        QVERIFY(devices.widget->findChild<QPushButton *>("btn_expansion")->isHidden());
        QVERIFY(notFound.widget->findChild<QPushButton *>("btn_expansion")->isHidden());
        // Inside a dialog, Qt lets Return press a default or auto-default button. With both
        // properties off, Return is left to the handling of the entry.
        QVERIFY(!devices.enter()->isDefault());
        QVERIFY(!devices.enter()->autoDefault());
    }

    // The clear pass: a silent list empties and reports it at every pass that ends empty.
    void clearPassesReportEmpty()
    {
        LogCapture log;
        DevicesWidget page;
        // The interval is in milliseconds, so 10 seconds. The test calls the pass by hand and
        // never runs the event loop in between, so the timer cannot add a pass of its own and
        // upset the counts.
        QCOMPARE(page.clearTimer().interval(), 10000);
        QVERIFY(page.clearTimer().isActive());
        QSignalSpy empty(&page, &DevicesWidget::signalShowEmpty);
        page.updateDeviceList({dev("Hall", "10.0.0.8", "0x1")});
        page.updateCrossDeviceList({dev("Lobby", "10.0.0.9")});
        QVERIFY(!page.isListEmpty());
        // A pass keeps what was reported since the previous pass and drops the rest. Both lists
        // count: Hall comes from one and Lobby from the other, and both survive this pass and
        // vanish in the next.
        page.clearUselessDevices(); // both reported: kept
        QVERIFY(!page.isListEmpty());
        QCOMPARE(empty.count(), 0);
        page.clearUselessDevices(); // nothing since: gone
        QVERIFY(page.isListEmpty());
        QCOMPARE(empty.count(), 1);
        // The list is already empty, yet the signal comes again: it tells the state after the
        // pass, not a change. Hence two reports after three passes.
        page.clearUselessDevices();
        QCOMPARE(empty.count(), 2);
        QVERIFY(log.contains(QStringLiteral("DevicesWidget::clearUselessDevices")));
    }

    void refreshEmptiesWithoutReport()
    {
        DevicesWidget page;
        QSignalSpy empty(&page, &DevicesWidget::signalShowEmpty);
        page.updateDeviceList({dev("Hall", "10.0.0.8", "0x1")});
        // A refresh empties the list at once and stays silent, unlike a clear pass that ends
        // empty.
        page.refreshDevices();
        QVERIFY(page.isListEmpty());
        QCOMPARE(empty.count(), 0);
        QVERIFY(page.clearTimer().isActive());
        // More than 9 of the 10 seconds are left, so receivers have almost a full interval to
        // report again after the refresh. The margin of one second allows for a slow machine.
        QCOMPARE(page.clearTimer().remainingTime() > 9000, true);
        // Pausing stops the timer, and resuming starts it again with the same interval.
        page.pauseRefresh(true);
        QVERIFY(!page.clearTimer().isActive());
        page.pauseRefresh(false);
        QVERIFY(page.clearTimer().isActive());
        QCOMPARE(page.clearTimer().interval(), 10000);
    }

    // A picked row reaches the connection helper; a receiver whose feature word
    // needs no query is reported at once.
    void pickedRowReachesHelper()
    {
        DevicesWidget page;
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        // qOverload() names the form with eleven arguments, so the indexes used below run from 0
        // to 10, the last being the int.
        QSignalSpy result(helper, qOverload<QString, bool, QString, bool, bool, bool, bool, QString, bool, bool, int>(
                                      &ConnectServerHelper::connect_device_signal));
        page.updateDeviceList({dev("Hall", "10.0.0.8", "0x100140")});
        // The row is a widget attached to the list item, so its button is fetched through
        // itemWidget(). Clicking it tests the whole path from the row through the page to the
        // helper.
        auto *row = page.deviceList()->itemWidget(page.deviceList()->item(0));
        QTest::mouseClick(row->findChild<QPushButton *>(QStringLiteral("btnConnect")), Qt::LeftButton);
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toString(), QStringLiteral("10.0.0.8"));
        QCOMPARE(result.at(0).at(2).toString(), QStringLiteral("Hall"));
        QCOMPARE(result.at(0).at(3).toBool(), true);  // password
        QCOMPARE(result.at(0).at(10).toInt(), -1);
    }

    // The font lists are compared by position, so their order must match the order of the widget
    // names in scaling().
    void scaling_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<QSize>("devicesSize");
        QTest::addColumn<QSize>("notFoundSize");
        QTest::addColumn<QList<int>>("devicesFonts"); // title, expansion, entry, ssid, empty
        QTest::addColumn<QList<int>>("notFoundFonts"); // same net, current net, entry, help text, empty
        QTest::newRow("1.0") << 1.0f << QSize(860, 560) << QSize(860, 590) << QList<int>{18, 14, 16, 16, 15} << QList<int>{18, 16, 16, 16, 15};
        // Fractions are cut off: 15 * 1.5 is 22.5 and gives 22, while 860 * 1.5 is exactly 1290.
        QTest::newRow("1.5") << 1.5f << QSize(1290, 840) << QSize(1290, 885) << QList<int>{27, 21, 24, 24, 22} << QList<int>{27, 24, 24, 24, 22};
        // This factor tells truncation from rounding: 14 * 1.47 is 20.58 and gives 20, not 21, and
        // 16 * 1.47 is 23.52 and gives 23. The sizes are cut in the same way: 860 * 1.47 is 1264.2
        // and gives 1264.
        QTest::newRow("1.47") << 1.47f << QSize(1264, 823) << QSize(1264, 867) << QList<int>{26, 20, 23, 23, 22} << QList<int>{26, 23, 23, 23, 22};
    }
    void scaling()
    {
        QFETCH(float, scale);
        QFETCH(QSize, devicesSize);
        QFETCH(QSize, notFoundSize);
        QFETCH(QList<int>, devicesFonts);
        QFETCH(QList<int>, notFoundFonts);
        DevicesWidget devices;
        devices.setScaleFactor(scale);
        QCOMPARE(devices.size(), devicesSize);
        QList<int> got;
        for (const char *n : {"label_devices_title", "btn_expansion", "lineEdit_pincode", "label_ssid", "label_empty"})
            got << devices.findChild<QWidget *>(QLatin1String(n))->font().pixelSize();
        QCOMPARE(got, devicesFonts);
        // 75 is QFont::Bold on the weight scale of Qt 5, which runs from 0 to 99.
        QCOMPARE(devices.findChild<QWidget *>("label_devices_title")->font().weight(), 75);
        DevieceNotFoundWidget notFound;
        notFound.setScaleFactor(scale);
        QCOMPARE(notFound.size(), notFoundSize);
        // The list is used again for the second page and has to be emptied first, or the five
        // values of the devices page would stay in front.
        got.clear();
        for (const char *n : {"label_connect_same_net", "label_current_net", "lineEdit_pincode", "btn_help_text", "label_empty"})
            got << notFound.findChild<QWidget *>(QLatin1String(n))->font().pixelSize();
        QCOMPARE(got, notFoundFonts);
    }

    void networkState()
    {
        DevieceNotFoundWidget page;
        page.setScaleFactor(1.0f);
        page.show();
        // This test asks isVisible(), which is true only when all parents are shown too, so the
        // page has to be on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *current = page.findChild<QLabel *>(QStringLiteral("label_current_net"));
        auto *same = page.findChild<QLabel *>(QStringLiteral("label_connect_same_net"));
        auto *pin = page.findChild<QWidget *>(QStringLiteral("widget_pincode"));
        auto *edit = page.findChild<MyLineEdit *>(QStringLiteral("lineEdit_pincode"));
        // Angle brackets can make a QLabel with automatic format detection treat a name as markup.
        // text() returns the raw string in either case, so the plain format is checked separately.
        page.setNetworkText(QStringLiteral("Office <Wi-Fi>"));
        QCOMPARE(current->text(), QStringLiteral("Office <Wi-Fi>"));
        QCOMPARE(current->textFormat(), Qt::PlainText);
        // Gives the entry something to lose, so that finding it empty after the network returns
        // means it was cleared. The text is not checked while the network is off.
        edit->setText(QStringLiteral("192.168"));
        page.setNetworkState(false);
        QVERIFY(!same->isVisible());
        QVERIFY(!pin->isVisible());
        // The state is shown through the label's style sheet: red without a network and #FA5F33
        // with one. The comparison is literal, so even a changed space in the style string fails
        // it.
        QCOMPARE(current->styleSheet(), QStringLiteral("color:red;"));
        page.setNetworkState(true);
        QVERIFY(same->isVisible());
        QVERIFY(pin->isVisible());
        QVERIFY(edit->text().isEmpty());
        QVERIFY(page.findChild<QLabel *>(QStringLiteral("label_empty"))->isHidden());
        QCOMPARE(current->styleSheet(), QStringLiteral("color:#FA5F33;"));
    }

    void networkTextOnDevicesPage()
    {
        DevicesWidget page;
        // The devices page shows the network name in label_ssid, where the not-found page uses
        // label_current_net.
        page.setNetworkText(QStringLiteral("Ethernet"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("label_ssid"))->text(), QStringLiteral("Ethernet"));
    }

    void historyPanel()
    {
        HistoryWidget panel;
        auto *stack = panel.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        // A new panel has no entries to show and starts on the first page of the stack; the object
        // name confirms that index 0 really is the empty page.
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_empty"));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("empty history"));
        QVERIFY(!QPixmap(QStringLiteral(":/res/ui/history_empty.png")).isNull());
    }

    // Every image the page forms name is there.
    void imagesPresent()
    {
        DevicesWidget page; // registers the resources
        // QPixmap reports a missing file only by being null, so a wrong path would otherwise show
        // up as a blank spot on the page. The list is kept by hand: an image added to a form has
        // to be added here as well. A failure prints the path and ends the test at that image.
        for (const char *path : {":/res/ui/devices_expansion_btn_normal.png", ":/res/ui/devices_expansion_btn_pressed.png",
                                 ":/res/ui/devices_expansion_btn_check_normal.png", ":/res/ui/devices_expansion_btn_check_pressed.png",
                                 ":/res/ui/main_landing_btn_normal.png", ":/res/ui/main_landing_btn_pressed.png",
                                 ":/res/ui/devices_refresh_btn_normal.png", ":/res/ui/devices_refresh_btn_pressed.png",
                                 ":/res/ui/main_setting_support_bg.png", ":/res/ui/history_empty.png",
                                 ":/res/ui/dailog_password_error.png", ":/res/ui/loading.png"})
            QVERIFY2(!QPixmap(QLatin1String(path)).isNull(), path);
    }
};

// Creates the application object and runs the private slots in the order of their declaration. The
// moc file has to be included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestDevicePages)
#include "tst_devicepages.moc"
