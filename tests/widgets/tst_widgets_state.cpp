// Widgets that report clicks, keys and state changes, and the plain-text
// helpers for texts from the network.
#include "platform/backends.h"
#include "platform/tick.h"
#include "widgets/clickablelabel.h"
#include "widgets/elidedlabel.h"
#include "widgets/ipctrl.h"
#include "widgets/lineedit.h"
#include "widgets/mylineedit.h"
#include "widgets/plaintext.h"
#include "widgets/myslider.h"
#include "widgets/screenmetrics.h"
#include "widgets/vwidgetbutton.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

namespace {

// Sends mouse, key, focus and window events to the kit's interactive widgets and checks the
// signals, texts and style sheets that come back. VWidgetButton gets the most attention: it parses
// its sheet on the first paint or the first setChecked(), and from then on replaces it with a
// normal or a checked look. Sheets are compared as exact text, so the order of declarations
// matters. Screen size and tick source are replaced for some tests and put back by cleanup(). The
// last tests check that text containing markup is shown literally, in tool tips and in a label
// that elides.
const char *kMirrorBody =
    "QWidget#widget_screen_mirror_body\n{\n\tbackground-color: #6D6D6D;\n\tborder-radius: 12px;\n"
    "\tborder:3px solid transparent;\n}\n\nQWidget#widget_screen_mirror_body:checked\n{\n\tdefault-checked:true;\n"
    "\tborder:3px solid #009EA1;\n}";
// Differs from the sheet above in its names and in having no default-checked line, which is why
// this choice starts unchecked and the other one checked.
const char *kExpandBody =
    "QWidget#widget_expand_screen_body\n{\n\tbackground-color: #6D6D6D;\n\tborder-radius: 12px;\n"
    "\tborder:3px solid transparent;\n}\n\nQWidget#widget_expand_screen_body:checked\n{\n\tborder:3px solid #009EA1;\n}";
// The border exists only in the checked block, so the normal look has none at all.
const char *kTile =
    "QWidget#widget_window_preview\n{\nbackground: #EEEEEE;\nborder-radius: 6px;\n}\n\n"
    "QWidget#widget_window_preview:checked\n{\n\tborder:4px solid #DC4B29;\n}";

// Records the order in which the state widget's signals arrive.
class Recorder : public QObject
{
public:
    QStringList log;
    // The recorder is the context object of each connection, so the connections end with it. It
    // does not own the watched widget.
    void watch(VWidgetButton *w)
    {
        connect(w, &VWidgetButton::clicked, this, [this] { log << "clicked"; });
        connect(w, &VWidgetButton::doubleClicked, this, [this] { log << "doubleClicked"; });
        // QString::arg() prints the bool as a number, hence checked(1) and checked(0) in the
        // expected logs.
        connect(w, &VWidgetButton::checked, this, [this](bool on) { log << QString("checked(%1)").arg(on); });
        connect(w, &VWidgetButton::signalMousePress, this, [this](QMouseEvent *) { log << "press"; });
        connect(w, &VWidgetButton::signalMouseRelease, this, [this](QMouseEvent *) { log << "release"; });
        connect(w, &VWidgetButton::signalDoubleClick, this, [this](QMouseEvent *) { log << "signalDoubleClick"; });
    }
};

// Delivers one event synchronously, so the signals raised directly by its handler have arrived
// when this returns. It sends just that event: a full click needs a press and a release.
void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button)
{
    const QPointF p(5, 5);
    // The buttons argument is the state after the event, so a release reports none held while a
    // press or double click reports its own button.
    QMouseEvent e(type, p, w->mapToGlobal(p.toPoint()), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Lives at namespace scope so that the tick lambda can read it without a capture and the test can
// move time between two events.
quint32 fakeNow = 0;

} // namespace

class TstWidgetsState : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row as well. Clearing the tick function keeps later tests from reading
    // fakeNow.
    void cleanup()
    {
        setScreenSizeOverride(QSize());
        platform::updateBackends([&](platform::Backends &b) { b.tick = {}; });
    }

    void stateSheets_data();
    void stateSheets();
    void pressSignalOrder_data();
    void pressSignalOrder();
    void doubleClickTogglesTwice();
    void setCheckedWithoutCheckedBlock();
    void oddSheets_data();
    void oddSheets();
    void otherEvents();
    void checkedLookIsPainted();

    void clickableLabelTiming_data();
    void clickableLabelTiming();

    void sliderJump_data();
    void sliderJump();

    void lineEditKeys_data();
    void lineEditKeys();
    void lineEditFocus();
    void typingOnlyLineEdit();

    void ipCtrl();

    void plainToolTip_data();
    void plainToolTip();
    void elidedLabelFollowsItsWidth();
};

