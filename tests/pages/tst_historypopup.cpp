// The address-history pop-up: filtering and order, its size, the line texts
// and the click that reports an address.
#include "connect/testenv.h"
#include "connect/ipconnectdatahelper.h"
#include "pages/ipconnecthistoryitem.h"
#include "pages/ipconnecthistorylistview.h"
#include "pages/ipconnecthistorywidget.h"
#include "widgets/screenmetrics.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Fills the store, oldest first, through its own stored form.
void setHistory(const QList<IPConnectData> &entries)
{
    QStringList parts;
    for (const IPConnectData &e : entries)
        parts << QStringLiteral("%1&%2&%3").arg(e.ip, e.name).arg(e.time);
    IPConnectDataHelper::instance()->parse(parts.join(QLatin1Char('^')));
}

// Reads the rows from top to bottom, so comparing the result checks the order as well as the
// selection.
QStringList shownIps(IPConnectHistoryListView *view)
{
    QStringList out;
    for (int i = 0; i < view->count(); ++i)
        out << view->ipAt(i);
    return out;
}

// The times rise with the position, so the newest entry is the last one. The middle entry has no
// name and another address prefix, which lets a filter on "192.168.1" drop exactly that one.
const QList<IPConnectData> kThree{{"Room", "192.168.1.20", 1}, {"", "10.0.0.5", 2}, {"Hall", "192.168.1.31", 3}};
} // namespace