void TstWidgetsState::stateSheets_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("startsChecked");
    QTest::addColumn<QString>("normalLook");
    QTest::addColumn<QString>("checkedLook");

    // The checked look puts the checked block first and then adds those normal declarations it
    // does not override, so the transparent border is replaced, not repeated. default-checked sets
    // the starting state and appears in neither look.
    QTest::newRow("whole screen choice") << QSize(1920, 1080) << "widget_screen_mirror_body" << kMirrorBody << true
        << "QWidget#widget_screen_mirror_body{background-color:#6D6D6D;border-radius:12px;border:3px solid transparent;}"
        << "QWidget#widget_screen_mirror_body{border:3px solid #009EA1;background-color:#6D6D6D;border-radius:12px;}";
    QTest::newRow("extended screen choice") << QSize(1920, 1080) << "widget_expand_screen_body" << kExpandBody << false
        << "QWidget#widget_expand_screen_body{background-color:#6D6D6D;border-radius:12px;border:3px solid transparent;}"
        << "QWidget#widget_expand_screen_body{border:3px solid #009EA1;background-color:#6D6D6D;border-radius:12px;}";
    QTest::newRow("window tile") << QSize(1920, 1080) << "widget_window_preview" << kTile << false
        << "QWidget#widget_window_preview{background:#EEEEEE;border-radius:6px;}"
        << "QWidget#widget_window_preview{border:4px solid #DC4B29;background:#EEEEEE;border-radius:6px;}";
    // Both blocks are scaled: radius 6 x 1.5 = 9 and border 4 x 1.5 = 6.
    QTest::newRow("window tile at 1.5") << QSize(2880, 1620) << "widget_window_preview" << kTile << false
        << "QWidget#widget_window_preview{background:#EEEEEE;border-radius:9px;}"
        << "QWidget#widget_window_preview{border:6px solid #DC4B29;background:#EEEEEE;border-radius:9px;}";
    // At a factor of 2 the radius 12 becomes 24 and the border 3 becomes 6.
    QTest::newRow("whole screen at 2") << QSize(3840, 2160) << "widget_screen_mirror_body" << kMirrorBody << true
        << "QWidget#widget_screen_mirror_body{background-color:#6D6D6D;border-radius:24px;border:6px solid transparent;}"
        << "QWidget#widget_screen_mirror_body{border:6px solid #009EA1;background-color:#6D6D6D;border-radius:24px;}";
}

void TstWidgetsState::stateSheets()
{
    QFETCH(QSize, screen);
    QFETCH(QString, name);
    QFETCH(QString, sheet);
    QFETCH(bool, startsChecked);
    QFETCH(QString, normalLook);
    QFETCH(QString, checkedLook);
    // Set before the widget parses its sheet, because the lengths are scaled by the screen size.
    setScreenSizeOverride(screen);

    VWidgetButton w;
    // The name has to match the #name in the sheet: the widget picks its own blocks by it.
    w.setObjectName(name);
    w.setStyleSheet(sheet);
    w.resize(120, 80);
    QCOMPARE(w.styleSheet(), sheet); // nothing happens before the first paint
    w.grab();                        // the first paint parses the sheet
    QVERIFY(w.isCheckable());
    QCOMPARE(w.isChecked(), startsChecked);
    QCOMPARE(w.styleSheet(), startsChecked ? checkedLook : normalLook);

    QSignalSpy checkedSpy(&w, &VWidgetButton::checked);
    QSignalSpy clickedSpy(&w, &VWidgetButton::clicked);
    sendMouse(&w, QEvent::MouseButtonPress, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton);
    // One click toggles once and reports through checked(). A checkable widget does not emit
    // clicked() for it.
    QCOMPARE(checkedSpy.count(), 1);
    QCOMPARE(checkedSpy.at(0).at(0).toBool(), !startsChecked);
    QCOMPARE(clickedSpy.count(), 0);
    QCOMPARE(w.styleSheet(), startsChecked ? normalLook : checkedLook);

    // setChecked re-applies the look without a signal; a later paint does not parse again.
    QCOMPARE(w.setChecked(true), true);
    QCOMPARE(w.styleSheet(), checkedLook);
    w.grab();
    QCOMPARE(w.styleSheet(), checkedLook);
    QCOMPARE(w.setChecked(false), false);
    QCOMPARE(w.styleSheet(), normalLook);
    // Still the one signal from the mouse click: neither setChecked() call, nor the repaint
    // between them, added another.
    QCOMPARE(checkedSpy.count(), 1);
}

void TstWidgetsState::pressSignalOrder_data()
{
    // The button is passed as an int, which test data can store without registering a type, and is
    // cast back in the test.
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("expected");
    // Only the left button changes state or clicks, and that signal comes before the raw press
    // signal. Other buttons give just the raw press and release.
    QTest::newRow("checkable, left") << true << int(Qt::LeftButton) << QStringList{"checked(1)", "press", "release"};
    QTest::newRow("plain, left") << false << int(Qt::LeftButton) << QStringList{"clicked", "press", "release"};
    QTest::newRow("checkable, right") << true << int(Qt::RightButton) << QStringList{"press", "release"};
    QTest::newRow("plain, middle") << false << int(Qt::MiddleButton) << QStringList{"press", "release"};
}

void TstWidgetsState::pressSignalOrder()
{
    QFETCH(bool, checkable);
    QFETCH(int, button);
    QFETCH(QStringList, expected);
    VWidgetButton w;
    w.setObjectName("tile");
    // A :checked block is all that makes the widget checkable, so the two sheets differ only in
    // that.
    w.setStyleSheet(checkable ? "QWidget#tile\n{\nbackground: red;\n}\nQWidget#tile:checked\n{\nborder: 2px solid blue;\n}"
                              : "QWidget#tile\n{\nbackground: red;\n}");
    w.resize(50, 50);
    // Painting parses the sheet, and until then the widget cannot know whether it is checkable.
    w.grab();
    QCOMPARE(w.isCheckable(), checkable);
    Recorder rec;
    rec.watch(&w);
    sendMouse(&w, QEvent::MouseButtonPress, Qt::MouseButton(button));
    // clicked() belongs to the press, not to the release
    QCOMPARE(rec.log.size(), expected.size() - 1);
    sendMouse(&w, QEvent::MouseButtonRelease, Qt::MouseButton(button));
    QCOMPARE(rec.log, expected);
}

// Follows the sequence Qt delivers for a double click, where the second press arrives as a
// double-click event. The tile handles that event as a press too, so it toggles on and off again
// and ends unchecked.
void TstWidgetsState::doubleClickTogglesTwice()
{
    VWidgetButton w;
    w.setObjectName("widget_window_preview");
    w.setStyleSheet(kTile);
    w.resize(50, 50);
    w.grab();
    Recorder rec;
    rec.watch(&w);
    sendMouse(&w, QEvent::MouseButtonPress, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseButtonDblClick, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton);
    // The double-click event alone yields four entries: both double-click signals first, then the
    // toggle and the press.
    QCOMPARE(rec.log, (QStringList{"checked(1)", "press", "release", "doubleClicked", "signalDoubleClick", "checked(0)",
                                   "press", "release"}));
    QVERIFY(!w.isChecked());
}

void TstWidgetsState::setCheckedWithoutCheckedBlock()
{
    VWidgetButton w;
    w.setObjectName("plain");
    w.setStyleSheet("QWidget#plain\n{\nbackground: red;\n}\nQWidget#plain:hover\n{\nbackground: blue;\n}");
    QSignalSpy checkedSpy(&w, &VWidgetButton::checked);
    // The first setChecked parses the sheet (no paint happened), then shows the empty checked look.
    QCOMPARE(w.setChecked(true), true);
    // Without a checked block the checked look takes nothing from the normal one, so the red
    // background disappears. The hover block stays in both looks.
    QCOMPARE(w.styleSheet(), QStringLiteral("QWidget#plain:hover{background:blue;}"));
    QCOMPARE(w.setChecked(false), false);
    QCOMPARE(w.styleSheet(), QStringLiteral("QWidget#plain{background:red;}QWidget#plain:hover{background:blue;}"));
    // setChecked() stored and returned true above although the widget is not checkable: the flag
    // governs what a mouse press does, not what code may set.
    QVERIFY(!w.isCheckable());
    QCOMPARE(checkedSpy.count(), 0);
}