class TestHistoryPopup : public QObject
{
    Q_OBJECT
    TestHome home;
private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home));
        // At this size the scale factor is 1, which the pixel numbers in the tests assume.
        // scaledSize sets its own size.
        setScreenSizeOverride(QSize(1920, 1080));
    }
    void cleanupTestCase() { setScreenSizeOverride(QSize()); }
    // Qt Test runs this before each test function and each data row. The store is one shared
    // instance, so entries from the previous test would otherwise still be there.
    void init() { setHistory({}); }

    void filter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty input, newest first") << QString() << QStringList{"192.168.1.31", "10.0.0.5", "192.168.1.20"};
        QTest::newRow("prefix") << QStringLiteral("192.168.1") << QStringList{"192.168.1.31", "192.168.1.20"};
        QTest::newRow("no match") << QStringLiteral("10.1") << QStringList{};
        QTest::newRow("names do not match") << QStringLiteral("Hall") << QStringList{};
        QTest::newRow("whole address") << QStringLiteral("10.0.0.5") << QStringList{"10.0.0.5"};
    }
    void filter()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, shown);
        setHistory(kThree);
        QWidget window; // the main window holds the panel as a child
        window.resize(800, 600);
        // The window owns the panel and deletes it, so the reference must not be used after the
        // window is gone.
        auto &panel = *new IPConnectHistoryWidget(&window);
        // Showing a window also shows its children unless they were hidden explicitly. Without
        // this call the panel would be visible in the rows that expect no match.
        panel.hide();
        // isVisible() is true only when the parents are visible too, so the window has to be shown
        // before the panel is checked.
        window.show();
        panel.updateHistory(input);
        QCOMPARE(shownIps(panel.listView()), shown);
        QCOMPARE(panel.listView()->count(), shown.size());
        QCOMPARE(panel.isVisible(), !shown.isEmpty());
        // Three rows give 3 x 30 + 22 = 112 pixels, one row gives 52. The size is not checked when
        // nothing matches.
        if (!shown.isEmpty())
            QCOMPARE(panel.size(), QSize(264, shown.size() * 30 + 22));
    }

    void emptyHistoryNeverShows()
    {
        IPConnectHistoryWidget panel;
        const QSize before = panel.size();
        for (const QString &input : {QString(), QStringLiteral("1"), QStringLiteral("ABC")}) {
            panel.updateHistory(input);
            QVERIFY(!panel.isVisible());
            QCOMPARE(panel.size(), before);
        }
        // A shown panel keeps its state when the store turns out empty.
        setHistory(kThree);
        panel.updateHistory(QString());
        QVERIFY(panel.isVisible());
        const QSize shown = panel.size();
        setHistory({});
        // "192" would match two of the three former entries, yet the panel keeps its three-row
        // size: with an empty store the call changes neither the rows' space nor the visibility.
        panel.updateHistory(QStringLiteral("192"));
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.size(), shown);
    }

    void scaledSize()
    {
        // 2880 / 1920 gives the factor 1.5. The override is set before the panel is built.
        setScreenSizeOverride(QSize(2880, 1620));
        setHistory(kThree);
        QWidget window;
        auto &panel = *new IPConnectHistoryWidget(&window);
        panel.updateHistory(QStringLiteral("192"));
        QCOMPARE(panel.size(), QSize(396, 2 * 30 * 3 / 2 + 22)); // 264 x 1.5; 2 x 30 x 1.5 + 22
        QCOMPARE(panel.listView()->rowHeight(), 45);
        // init() does not reset the screen size, and the tests that follow count on the factor 1.
        setScreenSizeOverride(QSize(1920, 1080));
    }

    void lineText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // A name of blanks counts as no name: the brackets are dropped, but the space after the
        // address stays.
        QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("192.168.1.20 ");
        QTest::newRow("empty name") << QString() << QStringLiteral("192.168.1.20 ");
        QTest::newRow("named") << QStringLiteral("Hall") << QStringLiteral("192.168.1.20 (Hall)");
        // Blanks around a real name are kept as they are.
        QTest::newRow("untrimmed") << QStringLiteral(" Hall") << QStringLiteral("192.168.1.20 ( Hall)");
        QTest::newRow("markup stays text") << QStringLiteral("<i>x</i>") << QStringLiteral("192.168.1.20 (<i>x</i>)");
    }
    void lineText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        IPConnectHistoryItem item(nullptr, IPConnectData(name, QStringLiteral("192.168.1.20"), 1));
        auto *label = item.findChild<QLabel *>(QStringLiteral("label"));
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().pixelSize(), 12);
    }

    // A long name is cut; the click still delivers the full address.
    void clickDeliversAddress()
    {
        const QString longName = QStringLiteral("Conference room on the far end of the third floor, west wing");
        setHistory({{"Room", "192.168.1.20", 1}, {longName, "10.0.0.5", 2}});
        IPConnectHistoryWidget panel;
        panel.updateHistory(QString());
        // The rows need their final geometry before a click can be aimed at one.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        IPConnectHistoryListView *view = panel.listView();
        auto *label = view->itemWidget(view->item(0))->findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        // The width is measured with the label's own font, so the limit of 240 pixels holds
        // whatever font the machine supplies.
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= 240);
        QSignalSpy click(&panel, &IPConnectHistoryWidget::ipClickSignal);
        // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not
        // to the list itself. Row 0 is the newest entry, the one with the long name.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualItemRect(view->item(0)).center());
        QTRY_COMPARE(click.count(), 1);
        QCOMPARE(click.at(0).at(0).toString(), QStringLiteral("10.0.0.5"));
        // The handler is called directly here and the signal has been emitted by the time it
        // returns, so no waiting is needed.
        panel.onItemClickedEvent(view->item(1));
        QCOMPARE(click.count(), 2);
        QCOMPARE(click.at(1).at(0).toString(), QStringLiteral("192.168.1.20"));
        // A row past the end gives an empty string; the list has two rows.
        QCOMPARE(view->ipAt(5), QString());
    }

    void clickWithEmptyStoreReportsNothing()
    {
        setHistory(kThree);
        IPConnectHistoryWidget panel;
        panel.updateHistory(QString());
        // The rows were filled by updateHistory() and are still in the list, so item(0) exists.
        // The handler nevertheless reports nothing once the store is empty.
        setHistory({});
        QSignalSpy click(&panel, &IPConnectHistoryWidget::ipClickSignal);
        panel.onItemClickedEvent(panel.listView()->item(0));
        QCOMPARE(click.count(), 0);
    }

    void panelSettings()
    {
        IPConnectHistoryWidget panel;
        QVERIFY(panel.testAttribute(Qt::WA_TranslucentBackground));
        // The window type bits are masked out on both sides, so the comparison covers the
        // remaining hint flags alone.
        QCOMPARE(int(panel.windowFlags()) & ~int(Qt::WindowType_Mask), 0x4E800 & ~int(Qt::WindowType_Mask));
        QCOMPARE(panel.listView()->focusPolicy(), Qt::NoFocus);
        // With a parent it stays a child widget.
        QWidget window;
        auto *child = new IPConnectHistoryWidget(&window);
        QVERIFY(!child->isWindow());
    }

    // The painted shadow: white inside, ten fading outlines around it.
    void shadow()
    {
        setHistory(kThree);
        IPConnectHistoryWidget panel;
        panel.updateHistory(QString());
        QImage img(panel.size(), QImage::Format_ARGB32);
        // The image starts fully transparent, so the alpha values read below come from the panel's
        // painting.
        img.fill(Qt::transparent);
        // The flags leave out DrawChildren, so the list does not paint over the background under
        // test.
        panel.render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // QColor built from a pixel value ignores its alpha, so this compares the colour alone.
        QCOMPARE(QColor(img.pixel(12, panel.height() / 2)), QColor(Qt::white));
        const int inner = qAlpha(img.pixel(9, panel.height() / 2));
        // x = 3 lies nearer the panel's edge than x = 9, so its outline must be fainter.
        const int outer = qAlpha(img.pixel(3, panel.height() / 2));
        QVERIFY2(inner > outer && inner > 0, qPrintable(QStringLiteral("%1 %2").arg(inner).arg(outer)));
    }
};

QTEST_MAIN(TestHistoryPopup)
#include "tst_historypopup.moc"