void TstWidgetsState::oddSheets_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("look");

    // The blank after the colon does not matter: the tile starts checked, and the property is left
    // out of the look.
    QTest::newRow("default-checked with blank") << "QWidget#tile9\n{\nbackground: red;\n}\nQWidget#tile9:checked\n{\ndefault-checked: true;\nborder:1px solid blue;\n}"
                                                << true << true << "QWidget#tile9{border:1px solid blue;background:red;}";
    // The block still makes the tile checkable; only the starting state is false.
    QTest::newRow("default-checked false stays") << "QWidget#tile9\n{\nbackground: red;\n}\nQWidget#tile9:checked\n{\ndefault-checked:false;\n}"
                                                 << true << false << "QWidget#tile9{background:red;}";
    // Outside a checked block the property means nothing to the widget and is copied like any
    // other declaration.
    QTest::newRow("default-checked outside checked block") << "QWidget#tile9\n{\ndefault-checked:true;\nbackground: red;\n}"
                                                           << false << false << "QWidget#tile9{default-checked:true;background:red;}";
    QTest::newRow("disabled block ignored") << "QWidget#tile9\n{\nbackground: red;\n}\nQWidget#tile9:disabled\n{\nbackground: gray;\n}"
                                            << false << false << "QWidget#tile9{background:red;}";
    // The parser expects the selector on a line of its own with the brace on the next. Otherwise
    // it finds no block, and the widget's sheet ends up empty.
    QTest::newRow("selector on the brace line") << "QWidget#tile9{\nbackground: red;\n}" << false << false << "";
    // A block counts only once its closing brace is read, so this too leaves an empty sheet.
    QTest::newRow("block left open") << "QWidget#tile9\n{\nbackground: red;\n" << false << false << "";
    QTest::newRow("two lengths: first scaled only") << "QWidget#tile9\n{\nmargin: 2px 4px;\n}" << false << false
                                                    << "QWidget#tile9{margin:2px 4px;}";
    QTest::newRow("percent kept") << "QWidget#tile9\n{\nwidth: 50%;\n}" << false << false << "QWidget#tile9{width:50%;}";
    // A line with a url is copied untouched, which is why its leading tab and the blank after the
    // colon remain.
    QTest::newRow("background url written as is") << "QWidget#tile9\n{\n\tbackground: url(:/res/a.png);\n}" << false << false
                                                   << "QWidget#tile9{\tbackground: url(:/res/a.png);}";
    // Only blocks for the widget's own name survive the rewrite, so a rule for a child must go
    // into the child's own sheet.
    QTest::newRow("other rules dropped") << "QWidget#tile9\n{\ncolor: red;\n}\nQLabel#x\n{\ncolor: blue;\n}" << false << false
                                         << "QWidget#tile9{color:red;}";
}

// No screen size is set here and the expected looks keep their lengths as written, so the rows
// describe a factor of 1.
void TstWidgetsState::oddSheets()
{
    QFETCH(QString, sheet);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);
    QFETCH(QString, look);
    VWidgetButton w;
    w.setObjectName("tile9");
    w.setStyleSheet(sheet);
    w.resize(20, 20);
    w.grab();
    QCOMPARE(w.isCheckable(), checkable);
    QCOMPARE(w.isChecked(), checked);
    QCOMPARE(w.styleSheet(), look);
}

// Each event has to arrive as exactly one signal. They are sent directly, so no window has to be
// shown or activated.
void TstWidgetsState::otherEvents()
{
    VWidgetButton w;
    QStringList log;
    connect(&w, &VWidgetButton::signalEnter, this, [&](QEvent *) { log << "enter"; });
    connect(&w, &VWidgetButton::signalLeave, this, [&](QEvent *) { log << "leave"; });
    connect(&w, &VWidgetButton::signalActive, this, [&](QEvent *) { log << "active"; });
    connect(&w, &VWidgetButton::signalDeactive, this, [&](QEvent *) { log << "deactive"; });
    QEvent enter(QEvent::Enter), leave(QEvent::Leave), act(QEvent::WindowActivate), deact(QEvent::WindowDeactivate);
    QApplication::sendEvent(&w, &enter);
    QApplication::sendEvent(&w, &leave);
    QApplication::sendEvent(&w, &act);
    QApplication::sendEvent(&w, &deact);
    QCOMPARE(log, (QStringList{"enter", "leave", "active", "deactive"}));
}

void TstWidgetsState::checkedLookIsPainted()
{
    // A tile with a styled child, checked before it is first shown, must paint its checked border.
    QWidget top;
    auto *layout = new QVBoxLayout(&top);
    auto *tile = new VWidgetButton(&top);
    tile->setObjectName("widget_window_preview");
    tile->setStyleSheet(kTile);
    tile->setMinimumSize(100, 80);
    auto *inner = new QVBoxLayout(tile);
    auto *caption = new QLabel("caption", tile);
    caption->setStyleSheet("font-size: 12px;\ncolor: #333333;");
    inner->addWidget(caption);
    layout->addWidget(tile);
    // No paint has happened yet, so this call parses the sheet itself and then applies the checked
    // look.
    tile->setChecked(true);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    const QImage img = top.grab().toImage();
    // One pixel in from the left edge and halfway down: inside the 4 px border, yet away from the
    // rounded corners and the caption. The tile is a direct child of the grabbed window, so its
    // geometry is already in image coordinates.
    const QPoint onBorder = tile->geometry().topLeft() + QPoint(1, tile->height() / 2);
    QCOMPARE(QColor(img.pixel(onBorder)), QColor("#DC4B29"));
    tile->setChecked(false);
    const QImage plain = top.grab().toImage();
    // The normal look has no border, so the same pixel now shows the background.
    QCOMPARE(QColor(plain.pixel(onBorder)), QColor("#EEEEEE"));
}

void TstWidgetsState::clickableLabelTiming_data()
{
    QTest::addColumn<quint32>("pressAt");
    QTest::addColumn<quint32>("releaseAt");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");
    // A click counts only if the release comes less than 300 ms after the press: 299 passes, 300
    // does not.
    QTest::newRow("299 ms") << 1000u << 1299u << int(Qt::LeftButton) << 1;
    QTest::newRow("300 ms") << 1000u << 1300u << int(Qt::LeftButton) << 0;
    QTest::newRow("at once") << 5u << 5u << int(Qt::LeftButton) << 1;
    // The press is 100 ms before the 32-bit counter wraps and the release 199 ms after it,
    // together 299. This holds only if the times are subtracted as unsigned 32-bit values;
    // comparing them directly would put the release before the press.
    QTest::newRow("299 ms across the wrap") << 0xFFFFFF9Cu << 199u << int(Qt::LeftButton) << 1;
    QTest::newRow("300 ms across the wrap") << 0xFFFFFF9Cu << 200u << int(Qt::LeftButton) << 0;
    QTest::newRow("right button") << 1000u << 1010u << int(Qt::RightButton) << 0;
}

void TstWidgetsState::clickableLabelTiming()
{
    QFETCH(quint32, pressAt);
    QFETCH(quint32, releaseAt);
    QFETCH(int, button);
    QFETCH(int, clicks);
    // From here on the label's clock stands still and moves only when fakeNow is assigned, so the
    // result does not depend on how fast the test runs.
    platform::updateBackends([&](platform::Backends &b) { b.tick = [] { return fakeNow; }; });
    ClickableLabel label;
    label.resize(100, 30);
    QSignalSpy spy(&label, &ClickableLabel::clicked);
    fakeNow = pressAt;
    QTest::mousePress(&label, Qt::MouseButton(button), Qt::NoModifier, QPoint(10, 10));
    fakeNow = releaseAt;
    QTest::mouseRelease(&label, Qt::MouseButton(button), Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(spy.count(), clicks);
}

void TstWidgetsState::sliderJump_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("expected");
    // The value is the position's share of the length, cut to an integer: 199 / 200 x 100 = 99.5
    // gives 99.
    QTest::newRow("right end") << int(Qt::Horizontal) << QPoint(199, 10) << int(Qt::LeftButton) << 99;
    QTest::newRow("left end") << int(Qt::Horizontal) << QPoint(0, 10) << int(Qt::LeftButton) << 0;
    QTest::newRow("middle") << int(Qt::Horizontal) << QPoint(100, 10) << int(Qt::LeftButton) << 50;
    // A vertical slider counts from the bottom, so its top pixel is the maximum.
    QTest::newRow("vertical top") << int(Qt::Vertical) << QPoint(10, 0) << int(Qt::LeftButton) << 100;
    // Other buttons do not jump, so the starting value of 40 remains.
    QTest::newRow("right button") << int(Qt::Horizontal) << QPoint(199, 10) << int(Qt::RightButton) << 40;
}

void TstWidgetsState::sliderJump()
{
    QFETCH(int, orientation);
    QFETCH(QPoint, at);
    QFETCH(int, button);
    QFETCH(int, expected);
    MySlider slider;
    slider.setOrientation(Qt::Orientation(orientation));
    slider.setRange(0, 100);
    // Set before the spies are attached, so it is not recorded as a change, and 40 differs from
    // each value that a jump should reach.
    slider.setValue(40);
    slider.resize(orientation == Qt::Horizontal ? QSize(200, 20) : QSize(20, 200));
    QSignalSpy moved(&slider, &QSlider::sliderMoved);
    QSignalSpy changed(&slider, &QSlider::valueChanged);
    QTest::mousePress(&slider, Qt::MouseButton(button), Qt::NoModifier, at);
    // The jump is the first change; the base press may page on from there when
    // the point lies beside the handle.
    const int jumped = changed.isEmpty() ? slider.value() : changed.first().first().toInt();
    QCOMPARE(jumped, expected);
    // The jump sets the value without posing as a drag, so code listening to sliderMoved() hears
    // nothing.
    QCOMPARE(moved.count(), 0);
    QTest::mouseRelease(&slider, Qt::MouseButton(button), Qt::NoModifier, at);
}

void TstWidgetsState::lineEditKeys_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QList<int>>("expectedKeys");
    QTest::newRow("backspace") << true << int(Qt::Key_Backspace) << "ab" << QList<int>{67};
    // The cursor stands at the end after setText(), so there is nothing to delete, yet the key is
    // reported with the same code as backspace.
    QTest::newRow("delete") << true << int(Qt::Key_Delete) << "abc" << QList<int>{67};
    QTest::newRow("return") << true << int(Qt::Key_Return) << "abc" << QList<int>{66};
    // Only the main return key is reported; the keypad's enter key is not.
    QTest::newRow("keypad enter") << true << int(Qt::Key_Enter) << "abc" << QList<int>{};
    QTest::newRow("letter") << true << int(Qt::Key_X) << "abcx" << QList<int>{};
    // A hidden edit still handles the key and loses a letter, but sends no signal.
    QTest::newRow("hidden backspace") << false << int(Qt::Key_Backspace) << "ab" << QList<int>{};
}

void TstWidgetsState::lineEditKeys()
{
    QFETCH(bool, visible);
    QFETCH(int, key);
    QFETCH(QString, textAfter);
    QFETCH(QList<int>, expectedKeys);
    MyLineEdit edit;
    edit.setText("abc");
    if (visible) {
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
    }
    QList<int> got;
    QString textAtSignal;
    // The text is read inside the handler, since afterwards it would look the same whether the
    // signal came before or after the edit.
    connect(&edit, &MyLineEdit::keyPressSignal, this, [&](int k) {
        got << k;
        textAtSignal = edit.text();
    });
    QTest::keyClick(&edit, Qt::Key(key), Qt::NoModifier);
    QCOMPARE(edit.text(), textAfter);
    QCOMPARE(got, expectedKeys);
    if (!got.isEmpty())
        QCOMPARE(textAtSignal, textAfter); // emitted after the edit handled the key
}

void TstWidgetsState::lineEditFocus()
{
    MyLineEdit edit;
    QList<bool> got;
    connect(&edit, &MyLineEdit::focusChangeSignal, this, [&](bool in) { got << in; });
    // Sending the focus events directly avoids the need for a visible, active window.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason), out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&edit, &in);
    QApplication::sendEvent(&edit, &out);
    QCOMPARE(got, (QList<bool>{true, false}));
}

void TstWidgetsState::typingOnlyLineEdit()
{
    LineEdit edit;
    // The edit reports itself as read-only yet accepts typed keys. It must still be read-only
    // afterwards, so handling a key may not leave it writable.
    QVERIFY(edit.isReadOnly());
    QSignalSpy back(&edit, &LineEdit::keyBackSpace);
    QTest::keyClicks(&edit, "12");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QStringLiteral("1"));
    QCOMPARE(back.count(), 1);
    QVERIFY(edit.isReadOnly());
}

void TstWidgetsState::ipCtrl()
{
    IPCtrl ip;
    ip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ip));
    ip.activateWindow();
    // Keyboard focus needs an active window, and the control moves that focus from octet to octet,
    // so activation comes before the first setFocus().
    QApplication::setActiveWindow(&ip);
    ip.octet(0)->setFocus();
    QTest::keyClicks(ip.octet(0), "192");
    QCoreApplication::processEvents(); // the queued text-change slot moves on
    QTest::keyClicks(ip.octet(1), "168");
    QCoreApplication::processEvents();
    QTest::keyClicks(ip.octet(2), "1");
    // While an octet is empty the text is the word NULL, so callers have to test for that and not
    // for an empty string.
    QCOMPARE(ip.text(), QStringLiteral("NULL"));
    // One digit does not fill an octet, so the focus stays there until a period is typed. Three
    // digits move on by themselves.
    QTest::keyClick(ip.octet(2), Qt::Key_Period);
    QTest::keyClick(ip.octet(3), Qt::Key_0);
    QCoreApplication::processEvents();
    QCOMPARE(ip.text(), QStringLiteral("192.168.1.0"));
    QTest::keyClicks(ip.octet(3), "7"); // "0" refuses a leading zero
    QCOMPARE(ip.octet(3)->text(), QStringLiteral("0"));
    ip.octet(2)->setText("25");
    // A third digit would make 256, above the largest octet, so the key is refused and 25 stays.
    QTest::keyClicks(ip.octet(2), "6");
    QCOMPARE(ip.octet(2)->text(), QStringLiteral("25"));
    ip.clear();
    QCOMPARE(ip.text(), QStringLiteral("NULL"));
}

// A tool tip reads as its text, whatever markup the text holds.
void TstWidgetsState::plainToolTip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Add a shortcut to the desktop for Hall";
    QTest::newRow("bold") << "Add a shortcut to the desktop for <b>Hall</b>";
    QTest::newRow("image") << "<img src=\"file:///etc/hostname\">Hall";
    QTest::newRow("styled block") << "<div style=\"background:red\">Hall</div>";
    // Signs that form no tag must come through as well, whether or not the tip is taken for rich
    // text.
    QTest::newRow("signs only") << "a < b & c > d";
    // HTML folds a run of blanks into one, so escaping the tags alone would lose the second blank.
    QTest::newRow("spaces kept") << "<i>a</i>  b";
}
void TstWidgetsState::plainToolTip()
{
    QFETCH(QString, text);
    const QString tip = plaintext::toolTip(text);
    QTextDocument shown; // as QToolTip decides
    // The same test that Qt applies to automatic text decides how the tip is read. In either
    // branch the visible text has to equal the input.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), text);
}

// The label shows its text as text, elided to whatever width its layout
// gives it, whole again when there is room; it never asks for more than an
// ellipsis as its minimum, so it cannot widen its window.
void TstWidgetsState::elidedLabelFollowsItsWidth()
{
    // A hundred wide letters cannot fit into 300 px in any usual font, so the label has to elide.
    const QString text = QStringLiteral("<b>Board</b><img src=\"file:///etc/hostname\"> ") + QString(100, QLatin1Char('W'));
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    auto *label = new ElidedLabel(&host);
    layout->addWidget(label);
    label->setTextFormat(Qt::AutoText); // a form or caller may set it; the label paints plain text regardless
    label->setText(text);
    host.resize(300, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // If the label asked for its full text as a minimum, the layout would push the window beyond
    // the 300 px checked next.
    QVERIFY(host.minimumSizeHint().width() < 300);
    QCOMPARE(host.width(), 300);
    const auto fits = [&] {
        return QFontMetrics(label->font()).horizontalAdvance(label->shownText()) <= label->contentsRect().width();
    };
    // The text is cut at its end, so the tags at the start remain visible as characters.
    QVERIFY(label->shownText().startsWith(QStringLiteral("<b>Board</b>")));
    QVERIFY(label->shownText().endsWith(QChar(0x2026)));
    QVERIFY(fits());
    // The extra 100 px leave room for the layout's margins, so the whole text fits again.
    host.resize(QFontMetrics(label->font()).horizontalAdvance(text) + 100, 60);
    // The label gets its new width from the layout some time after the window is resized, so the
    // check is repeated until it holds or times out.
    QTRY_COMPARE(label->shownText(), text);
    host.resize(200, 60);
    QTRY_VERIFY(label->shownText().endsWith(QChar(0x2026)));
    QVERIFY(fits());
    // Eliding affects only what is shown; text() still returns the full string, which is what lets
    // the label grow back.
    QCOMPARE(label->text(), text);
}

QTEST_MAIN(TstWidgetsState)
#include "tst_widgets_state.moc"
